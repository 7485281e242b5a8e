/*
 * Writes an MBTiles SQLite file for the tests: a metadata table and a tiles table with a unique
 * index, then, for each level in the fixture, a square of tiles around the fixture's place. Each
 * tile is a solid tileColour with its "z/x/y" written in, encoded as PNG or JPEG, with its row
 * stored through map::tmsRow. A single ok flag carries every SQLite step, so the first failure
 * skips the remaining work and makes the result false.
 */
#include "map_tiles.h"

#include "map_projection.h"
#include "mbtiles.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace tolvin::test {

// Channels step with level mod 10 and with column and row mod 8, so the largest values (220, 216,
// 216) stay within 255.
QColor tileColour(int z, int x, int y) { return QColor(40 + (z % 10) * 20, 20 + (x % 8) * 28, 20 + (y % 8) * 28); }

bool writeMbTiles(const QString& path, const TileFixture& fixture)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    bool ok =
        sqlite3_exec(db,
                     "CREATE TABLE metadata (name TEXT, value TEXT);"
                     "INSERT INTO metadata VALUES ('name', 'test'), ('format', 'png');"
                     "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
                     "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr) == SQLITE_OK;
    for (int z : fixture.levels) {
        if (!ok) break;
        const map::WorldPoint w = map::toWorld({fixture.lat, fixture.lon});
        // n tiles span the world on each side at level z.
        const int n = 1 << z;
        // Tile under the place: world pixels times n over kTileSize, e.g. x 128 at level 3 gives
        // tile 4.
        const int cx = int(std::floor(w.x * n / map::kTileSize)), cy = int(std::floor(w.y * n / map::kTileSize));
        // Rows are clamped to the world, while columns wrap below, so a square across the date
        // line takes tiles from the other side (x = -1 at n = 8 becomes column 7).
        for (int y = std::max(0, cy - fixture.radius); y <= std::min(n - 1, cy + fixture.radius); ++y) {
            for (int x = cx - fixture.radius; x <= cx + fixture.radius; ++x) {
                const int column = ((x % n) + n) % n;
                QImage tile(256, 256, QImage::Format_RGB32);
                tile.fill(tileColour(z, column, y));
                QPainter painter(&tile);
                painter.setPen(Qt::white);
                QFont font = painter.font();
                font.setPixelSize(20);
                painter.setFont(font);
                painter.drawText(QRect(64, 108, 128, 40), Qt::AlignCenter,
                                 QStringLiteral("%1/%2/%3").arg(z).arg(column).arg(y));
                painter.end();
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                // Only levels listed in jpegLevels are stored as JPEG at quality 95; the others
                // are PNG with Qt's default setting (-1).
                const bool jpeg = std::count(fixture.jpegLevels.begin(), fixture.jpegLevels.end(), z) > 0;
                tile.save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 95 : -1);
                // One prepared statement is reused for every tile, so it is reset and its four
                // parameters are bound again each time.
                sqlite3_reset(insert);
                sqlite3_bind_int(insert, 1, z);
                sqlite3_bind_int(insert, 2, column);
                sqlite3_bind_int(insert, 3, map::tmsRow(z, y));
                // SQLITE_TRANSIENT has SQLite copy the bytes, which go away at the end of this
                // iteration.
                sqlite3_bind_blob(insert, 4, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                // If the radius wraps round the world, two x values give the same column, the
                // unique index refuses the second insert, and the write reports false.
                ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            }
        }
    }
    // The statement is finalized before closing, because sqlite3_close does not succeed while
    // prepared statements remain open.
    sqlite3_finalize(insert);
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace tolvin::test
