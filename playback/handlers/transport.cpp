/*
 * Handlers for the transport buttons act on the video control MoviePlayer1 and keep play_state,
 * speed_step and screen_mode in ctx.state.main matched to what the control was told. Play and stop
 * form the pair that locks and unlocks the playlist List3 and switches the open button's shown
 * member. Pause only toggles between Playing and Paused. The speed handlers pass speed_step
 * through speedRate and speedText so the control's rate and the tool tip agree. The screen switch
 * walks screen_mode through normal, maximised and video full screen.
 */
#include "transport.h"

#include "events.h"
#include "movie_player.h"
#include "picture_button.h"
#include "position.h"
#include "selection_slider.h"

#include <QTreeWidget>

namespace tolvin {

namespace {
// Prefix of the speed button's tool tip; the step's text is appended to it.
const QString kSpeedTip = QStringLiteral("撥放速度");
}

QString speedText(qint16 step)
{
    switch (step) {
    case SpeedHalf:
        return QStringLiteral(" X0.5");
    case SpeedNormal:
        return QStringLiteral(" X1");
    case SpeedDouble:
        return QStringLiteral(" X2");
    default:
        return {};
    }
}

double speedRate(qint16 step)
{
    switch (step) {
    case SpeedHalf:
        return 0.5;
    case SpeedDouble:
        return 2;
    default:
        return 1;
    }
}

void BTN_PLAYClick(MainContext& ctx)
{
    MoviePlayer* player = ctx.view.MoviePlayer1;
    // The negated test also turns away a NaN Duration(), so a clip without a usable length never
    // locks the playlist.
    if (!(player->Duration() > 0)) return;
    setEnabledKeepingFocus(ctx.view.List3, false);
    showMember(ctx.view.btn_open, 1);
    player->Play();
    ctx.state.main.play_state = Playing;
}

void BTN_PAUSEClick(MainContext& ctx)
{
    qint16& state = ctx.state.main.play_state;
    if (state == Playing) {
        ctx.view.MoviePlayer1->Pause();
        state = Paused;
    } else if (state == Paused) {
        ctx.view.MoviePlayer1->Play();
        state = Playing;
    }
}

void BTN_STOPClick(MainContext& ctx)
{
    endCapture(ctx);
    ctx.view.MoviePlayer1->Stop();
    // The slider's value and its highlighted selection both return to 0, matching the rewound
    // control.
    ctx.view.SLIDER1->setValue(0);
    ctx.view.SLIDER1->setSelLength(0);
    showRewound(ctx);
    setEnabledKeepingFocus(ctx.view.List3, true);
    showMember(ctx.view.btn_open, 0);
    ctx.state.main.play_state = Stopped;
}

void btn_speed_upClick(MainContext& ctx)
{
    if (ctx.state.main.play_state != Playing) return;
    qint16& step = ctx.state.main.speed_step;
    // Cycle half -> normal -> double -> half; any other stored value falls through to SpeedHalf,
    // e.g. 0 becomes SpeedHalf.
    step = step == SpeedHalf ? SpeedNormal : step == SpeedNormal ? SpeedDouble : SpeedHalf;
    ctx.view.MoviePlayer1->setRate(speedRate(step));
    const QString text = speedText(step);
    pumpEvents(4);
    ctx.view.btn_speed_up->setToolTip(kSpeedTip + text);
}

void btn_speed_upMouseMove(MainContext& ctx)
{
    QString text;
    const qint16 state = ctx.state.main.play_state;
    if (state == Playing || state == Paused) {
        ctx.view.MoviePlayer1->setRate(speedRate(ctx.state.main.speed_step));
        text = speedText(ctx.state.main.speed_step);
    }
    ctx.view.btn_speed_up->setToolTip(kSpeedTip + text);
}

void BTN_FULLClick(MainContext& ctx)
{
    MainState& st = ctx.state.main;
    QWidget* main = ctx.view.Main;
    switch (st.screen_mode) {
    case NormalWindow:
        main->showMaximized();
        st.screen_mode = MaximisedWindow;
        break;
    case MaximisedWindow:
        // Full screen needs a clip that is playing or paused; when stopped, the second press
        // restores the normal window instead.
        if (st.play_state == Playing || st.play_state == Paused) {
            ctx.view.MoviePlayer1->FullScreen(true);
            st.screen_mode = VideoFullScreen;
        } else {
            st.screen_mode = NormalWindow;
            main->showNormal();
        }
        break;
    case VideoFullScreen:
        st.screen_mode = NormalWindow;
        main->showNormal();
        break;
    default:
        break;
    }
}

}  // namespace tolvin
