#pragma once
// A file of map tiles the user chose (MBTiles: an SQLite database whose
// `tiles` table holds raster PNG or JPEG tiles by zoom_level, tile_column
// and tile_row, rows counted from the south as TMS does). The program draws
// nothing but these; it never fetches a tile.
//
// The file is opened read-only as an immutable database: SQLite writes no
// journal, lock or WAL file beside it and never changes it. A file that is
// not SQLite, is damaged, has no tiles table or holds vector tiles is
// refused with a Traditional Chinese reason.
//
// Threads: one thread at a time (the connection is the caller's). Reading a
// tile reads the file: never on the GUI thread.

#include "map_painter.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvin::map {

class MbTiles : public TileSource {
public:
    // Opens `path`; null with `error` when refused.
    static std::unique_ptr<MbTiles> open(const QString& path, QString* error);
    ~MbTiles() override;
    MbTiles(const MbTiles&) = delete;
    MbTiles& operator=(const MbTiles&) = delete;

    QString path() const { return m_path; }
    // The zoom levels the file holds tiles of, ascending (never empty).
    const std::vector<int>& levels() const override { return m_levels; }
    // The tile at level `z`, column `x`, row `y` counted from the north (as
    // the map counts them); a null image when the file has none there, or
    // its data is not a picture or cannot be read.
    QImage tile(int z, int x, int y) override;

private:
    MbTiles() = default;

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_query = nullptr;
    std::vector<int> m_levels;
};

// The TMS row of the map's row `y` at level `z` (and back: the same sum).
inline int tmsRow(int z, int y) { return (1 << z) - 1 - y; }

}  // namespace tolvin::map
