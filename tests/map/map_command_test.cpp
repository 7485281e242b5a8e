// `tolvin --map`: what the parser makes of the arguments, and the real
// program run without a display: the track and the user's tiles on the PNG's
// pixels at three levels and beyond them, the digest beside the picture,
// refusals, and a run where no network exists at all.
#include "../engine/engine_clips.h"
#include "command_line.h"
#include "map_painter.h"
#include "map_projection.h"
#include "map_style.h"
#include "map_tiles.h"
#include "map_view.h"
#include "telemetry_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include <cmath>

namespace tolvin::test {
namespace {

// Degrees; every fix of the drive shares this latitude.
constexpr double kLat = 25.0330, kLon = 121.5654;  // where the test drive starts
constexpr int kFixes = 30;
// Thirty fixes make 29 steps, which span 1160 m eastward.
constexpr double kStepM = 40;  // between fixes, eastward
constexpr int kSpeedKmh = 60;

TEST(MapCommandLine, ParsesClipsViewSizeAndTiles)
{
    using A = CommandLine::Action;
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        A action;
        QStringList paths;
        double lat, lon, zoom;
        int width, height;
        QString tiles;
        QString message;  // Error: part of the text
    };
    // Without --view the zoom stays -1 and the latitude and longitude stay 0; without --size the
    // picture is 1280x720.
    const Case cases[] = {
        {{"--map", "a.avi", "--png", "m.png"}, A::Map, {"a.avi"}, 0, 0, -1, 1280, 720, {}, {}},
        {{"--map", "a.avi", "dir", "--png", "m.PNG", "--view", "-33.86,151.2,12.5", "--size", "1920x1080", "--tiles",
          "t.mbtiles"},
         A::Map,
         {"a.avi", "dir"},
         -33.86,
         151.2,
         12.5,
         1920,
         1080,
         "t.mbtiles",
         {}},
        {{"--map", "--png", "m.png"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "需要影片檔或資料夾"},
        {{"--map", "a.avi"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "缺少 --png"},
        {{"--map", "a.avi", "--png", "m.jpg"}, A::Error, {}, 0, 0, 0, 0, 0, {}, ".png"},
        {{"--map", "a.avi", "--png", "m.png", "--view", "95,0,3"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "--view"},
        {{"--map", "a.avi", "--png", "m.png", "--view", "0,0,23"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "--view"},
        {{"--map", "a.avi", "--png", "m.png", "--view", "1,2"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "--view"},
        {{"--map", "a.avi", "--png", "m.png", "--size", "10x10"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "--size"},
        {{"--map", "a.avi", "--png", "m.png", "--size", "wide"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "--size"},
        {{"--map", "a.avi", "--png"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "缺少值"},
        {{"--map", "a.avi", "--png", "m.png", "--bogus"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "不明的參數"},
        {{"a.avi", "--map", "a.avi", "--png", "m.png"}, A::Error, {}, 0, 0, 0, 0, 0, {}, "第一個參數"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The program name goes first, as in a real argument list.
        const CommandLine parsed = parseCommandLine(QStringList{"tolvin"} + c.args);
        ASSERT_EQ(parsed.action, c.action) << parsed.text.toStdString();
        if (c.action == A::Error) {
            EXPECT_TRUE(parsed.text.contains(c.message)) << parsed.text.toStdString();
            continue;
        }
        QStringList absolute;
        // Relative paths come back made absolute against the current folder, and so do the output
        // and the tiles.
        for (const QString& p : c.paths) absolute << cwd + "/" + p;
        EXPECT_EQ(parsed.paths, absolute);
        EXPECT_EQ(parsed.out, cwd + "/" + c.args[c.args.indexOf("--png") + 1]);
        EXPECT_DOUBLE_EQ(parsed.viewLat, c.lat);
        EXPECT_DOUBLE_EQ(parsed.viewLon, c.lon);
        EXPECT_DOUBLE_EQ(parsed.viewZoom, c.zoom);
        EXPECT_EQ(parsed.width, c.width);
        EXPECT_EQ(parsed.height, c.height);
        EXPECT_EQ(parsed.tiles, c.tiles.isEmpty() ? QString() : cwd + "/" + c.tiles);
    }
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains("--map"));
}

struct ProcessRun {
    int code = -1;
    QString out, err;
};

// program is the executable started; the no-network test starts unshare instead, with tolvin among
// its arguments.
ProcessRun runTolvin(const QStringList& args, const QString& program = QStringLiteral(TOLVIN_EXECUTABLE))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so the run gets no display and no platform forced through the environment.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    // After two minutes the run is killed, and a ProcessRun with code -1 and no output is
    // returned.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash gives -1 instead of an exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// ddmm.mmmm of a coordinate, as gps0 records hold it.
double ddmm(double degrees)
{
    // 25.0330 gives 2500 + 0.0330 × 60 = 2501.98; trunc goes toward zero, so -33.86 gives -3300 -
    // 51.6 = -3351.6.
    const double whole = std::trunc(degrees);
    return whole * 100 + (degrees - whole) * 60;
}

// distanceMetres over one degree of longitude at kLat gives the metres per degree there; fix 0
// lies at kLon, and each later fix adds 40 m measured in those degrees.
double lonAt(int fix) { return kLon + fix * kStepM / map::distanceMetres({kLat, 0}, {kLat, 1}); }

// A clip of the drive: kFixes fixes eastward along kLat, in three gps0 chunks.
QString writeDriveClip(const QString& folder)
{
    std::vector<TelemetryInsert> inserts;
    for (int k = 0; k < 3; ++k) {
        TelemetryInsert insert;
        // Chunks go after pictures 10, 20 and 30, and each holds ten fixes numbered k × 10 + i, so
        // fixes 0 to 29 run in order.
        insert.afterPicture = 10 * (k + 1);
        insert.id = "gps0";
        for (int i = 0; i < kFixes / 3; ++i) {
            const int fix = k * kFixes / 3 + i;
            insert.data += gps0Record(ddmm(kLat), ddmm(lonAt(fix)), 10, kSpeedKmh, fix % 60, 45);
        }
        inserts.push_back(insert);
    }
    const QString clip = QDir(folder).filePath("00000001.AVI");
    // An empty path tells the caller that the clip could not be written.
    if (!writeAll(clip, buildTelemetryAvi(readAll(EngineClips::get().mjpeg), inserts, Placement::NoIdx1))) return {};
    return clip;
}

bool near(QRgb a, const QColor& b, int tolerance)
{
    // Red, green and blue must each be within the tolerance; alpha is ignored.
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

QString text(QRgb c) { return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

TEST(MapCommand, TheUserTilesLandWhereTheyBelongAtThreeLevelsAndBeyond)
{
    QTemporaryDir dir;
    const QString clip = writeDriveClip(dir.path());
    ASSERT_FALSE(clip.isEmpty());
    const QString tiles = dir.filePath("tiles.mbtiles");
    // Tiles are written at levels 9, 11 and 13 only.
    ASSERT_TRUE(writeMbTiles(tiles, {{9, 11, 13}, kLat, kLon, 3, {}}));

    struct Case {
        double zoom;
        int level;  // drawn from
    };
    // Zoom 14 has no tiles of its own, so the picture is expected to come from level 13.
    const Case cases[] = {{9, 9}, {11, 11}, {13, 13}, {14, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // World coordinates times 2^level over kTileSize give the tile columns and rows at that
        // level.
        const double n = std::exp2(c.level);
        const map::WorldPoint start = map::toWorld({kLat, kLon});
        // Two tiles south-east of the drive's start, so the track stays off
        // the pixels judged: a known place 40.4, 30.6 screen pixels inside
        // that tile's north-west corner is the view's centre.
        const int tx = int(std::floor(start.x * n / map::kTileSize)) + 2;
        const int ty = int(std::floor(start.y * n / map::kTileSize)) + 2;
        // There are 2^zoom screen pixels per world unit, so 40.4 / scale world units make 40.4
        // screen pixels; at zoom 14 with level-13 tiles, the tile corner is still fixed by n.
        const double scale = std::exp2(c.zoom);
        const map::WorldPoint centre{tx * map::kTileSize / n + 40.4 / scale, ty * map::kTileSize / n + 30.6 / scale};
        const map::LatLon place = map::fromWorld(centre);
        const QString png = dir.filePath(QStringLiteral("map-%1.png").arg(c.zoom));
        const ProcessRun run =
            runTolvin({"--map", clip, "--png", png, "--size", "640x480", "--tiles", tiles, "--view",
                       QStringLiteral("%1,%2,%3").arg(place.lat, 0, 'f', 12).arg(place.lon, 0, 'f', 12).arg(c.zoom)});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        const QImage image(png);
        ASSERT_EQ(image.size(), QSize(640, 480));
        // The corner, by the projection alone: 40.4, 30.6 pixels up and left
        // of the middle.
        const int x = int(std::lround(320 - 40.4)), y = int(std::lround(240 - 30.6));
        struct Probe {
            int dx, dy, column, row;
        };
        // Each probe lies in one of the four tiles that meet at the corner: x+1 = 281 is 1.4 px
        // east of it and x-2 = 278 is 1.6 px west, while y+1 = 210 is 0.6 px south and y-2 = 207
        // is 2.4 px north.
        const Probe probes[] = {{1, 1, tx, ty}, {-2, 1, tx - 1, ty}, {1, -2, tx, ty - 1}, {-2, -2, tx - 1, ty - 1}};
        for (const Probe& p : probes) {
            const QRgb pixel = image.pixel(x + p.dx, y + p.dy);
            const QColor expected = tileColour(c.level, p.column, p.row);
            ASSERT_TRUE(expected.isValid());
            EXPECT_TRUE(near(pixel, expected, 2))
                << "at " << x + p.dx << "," << y + p.dy << ": " << text(pixel).toStdString() << ", tile " << c.level
                << "/" << p.column << "/" << p.row << " is " << text(expected.rgb()).toStdString();
        }
    }
}

// The whole drive fitted, on the plain background: its start and end where
// the projection puts them, in the speed's colour, and the digest beside it.
TEST(MapCommand, TheWholeTrackFittedWithItsDigest)
{
    QTemporaryDir dir;
    const QString clip = writeDriveClip(dir.path());
    ASSERT_FALSE(clip.isEmpty());
    const QString png = dir.filePath("whole.png");
    // A folder: its clips.
    ProcessRun run = runTolvin({"--map", dir.path(), "--png", png, "--size", "800x400"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The run reports the written path, with native separators, on its first line.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("已寫入 %1\n").arg(QDir::toNativeSeparators(png))))
        << run.out.toStdString();
    const QByteArray digest = QCryptographicHash::hash(readAll(png), QCryptographicHash::Sha256).toHex();
    // The side file holds the hex SHA-256, two spaces and the bare file name, the layout that
    // sha256sum uses.
    EXPECT_EQ(readAll(png + ".sha256"), digest + "  whole.png\n");
    EXPECT_TRUE(run.out.contains(QString::fromLatin1(digest))) << run.out.toStdString();

    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(800, 400));
    map::WorldRect bounds;
    // Fitting the same fixes to the same size gives the screen points at which the picture is
    // checked.
    for (int i = 0; i < kFixes; ++i) bounds.add(map::toWorld({kLat, lonAt(i)}));
    const map::MapView view = map::fitView(bounds, QSize(800, 400));
    const QColor colour = QColor::fromRgb(map::speedColour(kSpeedKmh));
    // Fixes 1, 15 and 28: one in from each end, and the middle.
    for (int i : {1, kFixes / 2, kFixes - 2}) {
        const QPointF at = view.toScreen(map::toWorld({kLat, lonAt(i)}));
        EXPECT_TRUE(near(image.pixel(at.toPoint()), colour, 8))
            << "fix " << i << " at " << at.x() << "," << at.y() << ": "
            << text(image.pixel(at.toPoint())).toStdString();
    }
    // Off the track: the plain background.
    EXPECT_EQ(image.pixel(QPoint(400, 300)), map::kPlainBackground);

    // Never over an existing file; damaged tiles and clips without GPS refused.
    run = runTolvin({"--map", clip, "--png", png});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("輸出檔已經存在")) << run.err.toStdString();
    const QString junk = dir.filePath("junk.mbtiles");
    // 6600 bytes of text, 22 bytes repeated 300 times.
    ASSERT_TRUE(writeAll(junk, QByteArray("not a database at all\n").repeated(300)));
    run = runTolvin({"--map", clip, "--png", dir.filePath("t.png"), "--tiles", junk});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("這不是 SQLite 資料庫")) << run.err.toStdString();
    // A refused run leaves no picture behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("t.png")));
    QTemporaryDir plainDir;
    const QString plain = QDir(plainDir.path()).filePath("00000002.AVI");
    // The bare MJPEG clip, with no telemetry inserted.
    ASSERT_TRUE(writeAll(plain, readAll(EngineClips::get().mjpeg)));
    run = runTolvin({"--map", plain, "--png", dir.filePath("n.png")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("沒有 GPS")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("n.png")));
}

// The map needs no network: the program run in a network namespace of its
// own (no interface but a loopback that is down) draws the same picture.
TEST(MapCommand, DrawsWhereNoNetworkExists)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // A network namespace needs root here, as well as unshare on the path.
    if (unshare.isEmpty() || geteuid() != 0) TOLVIN_SKIP_OR_FAIL("needs unshare(1) and root for a network namespace");
    QTemporaryDir dir;
    const QString clip = writeDriveClip(dir.path());
    ASSERT_FALSE(clip.isEmpty());
    const QString tiles = dir.filePath("tiles.mbtiles");
    ASSERT_TRUE(writeMbTiles(tiles, {{9, 11, 13}, kLat, kLon, 3, {}}));
    const QString view = QStringLiteral("%1,%2,11").arg(kLat).arg(kLon);
    const QString inside = dir.filePath("inside.png"), outside = dir.filePath("outside.png");
    // That the namespace has no network: nothing but the loopback, down.
    QProcess probe;
    // unshare -n gives a fresh network namespace, and /proc/net/dev inside it lists that
    // namespace's interfaces.
    probe.start(unshare, {"-n", "cat", "/proc/net/dev"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // /proc/net/dev starts with two header lines; mid(2) keeps one line per interface.
    const QStringList interfaces =
        QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).mid(2);
    // Exactly one interface, expected to be the loopback.
    ASSERT_EQ(interfaces.size(), 1) << interfaces.join('|').toStdString();
    EXPECT_TRUE(interfaces[0].trimmed().startsWith("lo:"));

    // unshare is the program started; -n and the tolvin executable lead its arguments.
    const ProcessRun in = runTolvin({"-n", TOLVIN_EXECUTABLE, "--map", clip, "--png", inside, "--tiles", tiles,
                                     "--view", view, "--size", "640x480"},
                                    unshare);
    ASSERT_EQ(in.code, 0) << in.err.toStdString();
    const ProcessRun out =
        runTolvin({"--map", clip, "--png", outside, "--tiles", tiles, "--view", view, "--size", "640x480"});
    ASSERT_EQ(out.code, 0) << out.err.toStdString();
    // The PNG files made inside and outside the namespace must match byte for byte.
    EXPECT_EQ(readAll(inside), readAll(outside));
}

}  // namespace
}  // namespace tolvin::test
