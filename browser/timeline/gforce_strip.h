#pragma once
// The G-force strip under the timeline's ruler: for each listed clip whose
// recorder wrote G-sensor readings, x, y and z (-2 g .. +2 g) on the ruler's
// own clock axis, and a red mark where the G-force jumps (gforce_jumps.h).
// The readings are read on a thread of their own (a clip's telemetry costs a
// look at its index, no pass over its pictures); the strip follows the
// ruler's zoom and pan by repainting whenever the ruler does. Without any
// readings it stays hidden. A mark takes the pointer: its tool tip tells the
// jump's size and time, a click on it asks to go there (markClicked).
//
// Threads: GUI thread only (the reading thread is its own).

#include "gforce_jumps.h"

#include <QSet>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QThread;

namespace tolvin {

class TimelineView;
class GForceReader;

// A clip's G readings and their jumps, both made on the strip's reader
// thread (the jumps of a long or hostile clip take too long for the window's).
struct GForceReadings {
    std::vector<telemetry::GSample> g;
    std::vector<GJump> jumps;
    std::vector<telemetry::GSample> drawn;  // gEnvelope(g)
};

class GForceStrip : public QWidget {
    Q_OBJECT
public:
    GForceStrip(TimelineView* view, QWidget* parent = nullptr);
    ~GForceStrip() override;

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
    bool isReading() const { return !m_waiting.isEmpty(); }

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
    void arrived(const QString& path, const std::shared_ptr<const GForceReadings>& readings);

    TimelineView* m_view;
    QThread* m_thread = nullptr;
    GForceReader* m_reader = nullptr;
    QSet<QString> m_asked;  // every path given to the reader
    QSet<QString> m_waiting;  // asked, not answered yet
    std::map<QString, std::shared_ptr<const GForceReadings>> m_readings;  // clips with readings only
    std::optional<double> m_pressedMark;  // the mark a press of the left button was on
};

}  // namespace tolvin
