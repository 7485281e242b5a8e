// export_bench [--copy-only] CLIP [CUT_CLIP]
//
// Times the export library beside the ffmpeg command doing the same work in
// the same run, and prints one line of JSON:
//   burn_s / burn_ffmpeg_s   the whole CLIP as "加上時間" (drawtext + libx264
//                            veryfast + AAC in MP4) vs `ffmpeg -vf drawtext=…
//                            -c:v libx264 -preset veryfast -pix_fmt yuv420p
//                            -c:a aac`
//   copy_s / copy_ffmpeg_s   the whole CLIP as "原始畫質" into AVI vs
//                            `ffmpeg -c copy`
//   copy10_s                 10 s of CLIP (from 20 s, or from its start when
//                            shorter) as "原始畫質" into AVI, its digest file
//                            and both digests included
//   copy10_floor_s           the same work by commands, one after another:
//                            `ffmpeg -ss 20 -i CLIP -t 10 -c copy` (copy10_ffmpeg_s)
//                            + `openssl dgst -sha256 CLIP OUT` (copy10_dgst_s);
//                            copy10_ratio = copy10_s / copy10_floor_s
//   repair_s                 a repaired copy of CUT_CLIP (default: 00000003.AVI
//                            beside CLIP, as bench/make_bench_clips.sh makes it)
// --copy-only measures copy10 alone. Burn and whole copy are single runs
// (each takes seconds to minutes); copy10 and its commands are medians of
// five runs taken in turn after one of each that warms the page cache; the
// repair is the median of three runs after one that warms the page cache.
// Goals: burn and copy at most 1.2 times the command, copy10 at most 1.2
// times its floor, repair of 100 MB under 1 s.

#include "export_work.h"

#include "engine/source/media_source.h"
#include "engine/core/memory_policy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvin;

namespace {

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

double runCommand(const QString& program, const QStringList& args)
{
    QProcess command;
    QElapsedTimer timer;
    timer.start();
    command.start(program, args);
    if (!command.waitForFinished(-1) || command.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), command.readAllStandardError().constData());
        return -1;
    }
    return seconds(timer);
}

double runFfmpeg(const QStringList& args)
{
    return runCommand(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

// 10 s of `clip` copied by the library (with its digests) and by the
// commands; adds the figures to `line`.
void measureCopy10(const QString& clip, double length, const QTemporaryDir& dir, QJsonObject& line)
{
    const double from = length >= 30 ? 20 : 0;
    const double span = std::min(10.0, length - from);
    std::vector<double> ours, ffmpeg, dgst, floor;
    for (int run = 0; run < 6; ++run) {
        const QString out = dir.filePath(QStringLiteral("copy10_%1.avi").arg(run));
        const ExportRequest request{clip, from, from + span, false, out, QStringLiteral("2024-05-01 12:00:00")};
        const double t = timeWork([&] { return exportStretch(request); });
        const QString floorOut = dir.filePath(QStringLiteral("copy10_ffmpeg_%1.avi").arg(run));
        const double f = runFfmpeg({"-ss", QString::number(from), "-i", clip, "-t", QString::number(span), "-map",
                                    "0:v:0", "-map", "0:a:0?", "-c", "copy", floorOut});
        const double d = runCommand(QStringLiteral("openssl"), {"dgst", "-sha256", clip, floorOut});
        for (const QString& written : {out, out + ".sha256", floorOut}) QFile::remove(written);
        if (t < 0 || f < 0 || d < 0) return;
        if (run == 0) continue;  // warms the page cache
        ours.push_back(t);
        ffmpeg.push_back(f);
        dgst.push_back(d);
        floor.push_back(f + d);
    }
    line["copy10_s"] = median(ours);
    line["copy10_ffmpeg_s"] = median(ffmpeg);
    line["copy10_dgst_s"] = median(dgst);
    line["copy10_floor_s"] = median(floor);
    line["copy10_ratio"] = median(ours) / median(floor);
    line["copy10_runs_s"] = QJsonArray::fromVariantList(QVariantList(ours.begin(), ours.end()));
    line["copy10_floor_runs_s"] = QJsonArray::fromVariantList(QVariantList(floor.begin(), floor.end()));
    line["clip_mb"] = double(QFileInfo(clip).size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the program runs
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool copyOnly = args.removeAll(QStringLiteral("--copy-only")) > 0;
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: export_bench [--copy-only] CLIP [CUT_CLIP]\n");
        return 2;
    }
    const QString clip = QFileInfo(args[0]).absoluteFilePath();
    const QString cut = args.size() > 1 ? QFileInfo(args[1]).absoluteFilePath()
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
    if (copyOnly) {
        measureCopy10(clip, length, dir, line);
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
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
    line["copy_ffmpeg_s"] =
        runFfmpeg({"-i", clip, "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", dir.filePath("copy_ffmpeg.avi")});

    measureCopy10(clip, length, dir, line);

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
