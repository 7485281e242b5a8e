/*
 * Converts between level-0 world pixels and screen pixels for one MapView, and derives new views
 * from old ones by fitting, zooming and panning. Both conversions put the view's centre at the
 * middle of the widget and scale offsets from it by scale(), so toWorld undoes toScreen for the
 * same view. Each function returns a new view and leaves its input as it was. The hit test uses
 * the same conversion, run once for the pointer rather than once per fix.
 */
#include "map_view.h"

#include <algorithm>
#include <cmath>

namespace tolvin::map {

// The offset from the centre times the scale, moved to the widget's middle: a point at the centre
// lands at (400, 300) in the default 800 x 600 view.
QPointF MapView::toScreen(WorldPoint w) const
{
    const double s = scale();
    return {(w.x - centre.x) * s + size.width() / 2.0, (w.y - centre.y) * s + size.height() / 2.0};
}

WorldPoint MapView::toWorld(QPointF screen) const
{
    const double s = scale();
    return {centre.x + (screen.x() - size.width() / 2.0) / s, centre.y + (screen.y() - size.height() / 2.0) / s};
}

// With north up, screen (0, 0) is the world's top-left and (width, height) its bottom-right, so
// these two corners span the whole rectangle.
WorldRect MapView::visible() const
{
    WorldRect r;
    r.add(toWorld(QPointF(0, 0)));
    r.add(toWorld(QPointF(size.width(), size.height())));
    return r;
}

MapView viewAt(LatLon centre, double zoom, QSize size)
{
    MapView view;
    view.centre = map::toWorld(centre);
    view.zoom = std::clamp(zoom, kMinZoom, double(kMaxZoom));
    view.size = size;
    return view;
}

MapView fitView(const WorldRect& bounds, QSize size, double marginPx, double maxZoom)
{
    MapView view;
    view.size = size;
    // An empty rectangle keeps the default centre and level 0.
    if (bounds.isEmpty()) return view;
    view.centre = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    // Floored at one pixel so a window smaller than its margins still gives a finite log2.
    const double width = std::max(1.0, size.width() - 2 * marginPx);
    const double height = std::max(1.0, size.height() - 2 * marginPx);
    const double spanX = bounds.right - bounds.left, spanY = bounds.bottom - bounds.top;
    double zoom = maxZoom;
    // The level is the smaller log2 of room over span on either axis: 800 - 2 x 40 = 720 pixels
    // across a span of 90 gives log2 8 = 3. A span of zero on both axes leaves maxZoom.
    if (spanX > 0) zoom = std::min(zoom, std::log2(width / spanX));
    if (spanY > 0) zoom = std::min(zoom, std::log2(height / spanY));
    view.zoom = std::clamp(zoom, kMinZoom, double(kMaxZoom));
    return view;
}

MapView zoomAbout(const MapView& view, QPointF about, double levels)
{
    MapView out = view;
    const WorldPoint fixed = view.toWorld(about);
    // The level is clamped first and the centre is then solved so that toWorld(about) at the new
    // scale is still `fixed`.
    out.zoom = std::clamp(view.zoom + levels, kMinZoom, double(kMaxZoom));
    const double s = out.scale();
    out.centre = {fixed.x - (about.x() - view.size.width() / 2.0) / s,
                  fixed.y - (about.y() - view.size.height() / 2.0) / s};
    return out;
}

MapView panBy(const MapView& view, QPointF delta)
{
    MapView out = view;
    const double s = view.scale();
    // Only y is clamped to the world's height; x is left free.
    out.centre = {view.centre.x - delta.x() / s, std::clamp(view.centre.y - delta.y() / s, 0.0, kTileSize)};
    return out;
}

std::optional<size_t> nearestFix(const Track& track, const MapView& view, QPointF at, double radiusPx)
{
    std::optional<size_t> best;
    // Squared pixel distances are compared with the squared radius, so no square root is taken.
    double bestDistance = radiusPx * radiusPx;
    // Compared in world units: one scale, no screen conversion per fix.
    const WorldPoint w = view.toWorld(at);
    const double s2 = view.scale() * view.scale();
    for (size_t i = 0; i < track.points.size(); ++i) {
        const double dx = track.points[i].world.x - w.x, dy = track.points[i].world.y - w.y;
        const double d = (dx * dx + dy * dy) * s2;
        // `<=` lets a later fix at the same distance replace an earlier one.
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace tolvin::map
