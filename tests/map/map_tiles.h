#pragma once
// MBTiles files made by the tests: solid tiles whose colour says their
// level, column and row (tileColour), with "z/x/y" written in, stored in
// TMS row order as the format wants; and damaged copies.

#include <QColor>
#include <QString>

#include <vector>

namespace tolvin::test {

// y counted from the north; neighbours (and levels up to ten apart) differ.
QColor tileColour(int z, int x, int y);

struct TileFixture {
    std::vector<int> levels;
    double lat = 0, lon = 0;  // the tiles around this place, `radius` each way
    int radius = 2;
    std::vector<int> jpegLevels;  // levels stored as JPEG (the others PNG)
};

// Writes the file; false when SQLite refused.
bool writeMbTiles(const QString& path, const TileFixture& fixture);

}  // namespace tolvin::test
