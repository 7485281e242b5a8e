#pragma once
// Which tiles a view needs and where they go on the screen. Pure.
//
// The level drawn is the one the file holds nearest the view's zoom (ties
// to the deeper one); beyond the levels it holds, the nearest held level is
// scaled up or down. Columns wrap round the world (the date line); rows
// stop at the projection's edge. Tile edges fall on whole pixels, shared
// by neighbours, so no seam shows between tiles.

#include "map_view.h"

#include <QRect>

#include <vector>

namespace tolvin::map {

struct TilePlacement {
    int z = 0;
    int x = 0;  // column, 0 .. 2^z - 1 (wrapped)
    int y = 0;  // row from the north, 0 .. 2^z - 1
    QRect screen;  // where it is drawn (scaled when its level is not the view's)
};

// The held level nearest `zoom`; -1 when `levels` is empty.
int tileLevelFor(double zoom, const std::vector<int>& levels);

// The tiles covering `view` at tileLevelFor(); none when more than
// `maxTiles` would be needed (a level far deeper than the view: the map
// is then drawn without tiles).
std::vector<TilePlacement> tilePlan(const MapView& view, const std::vector<int>& levels, size_t maxTiles = 600);

}  // namespace tolvin::map
