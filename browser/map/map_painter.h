#pragma once
// Drawing the map with QPainter: the background (the user's tiles, or a
// plain colour with a grid of coordinates), the track coloured by speed,
// the G-force jump marks as points, the marker with its heading, and over
// them the legend, the scale bar and the north arrow. Used by the window,
// the command line and the benchmark alike.
//
// Threads: any thread that may paint on a QImage (a QGuiApplication must
// exist for the texts). The tile source is asked on the painting thread.

#include "map_track.h"
#include "map_view.h"

#include <QImage>

#include <optional>
#include <vector>

class QPainter;

namespace tolvin::map {

// Where tiles come from while drawing: the levels held, and a tile by its
// level, column and row from the north (null: none, or not at hand yet).
class TileSource {
public:
    virtual ~TileSource() = default;
    virtual const std::vector<int>& levels() const = 0;
    virtual QImage tile(int z, int x, int y) = 0;
};

struct MapMarker {
    WorldPoint world;
    double heading = telemetry::kUnknown;  // degrees from north; NaN: a dot
};

struct MapScene {
    const Track* track = nullptr;  // may be null or empty
    std::vector<WorldPoint> marks;  // G-force jumps
};

// The background, the track and the marks (all but the marker and the
// overlay: what the window keeps while only the marker moves).
void paintMapBase(QPainter& painter, const MapView& view, const MapScene& scene, TileSource* tiles);
// The marker alone.
void paintMarker(QPainter& painter, const MapView& view, const MapMarker& marker);
// The legend, the scale bar and the north arrow.
void paintMapOverlay(QPainter& painter, const MapView& view, bool withLegend);
// All of it onto a new picture of view.size.
QImage drawMap(const MapView& view, const MapScene& scene, TileSource* tiles,
               const std::optional<MapMarker>& marker = std::nullopt);

inline constexpr QRgb kPlainBackground = 0xfff2efe9;

}  // namespace tolvin::map
