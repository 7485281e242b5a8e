// export_bench CLIP [CUT_CLIP]
//
// Times the export library beside the ffmpeg command doing the same work in
// the same run, and prints one line of JSON:
//   burn_s / burn_ffmpeg_s   the whole CLIP as "加上時間" (drawtext + libx264
//                            veryfast + AAC in MP4) vs `ffmpeg -vf drawtext=…
//                            -c:v libx264 -preset veryfast -pix_fmt yuv420p
//                            -c:a aac`
//   copy_s / copy_ffmpeg_s   the whole CLIP as "原始畫質" into AVI vs
//                            `ffmpeg -c copy`
//   repair_s                 a repaired copy of CUT_CLIP (default: 00000003.AVI
//                            beside CLIP, as bench/make_bench_clips.sh makes it)
// Export figures are single runs (each takes seconds to minutes); the repair
// is the median of three runs after one that warms the page cache. Goals:
// burn and copy at most 1.2 times the command, repair of 100 MB under 1 s.

#include "export_work.h"

#include "engine/source/media_source.h"
#include "engine/core/memory_policy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvin;

namespace {

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

double runFfmpeg(const QStringList& args)
{
    QProcess ffmpeg;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return -1;
    }
    return seconds(timer);
}

double timeWork(const std::function<WorkResult()>& work)
{
    QElapsedTimer timer;
    timer.start();
    const WorkResult result = work();
    if (!result.ok()) {
        std::fprintf(stderr, "export failed: %s\n", result.error.toLocal8Bit().constData());
        return -1;
    }
    return seconds(timer);
}

}  // namespace

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the program runs
    if (argc < 2) {
        std::fprintf(stderr, "usage: export_bench CLIP [CUT_CLIP]\n");
        return 2;
    }
    const QString clip = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString cut = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
                                 : QFileInfo(clip).dir().filePath(QStringLiteral("00000003.AVI"));
    QTemporaryDir dir;
    QString error;
    const auto source = engine::MediaSource::open(clip, false, 20000, &error);
    if (!source || !dir.isValid()) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], error.toLocal8Bit().constData());
        return 1;
    }
    const double length = source->duration();
    const QString start = QStringLiteral("2024-05-01 12:00:00");
    const int fontSize = std::max(12, source->displaySize().height() / 22);

    QJsonObject line{{"clip", clip}};
    ExportRequest request{clip, 0, length, true, dir.filePath("burn.mp4"), start};
    line["burn_s"] = timeWork([&] { return exportStretch(request); });
    const QString drawtext =
        QStringLiteral("drawtext=font=monospace:fontsize=%1:fontcolor=white:box=1:boxcolor=black:boxborderw=%2:"
                       "x=w-tw-20:y=h-th-20:text='%{pts\\:gmtime\\:1714564800\\:%Y-%m-%d %H\\\\\\:%M\\\\\\:%S}'")
            .arg(fontSize)
            .arg(fontSize / 5);
    // The same output as the library's: 4:2:0 pictures, which every player
    // opens (left to itself, ffmpeg would keep a 4:2:2 clip's chroma).
    line["burn_ffmpeg_s"] = runFfmpeg({"-i", clip, "-vf", drawtext, "-c:v", "libx264", "-preset", "veryfast",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", dir.filePath("burn_ffmpeg.mp4")});

    // AVI holds the streams of every recorder clip (MKV cannot take B-frame
    // AVI streams, which carry no presentation times).
    request = {clip, 0, length, false, dir.filePath("copy.avi"), start};
    line["copy_s"] = timeWork([&] { return exportStretch(request); });
    line["copy_ffmpeg_s"] = runFfmpeg({"-i", clip, "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy",
                                       dir.filePath("copy_ffmpeg.avi")});

    if (QFileInfo(cut).isFile()) {
        std::vector<double> runs;
        for (int i = 0; i < 4; ++i) {
            const QString out = dir.filePath(QStringLiteral("repair%1.avi").arg(i));
            const double t = timeWork([&] { return repairClip(cut, out); });
            QFile::remove(out);
            if (i > 0) runs.push_back(t);  // the first run warms the page cache
        }
        std::sort(runs.begin(), runs.end());
        line["repair_s"] = runs[runs.size() / 2];
        line["repair_mb"] = double(QFileInfo(cut).size()) / 1e6;
    }
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return 0;
}
