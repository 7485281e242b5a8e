/*
 * Installs one application-wide QShortcut per key; each activation runs its member function only
 * when mayAct() allows it, and followFocusWindow() turns every shortcut on or off as the focus
 * window changes. Most handlers press the matching button through press(), so the button's
 * visibility and enabled state decide whether anything happens. Others look up a helper object
 * among the main window's children by type and do nothing when none is found. Volume and playlist
 * moves set the control themselves and then call the same handler a mouse drag or click would.
 */
#include "shortcuts.h"

#include "camera_feeds.h"
#include "camera_view_switch.h"
#include "continuous_switch.h"
#include "evidence_actions.h"
#include "key_help.h"
#include "key_moves.h"
#include "mask_controller.h"
#include "overlay_switch.h"
#include "movie_player.h"
#include "notices.h"
#include "picture_button.h"
#include "clip_loading.h"
#include "selection_slider.h"
#include "map_controller.h"
#include "timeline_controller.h"
#include "volume.h"

#include <QApplication>
#include <QShortcut>
#include <QWindow>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

namespace {

// The jump used by Left and Right while playing; when paused they press the step buttons instead.
constexpr double kJumpSeconds = 5;

// The member of a two-member group the user sees, or null.
PictureButton* shown(const ButtonGroup& group)
{
    // Null members are skipped; with no visible member the result is null, which press() ignores.
    for (PictureButton* b : group)
        if (b && b->isVisible()) return b;
    return nullptr;
}

// Presses `button` as a mouse click would: only when it can be clicked.
void press(PictureButton* button)
{
    // click() emits clicked, so the button's own handler runs exactly as for a mouse click.
    if (button && button->isVisible() && button->isEnabled()) button->click();
}

}  // namespace

// Parented to the main window, so it is deleted with it; m_ctx is held by reference and must
// outlive this object.
KeyboardShortcuts::KeyboardShortcuts(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    add(Qt::Key_Space, &KeyboardShortcuts::space);
    add(Qt::Key_Left, &KeyboardShortcuts::left);
    add(Qt::Key_Right, &KeyboardShortcuts::right);
    add(Qt::Key_Comma, &KeyboardShortcuts::frameBack);
    add(Qt::Key_Period, &KeyboardShortcuts::frameForward);
    add(Qt::Key_Up, &KeyboardShortcuts::volumeUp);
    add(Qt::Key_Down, &KeyboardShortcuts::volumeDown);
    add(Qt::Key_M, &KeyboardShortcuts::mute);
    add(Qt::Key_X, &KeyboardShortcuts::speed);
    add(Qt::Key_F, &KeyboardShortcuts::screenSwitch);
    add(Qt::Key_S, &KeyboardShortcuts::snapshot);
    add(Qt::Key_C, &KeyboardShortcuts::capture);
    add(QKeySequence(Qt::CTRL | Qt::Key_O), &KeyboardShortcuts::open);
    add(Qt::Key_PageUp, &KeyboardShortcuts::previousRow);
    add(Qt::Key_PageDown, &KeyboardShortcuts::nextRow);
    add(Qt::Key_F1, &KeyboardShortcuts::help);
    add(Qt::Key_I, &KeyboardShortcuts::markIn);
    add(Qt::Key_O, &KeyboardShortcuts::markOut);
    add(Qt::Key_E, &KeyboardShortcuts::exportStretch);
    add(Qt::Key_L, &KeyboardShortcuts::continuousPlay);
    add(Qt::Key_G, &KeyboardShortcuts::telemetryOverlay);
    add(Qt::Key_T, &KeyboardShortcuts::timeline);
    add(Qt::Key_P, &KeyboardShortcuts::driveMap);
    add(Qt::Key_V, &KeyboardShortcuts::cycleCameraView);
    add(Qt::Key_W, &KeyboardShortcuts::swapMainCamera);
    add(Qt::Key_R, &KeyboardShortcuts::mirrorRearCamera);
    add(Qt::Key_BracketLeft, &KeyboardShortcuts::cameraEarlier);
    add(Qt::Key_BracketRight, &KeyboardShortcuts::cameraLater);
    add(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), &KeyboardShortcuts::cameraEarlierFine);
    add(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), &KeyboardShortcuts::cameraLaterFine);
    add(Qt::Key_B, &KeyboardShortcuts::masks);
    // Called once directly, because a new QShortcut starts enabled and would stay so until the
    // first focus change.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardShortcuts::followFocusWindow);
    followFocusWindow(QGuiApplication::focusWindow());
}

QWidget* KeyboardShortcuts::helpWindow() const { return m_help; }

void KeyboardShortcuts::add(const QKeySequence& key, void (KeyboardShortcuts::*action)())
{
    // Application-wide, so the full-screen video (a window of its own) gets
    // them too; mayAct() keeps them out of the dialogs.
    auto* shortcut = new QShortcut(key, m_ctx.view.Main);
    shortcut->setContext(Qt::ApplicationShortcut);
    // Holding an arrow or volume key repeats the jump, step or volume change.
    shortcut->setAutoRepeat(true);
    // mayAct() is checked at each activation, not at registration, so a dialog opened later still
    // blocks the key.
    connect(shortcut, &QShortcut::activated, this, [this, action] {
        if (mayAct()) (this->*action)();
    });
    // Kept so followFocusWindow() can switch them all at once.
    m_shortcuts << shortcut;
}

// An enabled application shortcut takes its key from whatever window has the
// focus; only the main window and the full-screen video keep them on.
void KeyboardShortcuts::followFocusWindow(QWindow* focused)
{
    const QWidget* fullScreen = m_ctx.view.MoviePlayer1->fullScreenWindow();
    // A null focus window, meaning no window of the application has the focus, turns every
    // shortcut off.
    const bool ours = focused && (focused == m_ctx.view.Main->windowHandle() ||
                                  (fullScreen && focused == fullScreen->windowHandle()));
    for (QShortcut* s : std::as_const(m_shortcuts)) s->setEnabled(ours);
}

bool KeyboardShortcuts::mayAct() const
{
    const QWidget* active = QApplication::activeWindow();
    // A modal widget anywhere blocks keys, even while the main window itself is still active.
    if (!active || QApplication::activeModalWidget()) return false;
    if (m_ctx.state.shared.pending_dialog != NoDialog) return false;  // a dialog has the main window's turn
    return active == m_ctx.view.Main || active == m_ctx.view.MoviePlayer1->fullScreenWindow();
}

void KeyboardShortcuts::space()
{
    // Stopped presses play; paused or playing presses pause, whose own handler decides what that
    // does.
    press(m_ctx.state.main.play_state == Stopped ? m_ctx.view.BTN_PLAY : m_ctx.view.BTN_PAUSE);
}

void KeyboardShortcuts::left()
{
    // Only Playing jumps; Paused and Stopped press the step button, so its enabled state applies.
    if (m_ctx.state.main.play_state == Playing)
        jumpWhilePlaying(m_ctx, -kJumpSeconds);
    else
        press(m_ctx.view.BTN_position_1);
}

void KeyboardShortcuts::right()
{
    if (m_ctx.state.main.play_state == Playing)
        jumpWhilePlaying(m_ctx, kJumpSeconds);
    else
        press(m_ctx.view.BTN_position_2);
}

void KeyboardShortcuts::frameBack() { stepOneFrame(m_ctx, -1); }
void KeyboardShortcuts::frameForward() { stepOneFrame(m_ctx, 1); }
void KeyboardShortcuts::volumeUp() { moveVolume(1); }
void KeyboardShortcuts::volumeDown() { moveVolume(-1); }
// BTN_SPEAKER has one member per mute state; the visible one is pressed.
void KeyboardShortcuts::mute() { press(shown(m_ctx.view.BTN_SPEAKER)); }
void KeyboardShortcuts::speed() { press(m_ctx.view.btn_speed_up); }
void KeyboardShortcuts::screenSwitch() { press(m_ctx.view.BTN_FULL); }
void KeyboardShortcuts::snapshot() { press(shown(m_ctx.view.btn_shot)); }
void KeyboardShortcuts::capture() { press(shown(m_ctx.view.btn_save)); }
void KeyboardShortcuts::open() { press(shown(m_ctx.view.btn_open)); }
void KeyboardShortcuts::previousRow() { chooseRow(-1); }
void KeyboardShortcuts::nextRow() { chooseRow(1); }

void KeyboardShortcuts::help()
{
    // m_help is a QPointer, so it turns null once the window is destroyed and a new one is made
    // here; otherwise the existing window is shown and brought to the front.
    if (!m_help) m_help = new KeyHelpWindow(m_ctx.view.Main);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void KeyboardShortcuts::markIn()
{
    // findChild searches all descendants and returns the first match; with none the key does
    // nothing.
    if (auto* evidence = m_ctx.view.Main->findChild<EvidenceActions*>()) evidence->markIn();
}

void KeyboardShortcuts::markOut()
{
    if (auto* evidence = m_ctx.view.Main->findChild<EvidenceActions*>()) evidence->markOut();
}

void KeyboardShortcuts::exportStretch()
{
    if (auto* evidence = m_ctx.view.Main->findChild<EvidenceActions*>()) evidence->openExportDialog();
}

void KeyboardShortcuts::continuousPlay()
{
    if (auto* sw = m_ctx.view.Main->findChild<ContinuousPlaySwitch*>()) sw->toggle();
}

void KeyboardShortcuts::telemetryOverlay()
{
    if (auto* sw = m_ctx.view.Main->findChild<TelemetryOverlaySwitch*>()) sw->toggle();
}

void KeyboardShortcuts::timeline()
{
    if (auto* t = m_ctx.view.Main->findChild<TimelineController*>()) t->toggle();
}

void KeyboardShortcuts::driveMap()
{
    if (auto* m = m_ctx.view.Main->findChild<map::MapController*>()) m->toggle();
}

void KeyboardShortcuts::cycleCameraView()
{
    if (auto* views = m_ctx.view.Main->findChild<CameraViewSwitch*>()) views->cycleView();
}

void KeyboardShortcuts::swapMainCamera()
{
    if (auto* views = m_ctx.view.Main->findChild<CameraViewSwitch*>()) views->swapMain();
}

void KeyboardShortcuts::mirrorRearCamera()
{
    if (auto* views = m_ctx.view.Main->findChild<CameraViewSwitch*>()) views->toggleMirror();
}

void KeyboardShortcuts::nudgeCamera(int steps)
{
    // Returns nothing when no offset moved; then no notice is shown.
    const auto moved = nudgeCameraOffset(m_ctx, steps);
    if (!moved) return;
    // Two decimals: an offset of -0.1 becomes "-0.10"; positive values get a "+" added below, zero
    // gets no sign.
    const QString seconds = QString::number(moved->second, 'f', 2);
    const QString text =
        QStringLiteral("%1鏡頭時間差 %2%3 秒")
            .arg(cameraLabel(moved->first), moved->second > 0 ? QStringLiteral("+") : QString(), seconds);
    // The Notice carries a short text and a longer one with a parenthetical added.
    showNotice(m_ctx, Notice{text, text + QStringLiteral("（這個資料夾會記住）")});
}

// Ten steps of 10 ms give 0.1 s; the Fine variants move one step.
void KeyboardShortcuts::cameraEarlier() { nudgeCamera(-10); }
void KeyboardShortcuts::cameraLater() { nudgeCamera(10); }
void KeyboardShortcuts::cameraEarlierFine() { nudgeCamera(-1); }
void KeyboardShortcuts::cameraLaterFine() { nudgeCamera(1); }

void KeyboardShortcuts::masks()
{
    if (auto* m = m_ctx.view.Main->findChild<MaskController*>()) m->toggleMode();
}

// As a drag of the volume slider's thumb to the new value does.
void KeyboardShortcuts::moveVolume(int direction)
{
    SelectionSlider* slider = m_ctx.view.Slider2;
    // A disabled slider ignores the key, as it would ignore a drag.
    if (!slider->isEnabled()) return;
    // setValue clamps to the range: with the main window's 0–10000 and page step 500, Up at 10000
    // stays at 10000.
    slider->setValue(slider->value() + direction * slider->pageStep());
    // Reuses the slider's drag handler so the new value reaches the player.
    Slider2MouseMove(m_ctx, Qt::LeftButton);
}

void KeyboardShortcuts::chooseRow(int offset)
{
    QTreeWidget* list = m_ctx.view.List3;
    // An empty or disabled list ignores the key.
    if (!list->isEnabled() || list->topLevelItemCount() == 0) return;
    const int current = list->indexOfTopLevelItem(list->currentItem());
    // Without a current row, a forward move picks the first row and a backward move the last;
    // otherwise the row is clamped, so with five rows Page Down on row 4 stays on 4.
    const int row = current < 0 ? (offset > 0 ? 0 : list->topLevelItemCount() - 1)
                                : std::clamp(current + offset, 0, list->topLevelItemCount() - 1);
    // No move, no click: repeating the key at either end does not reload the same row.
    if (row == current) return;
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    list->scrollToItem(item);
    // Runs the playlist's click handler, loading the row as a click on it would.
    List3Click(m_ctx);
}

}  // namespace tolvin
