/*
 * Chooses the tile level and lays out the grid of tiles a view covers. tileLevelFor picks the held
 * level nearest the zoom. tilePlan turns the view's visible world rectangle into ranges of columns
 * and rows at that level, and turns each cell into a screen rectangle whose edges are rounded the
 * same way for both neighbours.
 */
#include "map_tile_plan.h"

#include <cmath>
#include <cstdlib>

namespace tolvin::map {

int tileLevelFor(double zoom, const std::vector<int>& levels)
{
    int best = -1;
    double bestDistance = 0;
    for (int level : levels) {
        const double d = std::abs(level - zoom);
        // A distance within 1e-9 of the best counts as a tie, and a tie goes to the deeper level.
        // A zoom of 3.5 with levels {3, 4} picks 4.
        if (best < 0 || d < bestDistance - 1e-9 || (std::abs(d - bestDistance) <= 1e-9 && level > best)) {
            best = level;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<TilePlacement> tilePlan(const MapView& view, const std::vector<int>& levels, size_t maxTiles)
{
    std::vector<TilePlacement> plan;
    const int z = tileLevelFor(view.zoom, levels);
    if (z < 0) return plan;
    const double n = std::exp2(z);
    // At level 2 a tile spans 256 / 4 = 64 world units.
    const double perTile = kTileSize / n;  // world units of one tile
    const WorldRect seen = view.visible();
    const auto firstColumn = int64_t(std::floor(seen.left / perTile));
    const auto lastColumn = int64_t(std::floor(seen.right / perTile));
    // Rows are clamped to the world's 0 .. n-1. Columns are not clamped: those beyond the world
    // are wrapped below.
    const auto firstRow = int64_t(std::max(0.0, std::floor(seen.top / perTile)));
    const auto lastRow = int64_t(std::min(n - 1, std::floor(seen.bottom / perTile)));
    if (lastColumn < firstColumn || lastRow < firstRow) return plan;
    // The count is computed in double, so a very wide span cannot overflow before it is compared
    // with maxTiles.
    const double count = double(lastColumn - firstColumn + 1) * double(lastRow - firstRow + 1);
    if (count > double(maxTiles)) return plan;
    const double s = view.scale();
    auto screenX = [&](int64_t column) {
        // A tile's left edge and its neighbour's right edge come from the same lround of the same
        // column edge, so they meet on one whole pixel.
        return int(std::lround((double(column) * perTile - view.centre.x) * s + view.size.width() / 2.0));
    };
    auto screenY = [&](int64_t row) {
        return int(std::lround((double(row) * perTile - view.centre.y) * s + view.size.height() / 2.0));
    };
    const auto columns = int64_t(n);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            TilePlacement t;
            t.z = z;
            // The double modulo keeps negative columns in range. With n = 4, column -1 gives ((-1
            // % 4) + 4) % 4 = 3.
            t.x = int(((column % columns) + columns) % columns);
            t.y = int(row);
            const int left = screenX(column), top = screenY(row);
            t.screen = QRect(left, top, screenX(column + 1) - left, screenY(row + 1) - top);
            // A tile that rounds to zero width or height is left out.
            if (t.screen.width() > 0 && t.screen.height() > 0) plan.push_back(t);
        }
    }
    return plan;
}

}  // namespace tolvin::map
