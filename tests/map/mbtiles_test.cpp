// The user's MBTiles file: its tiles drawn at the right place for every
// level it holds and scaled beyond them (judged on the pixels of a PNG),
// and files that are not MBTiles refused in Chinese, never written to.
#include "map_painter.h"
#include "map_tile_plan.h"
#include "map_tiles.h"
#include "mbtiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cmath>

namespace tolvin::map {
namespace {

using test::tileColour;

constexpr double kLat = 25.0330, kLon = 121.5654;

bool near(QRgb a, const QColor& b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

QString colourText(QRgb c) { return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

TEST(MbTiles, TheTileUnderAPlaceLandsWhereItBelongsAtEveryLevel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiles.mbtiles"));
    ASSERT_TRUE(test::writeMbTiles(path, {{3, 5, 7}, kLat, kLon, 2, {5}}));
    QString error;
    const auto tiles = MbTiles::open(path, &error);
    ASSERT_TRUE(tiles) << error.toStdString();
    EXPECT_EQ(tiles->levels(), (std::vector<int>{3, 5, 7}));

    struct Case {
        double zoom;
        int level;  // the level whose tiles are drawn
        int tolerance;  // per channel (JPEG: a little)
    };
    const Case cases[] = {
        {3, 3, 2},   {5, 5, 10}, {7, 7, 2}, {8, 7, 2},  // beyond the deepest: level 7 scaled up
        {7.4, 7, 2},  // between levels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const WorldPoint w = toWorld({kLat, kLon});
        const double n = std::exp2(c.level);
        const int tx = int(std::floor(w.x * n / kTileSize)), ty = int(std::floor(w.y * n / kTileSize));
        // Looking at the north-west corner of the place's tile, a fraction
        // of a pixel off the middle.
        MapView view = viewAt({kLat, kLon}, c.zoom, QSize(640, 480));
        view.centre = {tx * kTileSize / n + 40.4 / view.scale(), ty * kTileSize / n + 30.6 / view.scale()};
        const QImage drawn = drawMap(view, {}, tiles.get());
        // Through a PNG file, as the command writes it.
        const QString png = dir.filePath(QStringLiteral("map-%1.png").arg(c.zoom));
        ASSERT_TRUE(drawn.save(png, "PNG"));
        const QImage image(png);
        ASSERT_FALSE(image.isNull());

        // The tile's north-west corner on the screen, by the projection alone.
        const QPointF corner = view.toScreen({tx * kTileSize / n, ty * kTileSize / n});
        const int x = int(std::lround(corner.x())), y = int(std::lround(corner.y()));
        ASSERT_TRUE(QRect(2, 2, 636, 476).contains(x, y)) << x << "," << y;
        struct Probe {
            int dx, dy;
            int column, row;
        };
        // One pixel inside the tile and two outside, across both edges: the
        // tile stands within a pixel of where it belongs.
        const Probe probes[] = {
            {1, 1, tx, ty}, {-2, 1, tx - 1, ty}, {1, -2, tx, ty - 1}, {-2, -2, tx - 1, ty - 1}, {20, 20, tx, ty}};
        for (const Probe& p : probes) {
            const QRgb pixel = image.pixel(x + p.dx, y + p.dy);
            const QColor expected = tileColour(c.level, p.column, p.row);
            ASSERT_TRUE(expected.isValid());
            EXPECT_TRUE(near(pixel, expected, c.tolerance))
                << "at " << x + p.dx << "," << y + p.dy << ": " << colourText(pixel).toStdString() << ", tile "
                << c.level << "/" << p.column << "/" << p.row << " is " << colourText(expected.rgb()).toStdString();
        }
    }
}

TEST(MbTiles, TileLevelsAndColumnsAcrossTheDateLine)
{
    struct Case {
        double zoom;
        std::vector<int> levels;
        int level;
    };
    const Case cases[] = {{3, {3, 5, 7}, 3}, {4, {3, 5, 7}, 5}, {4.4, {3, 5, 7}, 5}, {12, {3, 5, 7}, 7},
                          {0, {3, 5, 7}, 3}, {6, {}, -1},       {9.6, {10}, 10}};
    for (const Case& c : cases) EXPECT_EQ(tileLevelFor(c.zoom, c.levels), c.level) << c.zoom;

    // A view on the date line takes the last column and the first side by side.
    const MapView view = viewAt({0, 180}, 2, QSize(256, 256));
    const auto plan = tilePlan(view, {2});
    std::vector<std::pair<int, int>> columns;  // column, screen left
    for (const TilePlacement& t : plan)
        if (t.y == 1) columns.push_back({t.x, t.screen.left()});
    EXPECT_EQ(columns, (std::vector<std::pair<int, int>>{{3, -128}, {0, 128}})) << plan.size();
}

TEST(MbTiles, FilesThatAreNotMbTilesAreRefusedInChinese)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.mbtiles"));
    ASSERT_TRUE(test::writeMbTiles(good, {{3, 5, 7}, kLat, kLon, 2, {}}));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();
    ASSERT_GT(bytes.size(), 4096 * 3);

    auto damagedPages = [&] {
        QByteArray b = bytes;
        // Every page after the first (the schema) overwritten.
        for (qsizetype i = 4096; i < b.size(); ++i) b[i] = char(0xA5 ^ (i * 31));
        return b;
    };
    struct Case {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    const Case cases[] = {
        {"a text file", QByteArray("this is not a database\n").repeated(400), "這不是 SQLite 資料庫"},
        {"a PNG picture", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'x'), "這不是 SQLite 資料庫"},
        {"an empty file", QByteArray(), "檔案是空的"},
        {"the header alone", bytes.left(100), "無法"},
        {"cut after the first page", bytes.left(4096), "損壞"},
        {"its pages overwritten", damagedPages(), "損壞"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("bad.mbtiles"));
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QString error;
        const auto tiles = MbTiles::open(path, &error);
        EXPECT_FALSE(tiles);
        EXPECT_TRUE(error.startsWith(QStringLiteral("無法使用地圖圖磚檔 "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        // Nothing written beside it (no journal, no WAL).
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }
    // A database without tiles, and one of vector tiles.
    struct Sql {
        const char* what;
        const char* sql;
        const char* reason;
    };
    const Sql sqls[] = {
        {"no tiles table", "CREATE TABLE other (a);", "沒有圖磚資料表"},
        {"an empty tiles table", "CREATE TABLE tiles (zoom_level, tile_column, tile_row, tile_data);", "沒有圖磚"},
        {"vector tiles",
         "CREATE TABLE metadata (name, value); INSERT INTO metadata VALUES ('format', 'pbf');"
         "CREATE TABLE tiles (zoom_level, tile_column, tile_row, tile_data); INSERT INTO tiles VALUES (0, 0, 0, "
         "x'00');",
         "向量圖磚"},
    };
    for (const Sql& s : sqls) {
        SCOPED_TRACE(s.what);
        const QString path = dir.filePath(QStringLiteral("%1.mbtiles").arg(QLatin1String(s.what).left(5)));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, s.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QString error;
        EXPECT_FALSE(MbTiles::open(path, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(s.reason))) << error.toStdString();
    }
    // The good one opens, and a read leaves the folder as it was.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QString error;
    auto tiles = MbTiles::open(good, &error);
    ASSERT_TRUE(tiles) << error.toStdString();
    EXPECT_FALSE(tiles->tile(3, 6, 3).isNull());
    tiles.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

}  // namespace
}  // namespace tolvin::map
