#pragma once
// The map of the drive in the window: the track (with the G-force marks) on
// the user's tiles or a grid, north up, the legend and the scale bar; the
// wheel zooms about the pointer, a drag moves the map, showWhole() fits the
// whole track again. A marker with the heading shows where the shown frame
// was taken. Hovering or clicking near the track says which fix lies under
// the pointer.
//
// The background and the track are drawn once per view into a picture that
// is kept: a marker that moves costs copying it and drawing the marker.
//
// Threads: GUI thread only. Knows nothing of the player.

#include "map_painter.h"
#include "map_track.h"
#include "map_view.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

namespace tolvin::map {

class MapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MapCanvas(QWidget* parent = nullptr);

    // The track to show and its marks; the view stays unless it showed the
    // whole track, which it then fits again.
    void setTrack(std::shared_ptr<const Track> track, std::vector<WorldPoint> marks);
    const Track* track() const { return m_track.get(); }
    const std::vector<WorldPoint>& marks() const { return m_marks; }
    // Tiles under the track (null: the grid).
    void setTiles(TileSource* tiles);
    void tilesChanged();
    void setMarker(std::optional<MapMarker> marker);
    std::optional<MapMarker> marker() const { return m_marker; }

    const MapView& view() const { return m_view; }
    void setView(const MapView& view);
    void showWhole();
    bool showsWhole() const { return m_whole; }
    // The fix under `pos` (within kHitRadiusPx), as an index into the track's points.
    std::optional<size_t> fixAt(QPointF pos) const;
    // The map as shown, marker and overlay included.
    QImage picture() const;

    static constexpr double kHitRadiusPx = 8;

    QSize sizeHint() const override { return {900, 600}; }
    QSize minimumSizeHint() const override { return {300, 200}; }

signals:
    // The fix under the pointer (none: left the track), and where the pointer is.
    void hovered(std::optional<size_t> fix, const QPoint& globalPos);
    void clicked(size_t fix, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void viewChanged();

    std::shared_ptr<const Track> m_track;
    std::vector<WorldPoint> m_marks;
    TileSource* m_tiles = nullptr;
    std::optional<MapMarker> m_marker;
    MapView m_view;
    bool m_whole = true;
    QImage m_base;  // background, track and marks of m_view
    bool m_baseDirty = true;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressAt;
    QPointF m_lastDrag;
};

}  // namespace tolvin::map
