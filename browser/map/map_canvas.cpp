/*
 * Keeps the map widget's view, track, marks and marker, and turns wheel and mouse input into view
 * changes. Every change to what lies under the marker goes through viewChanged(), which marks the
 * kept base picture stale and schedules a paint. paintEvent redraws that picture only when it is
 * stale or the size changed, then copies it and draws the marker and overlay on top. m_whole
 * records whether the view fits the whole track: new tracks and resizes refit it, while the wheel,
 * a drag and setView clear it.
 */
#include "map_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tolvin::map {

namespace {

constexpr double kLevelsPerWheelStep = 0.5;  // one notch of the wheel
// Manhattan distance in pixels from the press point; a shorter move still counts as a click.
constexpr int kDragThreshold = 4;

}  // namespace

MapCanvas::MapCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mapCanvas"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keeps the view's size equal to the widget's; setView and resizeEvent do the same later.
    m_view.size = size();
}

void MapCanvas::setTrack(std::shared_ptr<const Track> track, std::vector<WorldPoint> marks)
{
    m_track = std::move(track);
    m_marks = std::move(marks);
    if (m_whole)
        showWhole();
    else
        viewChanged();
}

void MapCanvas::setTiles(TileSource* tiles)
{
    m_tiles = tiles;
    viewChanged();
}

void MapCanvas::tilesChanged() { viewChanged(); }

void MapCanvas::setMarker(std::optional<MapMarker> marker)
{
    // Clearing a marker that is already absent skips the repaint. Otherwise only a repaint is
    // asked for: the base picture stays valid, because the marker is drawn on top of it.
    if (!marker && !m_marker) return;
    m_marker = marker;
    update();
}

void MapCanvas::setView(const MapView& view)
{
    m_view = view;
    // The widget's own size replaces the one in the given view, and an explicit view stops
    // whole-track fitting until showWhole() is called.
    m_view.size = size();
    m_whole = false;
    viewChanged();
}

void MapCanvas::showWhole()
{
    m_whole = true;
    // Without a track an empty rectangle is fitted; the result is whatever fitView makes of it.
    m_view = fitView(m_track ? m_track->bounds : WorldRect{}, size());
    viewChanged();
}

void MapCanvas::viewChanged()
{
    m_baseDirty = true;
    update();
}

std::optional<size_t> MapCanvas::fixAt(QPointF pos) const
{
    if (!m_track) return std::nullopt;
    return nearestFix(*m_track, m_view, pos, kHitRadiusPx);
}

QImage MapCanvas::picture() const
{
    MapScene scene;
    scene.track = m_track.get();
    scene.marks = m_marks;
    return drawMap(m_view, scene, m_tiles, m_marker);
}

void MapCanvas::paintEvent(QPaintEvent*)
{
    // A new image is allocated only when the size changed; otherwise the stale one is painted over
    // in place.
    if (m_baseDirty || m_base.size() != size()) {
        if (m_base.size() != size()) m_base = QImage(size(), QImage::Format_RGB32);
        QPainter painter(&m_base);
        MapScene scene;
        scene.track = m_track.get();
        scene.marks = m_marks;
        paintMapBase(painter, m_view, scene, m_tiles);
        m_baseDirty = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_base);
    if (m_marker) paintMarker(painter, m_view, *m_marker);
    // The flag is true only for a track that has points.
    paintMapOverlay(painter, m_view, m_track && !m_track->empty());
}

void MapCanvas::resizeEvent(QResizeEvent*)
{
    // While the whole track is shown, a resize refits it to the new size instead of keeping the
    // old scale.
    if (m_whole) {
        showWhole();
        return;
    }
    m_view.size = size();
    viewChanged();
}

void MapCanvas::wheelEvent(QWheelEvent* event)
{
    // angleDelta counts 120 per standard notch, so a delta of 240 gives 2 steps, which is a zoom
    // of 1.0 level; finer devices give fractions.
    const double steps = event->angleDelta().y() / 120.0;
    // Purely horizontal wheel movement gives 0 and changes nothing.
    if (steps == 0) return;
    m_view = zoomAbout(m_view, event->position(), steps * kLevelsPerWheelStep);
    m_whole = false;
    viewChanged();
    event->accept();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position().toPoint();
    m_lastDrag = event->position();
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed) {
        // Once the pointer is kDragThreshold pixels from the press (for example 3 right and 1
        // down), the press becomes a drag, and an empty hover clears any fix tooltip.
        if (!m_dragging && (event->position().toPoint() - m_pressAt).manhattanLength() >= kDragThreshold) {
            m_dragging = true;
            emit hovered(std::nullopt, event->globalPosition().toPoint());
        }
        if (m_dragging) {
            // Each pan uses the step since the previous move, not since the press.
            m_view = panBy(m_view, event->position() - m_lastDrag);
            m_lastDrag = event->position();
            m_whole = false;
            viewChanged();
            return;
        }
    }
    // Reached when no button is held or the press is still below the threshold.
    emit hovered(fixAt(event->position()), event->globalPosition().toPoint());
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    const bool wasDrag = m_dragging;
    m_pressed = m_dragging = false;
    // A finished drag never clicks; a click is emitted only when a fix lies within kHitRadiusPx.
    if (wasDrag) return;
    if (const auto fix = fixAt(event->position())) emit clicked(*fix, event->globalPosition().toPoint());
}

void MapCanvas::leaveEvent(QEvent*) { emit hovered(std::nullopt, QPoint()); }

}  // namespace tolvin::map
