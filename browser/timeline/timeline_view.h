#pragma once
// The ruler of the timeline window: the listed clips on one clock-time axis,
// each a segment from its recording start to its end (kind E in red), the
// gaps between them with their length (long ones folded), ticks labelled by
// the scale and days labelled above them, and a marker at the moment the
// loaded clip shows. The wheel zooms about the pointer, a drag pans; a
// click or a hover says which clip and second lie under the pointer.
//
// Threads: GUI thread only. Knows nothing of the player: it is told the
// clips, their thumbnails and where the marker goes.

#include "timeline_geometry.h"

#include <QImage>
#include <QSet>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

namespace tolvin {

struct TimelineClip {
    QString path;
    QString name;  // the file name, as the playlist shows it
    bool event = false;  // kind "E": kept by the recorder, drawn red
    bool known = false;  // the length has been read
    ClipSpan span;  // where it lies once known (empty: no length)
};

class TimelineView : public QWidget {
    Q_OBJECT
public:
    // What lies under a point of the ruler.
    struct Hit {
        int clip = -1;  // index into clips(); -1: none
        double clockTime = 0;  // naive seconds under the point
        double second = 0;  // the whole second of the clip (where a click goes)
        double clipTime = 0;  // seconds into the clip, exactly (the hover's picture)
        std::optional<Gap> gap;  // the gap under the point, when no clip is
    };

    explicit TimelineView(QWidget* parent = nullptr);

    // The clips to show (any order). The view keeps its scale and place
    // unless showWholeForNewClips says otherwise (it showed the whole axis,
    // or another folder is listed): then it shows the whole axis.
    void setClips(std::vector<TimelineClip> clips);
    const std::vector<TimelineClip>& clips() const { return m_clips; }
    const std::vector<Gap>& gaps() const { return m_gaps; }
    // A clip's thumbnail, drawn inside its segment when the segment is wide enough.
    void setThumbnail(const QString& path, const QImage& picture);
    bool hasThumbnail(const QString& path) const { return m_thumbnails.count(path) > 0; }

    // The marker at a clock time (naive seconds); none hides it.
    void setMarker(std::optional<double> clockTime);
    std::optional<double> marker() const { return m_marker; }
    // Pans so that `clockTime` is in view (when it is not already).
    void keepInView(double clockTime);
    bool userIsDragging() const { return m_dragging; }

    const TimeAxis& axis() const { return m_axis; }
    void showWhole();
    bool showsWhole() const { return m_whole; }
    // Zooms by `factor` about `x`, as the wheel does.
    void zoomAbout(double x, double factor);

    Hit hitAt(double x) const;
    // What lies at clock time `clockTime` (naive seconds), as hitAt.
    Hit hitAtClock(double clockTime) const;
    // The x of the middle of clip `index`'s second `second`.
    double xOf(int index, double second) const;
    // The band where the clips are drawn.
    QRect clipBand() const;

    QSize sizeHint() const override { return {900, 150}; }
    QSize minimumSizeHint() const override { return {300, 110}; }

signals:
    void hovered(const tolvin::TimelineView::Hit& hit, const QPoint& globalPos);
    void clicked(const tolvin::TimelineView::Hit& hit, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintRuler(QPainter& painter);
    void paintClips(QPainter& painter);
    void paintGaps(QPainter& painter);

    std::vector<TimelineClip> m_clips;  // in clock order; unknown ones last
    QSet<QString> m_listed;  // their paths
    std::vector<Gap> m_gaps;
    std::map<QString, QImage> m_thumbnails;
    TimeAxis m_axis;
    bool m_whole = true;
    std::optional<double> m_marker;
    double m_hoverX = -1;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressAt;
    double m_lastDragX = 0;
};

}  // namespace tolvin

Q_DECLARE_METATYPE(tolvin::TimelineView::Hit)
