#pragma once
// The G-force strip under the timeline's ruler: for each listed clip whose
// recorder wrote G-sensor readings, x, y and z (-2 g .. +2 g) on the ruler's
// own clock axis, and a red mark where the G-force jumps (gforce_jumps.h).
// The readings are read in the background by DriveReadings (shared with the
// drive map); the strip follows the
// ruler's zoom and pan by repainting whenever the ruler does. Without any
// readings it stays hidden. A mark takes the pointer: its tool tip tells the
// jump's size and time, a click on it asks to go there (markClicked).
//
// Threads: GUI thread only (the reading thread is its own).

#include "drive_readings.h"

#include <QSet>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

namespace tolvin {

class TimelineView;

class GForceStrip : public QWidget {
    Q_OBJECT
public:
    GForceStrip(TimelineView* view, DriveReadings* readings, QWidget* parent = nullptr);

    // What has been read: the clips with readings, and the marks as clock
    // times (naive seconds) of the clips listed now.
    bool hasReadings(const QString& path) const;
    struct Mark {
        double clockTime = 0;  // naive seconds
        double change = 0;  // the jump's size, g
    };
    std::vector<Mark> marks() const;  // in clock order
    std::vector<double> markClockTimes() const;
    // The mark under `x` (pixels of the strip, within kMarkReach), if any.
    std::optional<Mark> markAt(double x) const;
    // How far from a mark's line the pointer still takes it, pixels.
    static constexpr double kMarkReach = 5;
    // True while clips wait to be read.
    bool isReading() const { return m_source->isReading(); }

    QSize sizeHint() const override { return {900, 70}; }
    QSize minimumSizeHint() const override { return {300, 50}; }

signals:
    void readingsChanged();
    // A click on a mark: go to `clockTime` (naive seconds).
    void markClicked(double clockTime, const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void askForNewClips();
    void arrived(const QString& path);

    TimelineView* m_view;
    DriveReadings* m_source;
    std::map<QString, ClipReadingsPtr> m_readings;  // clips with G readings only
    std::optional<double> m_pressedMark;  // the mark a press of the left button was on
};

}  // namespace tolvin
