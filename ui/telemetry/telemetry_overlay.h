#pragma once
// The small box of GPS values laid over the picture: speed, heading,
// position and the GPS clock of the fix at the shown frame. A widget of its
// own on top of the video (transparent to the mouse), so that the engine's
// picture, CurrentImage() and snapshots never hold it. For a clip without
// GPS the box says so for a moment (noteMs(), from the clip's first look)
// and then goes, so that it never hides the clock burned into the picture.
//
// Threads: GUI thread only.

#include "telemetry.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace tolvin {

// The lines the box shows for `fix` ("57 km/h", "航向 90°（東）",
// "北緯 25.04167° 東經 121.52083°", "GPS 時間 2026-12-13 10:20:30 UTC");
// unknown values are left out. Null: a line saying the clip has no GPS data.
QStringList telemetryOverlayLines(const telemetry::GpsFix* fix);

class TelemetryOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TelemetryOverlay(QWidget* host);

    // The clip's telemetry (null: none loaded) and the shown frame's time.
    // Another telemetry object than the last one is another clip's first look.
    void showAt(std::shared_ptr<const telemetry::Telemetry> telemetry, double clipTime);
    // The lines shown now; empty once the no-GPS note is over.
    QStringList lines() const { return m_lines; }
    // The next showAt() is a first look again (the overlay was switched on).
    void startOver();
    // How long the no-GPS note stays, in milliseconds (2000). Changing it while
    // the note shows counts the new time from now.
    int noteMs() const { return m_noteTimer.interval(); }
    void setNoteMs(int ms) { m_noteTimer.setInterval(ms); }
    // Covers `host` (the player, or its full-screen window), on top.
    void follow(QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteOver();

    QStringList m_lines;
    // The clip last shown, by its telemetry object (compared by owner, so a
    // new clip is never taken for a freed one at the same address).
    std::weak_ptr<const telemetry::Telemetry> m_clip;
    bool m_looked = false;  // showAt() ran since the last startOver()
    bool m_noteOver = false;  // the no-GPS note of this clip has gone
    QTimer m_noteTimer;  // single shot, from the clip's first look
};

}  // namespace tolvin
