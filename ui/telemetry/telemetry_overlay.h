#pragma once
// The small box of GPS values laid over the picture: speed, heading,
// position and the GPS clock of the fix at the shown frame. A widget of its
// own on top of the video (transparent to the mouse), so that the engine's
// picture, CurrentImage() and snapshots never hold it.
//
// Threads: GUI thread only.

#include "telemetry.h"

#include <QStringList>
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
    void showAt(std::shared_ptr<const telemetry::Telemetry> telemetry, double clipTime);
    QStringList lines() const { return m_lines; }
    // Covers `host` (the player, or its full-screen window), on top.
    void follow(QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_lines;
};

}  // namespace tolvin
