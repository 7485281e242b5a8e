/*
 * Opens a user's MBTiles file through SQLite, refusing it or reading raster tiles from it. open
 * checks the file on disk, opens it read-only and immutable, refuses a pbf format, collects the
 * zoom levels of the tiles table and prepares the single query that tile() reuses. Each failure
 * becomes a Traditional Chinese reason, mostly by way of reasonOf. The destructor finalizes that
 * query and closes the connection, including on a refused open, where the half-built object is
 * destroyed as it is returned.
 */
#include "mbtiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace tolvin::map {

namespace {

QString reasonOf(int code)
{
    // Extended result codes keep the primary code in the low byte, so SQLITE_IOERR_READ, for
    // instance, still takes the SQLITE_IOERR reason.
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("這不是 SQLite 資料庫（MBTiles 地圖圖磚檔）");
    case SQLITE_CORRUPT:
        return QStringLiteral("檔案已損壞");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("無法開啟檔案");
    case SQLITE_IOERR:
        return QStringLiteral("讀取檔案時發生錯誤");
    default:
        return QStringLiteral("無法讀取檔案");
    }
}

// Steps `statement` to its end, collecting the first column's integers;
// false with the SQLite result code on failure.
bool integers(sqlite3_stmt* statement, std::vector<int>* out, int* code)
{
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW) {
            *code = step;
            return false;
        }
        // Each row adds one integer, in the order the statement returns them.
        out->push_back(sqlite3_column_int(statement, 0));
    }
}

}  // namespace

std::unique_ptr<MbTiles> MbTiles::open(const QString& path, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    // Writes the reason and returns null; the unique_ptr then destroys the partly opened object,
    // and its destructor closes any connection already made.
    auto refuse = [&](const QString& why) {
        *error = QStringLiteral("無法使用地圖圖磚檔 %1：%2").arg(shown, why);
        return nullptr;
    };
    const QFileInfo info(path);
    // Checked before SQLite is involved, so each of these cases gets its own reason.
    if (!info.exists()) return refuse(QStringLiteral("檔案不存在"));
    if (!info.isFile()) return refuse(QStringLiteral("這不是一般檔案"));
    if (!info.isReadable()) return refuse(QStringLiteral("沒有讀取權限"));
    if (info.size() == 0) return refuse(QStringLiteral("檔案是空的"));

    std::unique_ptr<MbTiles> tiles(new MbTiles);
    tiles->m_path = path;
    // immutable=1: no lock, no journal, no WAL file: the user's file and its
    // folder stay as they are.
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "?immutable=1";
    // The handle is stored in m_db before the result is checked, so the destructor closes it on
    // failure too.
    int code = sqlite3_open_v2(uri.constData(), &tiles->m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (code != SQLITE_OK) return refuse(reasonOf(code));

    // Vector tiles cannot be drawn as pictures.
    sqlite3_stmt* format = nullptr;
    code = sqlite3_prepare_v2(tiles->m_db, "SELECT value FROM metadata WHERE name = 'format'", -1, &format, nullptr);
    // The metadata table is optional: with no format row the value stays empty and the file goes
    // on; a prepare failure other than not-a-database or corrupt is ignored.
    if (code == SQLITE_OK) {
        const int step = sqlite3_step(format);
        QString value;
        if (step == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(format, 0))).trimmed();
        sqlite3_finalize(format);
        if (step != SQLITE_ROW && step != SQLITE_DONE) return refuse(reasonOf(step));
        // Only "pbf", in any case, is refused; any other format passes.
        if (value.compare(QLatin1String("pbf"), Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("這是向量圖磚（pbf），只能使用 PNG 或 JPEG 點陣圖磚"));
    } else if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT) {
        return refuse(reasonOf(code));
    }  // no metadata table: the tiles decide

    sqlite3_stmt* levels = nullptr;
    code = sqlite3_prepare_v2(tiles->m_db, "SELECT DISTINCT zoom_level FROM tiles ORDER BY zoom_level", -1, &levels,
                              nullptr);
    if (code != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(tiles->m_db));
        // A missing table gives its own reason; any other prepare error takes reasonOf.
        if ((code & 0xff) == SQLITE_ERROR && message.contains(QLatin1String("no such")))
            return refuse(QStringLiteral("檔案中沒有圖磚資料表（tiles）"));
        return refuse(reasonOf(code));
    }
    std::vector<int> found;
    const bool ok = integers(levels, &found, &code);
    sqlite3_finalize(levels);
    if (!ok) return refuse(reasonOf(code));
    for (int z : found)
        if (z >= 0 && z <= 30) tiles->m_levels.push_back(z);
    // Refused when the table is empty or holds only levels out of range.
    if (tiles->m_levels.empty()) return refuse(QStringLiteral("檔案中沒有圖磚"));

    // Prepared once and kept for the file's life; tile() binds new values to it on each call.
    code = sqlite3_prepare_v2(
        tiles->m_db, "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3", -1,
        &tiles->m_query, nullptr);
    if (code != SQLITE_OK) return refuse(reasonOf(code));
    return tiles;
}

MbTiles::~MbTiles()
{
    sqlite3_finalize(m_query);
    sqlite3_close(m_db);
}

QImage MbTiles::tile(int z, int x, int y)
{
    // Coordinates outside the level's 2^z by 2^z grid are answered without a query.
    if (z < 0 || z > 30 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z)) return {};
    // Reset before binding, so a statement left part way through cannot keep its old state.
    sqlite3_reset(m_query);
    sqlite3_bind_int(m_query, 1, z);
    sqlite3_bind_int(m_query, 2, x);
    // The map counts rows from the north and the file from the south: at level 2, row 0 is file
    // row 3.
    sqlite3_bind_int(m_query, 3, tmsRow(z, y));
    QImage image;
    if (sqlite3_step(m_query) == SQLITE_ROW) {
        const auto* data = static_cast<const uchar*>(sqlite3_column_blob(m_query, 0));
        const int size = sqlite3_column_bytes(m_query, 0);
        // A blob that is empty or not a picture leaves the image null.
        if (data && size > 0) image.loadFromData(data, size);
    }
    // Reset again after reading, so the statement does not hold its read open between calls.
    sqlite3_reset(m_query);
    return image;
}

}  // namespace tolvin::map
