/*
 * Turns each skin group into its two-member button group and decides from the play state which
 * group may light. The mouse-move handlers show member 0 (lit) of one group and member 1 (plain)
 * of the others. The about, minimise and exit handlers act on the main window and the environment
 * directly.
 */
#include "skin_handlers.h"

#include "picture_button.h"

#include <QWidget>

namespace tolvin {

namespace {
ButtonGroup& groupOf(MainView& v, SkinGroup g)
{
    switch (g) {
    case SkinGroup::Info:
        return v.btn_info;
    case SkinGroup::Setup:
        return v.btn_setup;
    case SkinGroup::Save:
        return v.btn_save;
    case SkinGroup::Shot:
        return v.btn_shot;
    }
    // Never reached after the switch over all four groups; it keeps every path returning a
    // reference.
    return v.btn_info;
}

// Info and Setup light only while stopped, and Save and Shot only while playing or paused. Any
// other play state lights no group.
bool mayLight(SkinGroup g, qint16 playState)
{
    const bool stopped = playState == Stopped;
    const bool running = playState == Playing || playState == Paused;
    return (g == SkinGroup::Info || g == SkinGroup::Setup) ? stopped : running;
}
}  // namespace

void skinGroupMouseMove(MainContext& ctx, SkinGroup group)
{
    // A refused group changes nothing, so a group lit earlier stays lit.
    if (!mayLight(group, ctx.state.main.play_state)) return;
    for (SkinGroup g : {SkinGroup::Info, SkinGroup::Setup, SkinGroup::Save, SkinGroup::Shot})
        showMember(groupOf(ctx.view, g), g == group ? 0 : 1);
}

void backgroundMouseMove(MainContext& ctx)
{
    for (SkinGroup g : {SkinGroup::Info, SkinGroup::Save, SkinGroup::Shot}) showMember(groupOf(ctx.view, g), 1);
}

void transportMouseMove(MainContext& ctx, PictureButton* button)
{
    const MainView& v = ctx.view;
    const char* tip = button == v.BTN_PLAY         ? "撥放"
                      : button == v.BTN_PAUSE      ? "暫停"
                      : button == v.BTN_STOP       ? "停止"
                      : button == v.BTN_position_1 ? "上一秒"
                      : button == v.BTN_position_2 ? "下一秒"
                                                   : nullptr;
    // Any other button keeps whatever tool tip it already had.
    if (tip) button->setToolTip(QString::fromUtf8(tip));
}

void btnInfoClick(MainContext& ctx)
{
    // The same gate as the settings button: the player is stopped and no dialog is pending.
    if (ctx.state.main.play_state != Stopped || ctx.state.shared.pending_dialog != NoDialog) return;
    ctx.env.showMessage(
        Message{QStringLiteral("tolvin"), QStringLiteral("tolvin 撥放器 V1.0a"), MessageIcon::Information});
}

void reducefromClick(MainContext& ctx) { ctx.view.Main->showMinimized(); }

void endfromClick(MainContext& ctx)
{
    ctx.view.Main->hide();
    // quit may be unset in the environment; then the window is only hidden.
    if (ctx.env.quit) ctx.env.quit();
}

}  // namespace tolvin
