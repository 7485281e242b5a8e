/*
 * Ties a remembered checkable action to a TelemetryOverlay that is created on first use. Toggling
 * runs changed(), which creates or hides the overlay and starts or stops a polling timer.
 * refresh() moves the overlay onto the visible host and updates it from the player's telemetry and
 * position. Position signals and the timer both lead to refresh().
 */
#include "overlay_switch.h"

#include "movie_player.h"
#include "telemetry_overlay.h"
#include "remembered_switch.h"

#include <QAction>

namespace tolvin {

namespace {

const QString kKey = QStringLiteral("view/telemetryOverlay");
constexpr int kFollowMs = 200;

}  // namespace

TelemetryOverlaySwitch::TelemetryOverlaySwitch(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    m_action = makeRememberedSwitch(QStringLiteral("顯示 GPS 資訊"), Qt::Key_G, ctx.env, kKey, this);
    connect(m_action, &QAction::toggled, this, &TelemetryOverlaySwitch::changed);

    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &TelemetryOverlaySwitch::refresh);
    MoviePlayer* player = ctx.view.MoviePlayer1;
    // Position signals arrive whether or not the switch is on, so they are filtered here.
    connect(player, &MoviePlayer::PositionChanged, this, [this] {
        if (isOn()) refresh();
    });
    // A switch restored as on before the connect above never reached changed(), so the on path
    // runs here by hand.
    if (isOn()) changed(true);
}

bool TelemetryOverlaySwitch::isOn() const { return m_action->isChecked(); }

void TelemetryOverlaySwitch::toggle() { m_action->toggle(); }

void TelemetryOverlaySwitch::changed(bool on)
{
    if (on) {
        // The overlay is a child of the player. QPointer clears m_overlay if that widget is
        // destroyed, so a new one is made on the next switch-on.
        if (!m_overlay) m_overlay = new TelemetryOverlay(m_ctx.view.MoviePlayer1);
        m_overlay->startOver();  // a clip without GPS says so again
        m_follow.start();
        refresh();
    } else {
        m_follow.stop();
        if (m_overlay) m_overlay->hide();
    }
}

void TelemetryOverlaySwitch::refresh()
{
    if (!m_overlay) return;
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // The full-screen window wins only while it is visible; otherwise the overlay moves back onto
    // the player.
    QWidget* fullScreen = player->fullScreenWindow();
    m_overlay->follow(fullScreen && fullScreen->isVisible() ? fullScreen : player);
    // Shown once the clip's telemetry has been read (its thread takes
    // milliseconds; until then there is nothing to say about the clip).
    const auto telemetry = player->ClipTelemetry();
    const bool loaded = player->Duration() > 0 && telemetry;
    if (loaded) m_overlay->showAt(telemetry, player->CurrentPosition());
    m_overlay->setVisible(loaded);
    if (loaded) m_overlay->raise();
}

}  // namespace tolvin
