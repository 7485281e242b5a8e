/*
 * Runs the --map command. It gathers the clip paths, opens the optional tiles file and the output
 * file, then reads every clip's GPS fixes and G-force jumps. From these it builds one track, puts
 * a mark at each jump's track position, and renders the map at a fixed or fitted view. The result
 * is written as PNG bytes together with a digest. The cheap refusals (an unreadable clip, a bad
 * tiles file, an existing output) all come before any clip is read. Every failure goes through
 * fail(), which prints the reason to stderr and gives exit code 1.
 */
#include "map_command.h"

#include "clip_rules.h"
#include "engine_public.h"
#include "file_digest.h"
#include "gforce_jumps.h"
#include "input_file.h"
#include "map_painter.h"
#include "map_track.h"
#include "map_view.h"
#include "mbtiles.h"
#include "output_file.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace tolvin {

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    // The text is converted to the locale's encoding for the console. The flush after each line
    // keeps stdout and stderr lines in order when both go to one terminal or pipe.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int fail(const QString& why)
{
    printLine(stderr, QStringLiteral("錯誤：%1").arg(why));
    return 1;
}

// The clips named: a folder gives its recorder clips by name.
bool listClips(const QStringList& paths, QStringList* clips, QString* error)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // Only plain files, sorted by name, and of those only the names isClipName accepts.
            // Subfolders are not entered. A folder without clips adds nothing instead of failing
            // at once.
            QStringList names = QDir(path).entryList(QDir::Files, QDir::Name);
            for (const QString& name : names)
                if (isClipName(name)) *clips << QDir(path).filePath(name);
            continue;
        }
        const InputFile input(path);  // a FIFO or a device is refused, never waited on
        // A named file must open; it is then listed by the path as given.
        if (!input.isOpen()) {
            *error = QStringLiteral("無法讀取影片檔 %1：%2").arg(QDir::toNativeSeparators(path), input.errorText());
            return false;
        }
        *clips << path;
    }
    // The check covers all paths together: two folders without clips fail here, while one folder
    // with clips plus one without succeeds.
    if (clips->isEmpty()) {
        *error = QStringLiteral("資料夾中沒有影片檔");
        return false;
    }
    return true;
}

}  // namespace

int runMapCommand(const CommandLine& command)
{
    QString error;
    QStringList clips;
    if (!listClips(command.paths, &clips, &error)) return fail(error);
    std::unique_ptr<map::MbTiles> tiles;
    // An empty --tiles means no tiles; a named file that does not open stops the run.
    if (!command.tiles.isEmpty()) {
        tiles = map::MbTiles::open(command.tiles, &error);
        if (!tiles) return fail(error);
    }
    // An existing output is refused before the clips are read.
    OutputFile output;
    if (!output.create(command.out, &error)) return fail(error);

    std::vector<map::TrackClip> trackClips;
    std::vector<std::vector<GJump>> jumps;
    for (const QString& clip : clips) {
        const engine::TelemetryPtr telemetry = engine::readClipTelemetry(clip);
        map::TrackClip c;
        c.path = clip;
        c.fixes = telemetry->gps;
        trackClips.push_back(std::move(c));
        // The jumps are pushed at the same index as the clip's TrackClip, so the mark loop below
        // can pair them by i.
        jumps.push_back(gJumps(telemetry->g));
    }
    const map::Track track = map::buildTrack(trackClips);
    // The wording depends on whether the list, after folders were expanded, holds one clip or
    // several.
    if (track.empty())
        return fail(clips.size() == 1 ? QStringLiteral("影片中沒有 GPS 位置資料")
                                      : QStringLiteral("這些影片中都沒有 GPS 位置資料"));

    map::MapScene scene;
    scene.track = &track;
    for (size_t i = 0; i < trackClips.size(); ++i) {
        // The clip's index in the track is looked up by path rather than taken to be i. A jump
        // with no position on the track adds no mark.
        const int index = map::clipIndex(track, trackClips[i].path);
        for (const GJump& jump : jumps[i])
            if (const auto at = map::positionAt(track, index, jump.clipTime)) scene.marks.push_back(at->world);
    }
    const QSize size(command.width, command.height);
    // A negative zoom stands for no --view; then the bounds of the whole track are fitted to the
    // requested size.
    const map::MapView view = command.viewZoom >= 0
                                  ? map::viewAt({command.viewLat, command.viewLon}, command.viewZoom, size)
                                  : map::fitView(track.bounds, size);
    // The call passes no marker.
    const QImage picture = map::drawMap(view, scene, tiles.get());

    // The PNG is encoded completely in memory before anything goes into the output file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return fail(QStringLiteral("無法製作 PNG 圖片"));
    if (!output.file().write(bytes, &error)) return fail(QStringLiteral("無法寫入輸出檔：%1").arg(error));
    // The name and the digest are printed only after the commit succeeds.
    if (!output.commit(QString(), &error)) return fail(error);
    printLine(stdout, QStringLiteral("已寫入 %1").arg(QDir::toNativeSeparators(command.out)));
    printLine(stdout, QStringLiteral("SHA-256（校驗檔 %1）：").arg(QDir::toNativeSeparators(output.digestPath())));
    // The digest line is written as bytes directly, not through printLine, and flushed in the same
    // way.
    std::fputs(digestLine(output.outputSha256(), command.out).constData(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace tolvin
