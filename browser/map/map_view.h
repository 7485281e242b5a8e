#pragma once
// What part of the world a map shows: its centre (level-0 world pixels),
// its zoom level (fractional) and its size in pixels; north up. Pure.

#include "map_projection.h"
#include "map_track.h"

#include <QPointF>
#include <QSize>

#include <optional>

namespace tolvin::map {

inline constexpr double kMinZoom = 0.0;

struct MapView {
    WorldPoint centre{kTileSize / 2, kTileSize / 2};
    double zoom = 0;
    QSize size{800, 600};

    double scale() const { return zoomScale(zoom); }
    QPointF toScreen(WorldPoint w) const;
    WorldPoint toWorld(QPointF screen) const;
    // The level-0 world rectangle the view covers.
    WorldRect visible() const;
};

// The view of `size` centred on `centre` at `zoom` (clamped to the levels).
MapView viewAt(LatLon centre, double zoom, QSize size);
// The view of `size` showing all of `bounds` with `marginPx` to spare on
// each side, at the deepest level that holds it (at most `maxZoom`: a track
// of one place is not shown at the deepest level). An empty rectangle gives
// the whole world at level 0, centred.
MapView fitView(const WorldRect& bounds, QSize size, double marginPx = 40, double maxZoom = 17);
// `view` zoomed by `levels` (positive: in) about the screen point `about`,
// which stays over the same place.
MapView zoomAbout(const MapView& view, QPointF about, double levels);
// `view` moved by a drag of `delta` screen pixels (the map follows the pointer).
MapView panBy(const MapView& view, QPointF delta);

// The fix nearest the screen point `at` in `view`, within `radiusPx`
// (any fix of the track, not only those drawn). An index into track.points.
std::optional<size_t> nearestFix(const Track& track, const MapView& view, QPointF at, double radiusPx);

}  // namespace tolvin::map
