// mask_bench CLIP [--box X,Y,W,H]
//
// Times the masks' work on CLIP (720p is what the goals are stated for) and
// prints one line of JSON:
//   kcf_x_realtime / csrt_x_realtime   the clip's length over the wall time
//                     of following one box (default: a quarter of the picture's
//                     width and height, in its middle, on the first frame)
//                     through the whole clip with KCF / CSRT
//   export_ratio      the burned export of the whole clip with the CSRT masks
//                     over the same export without masks
//   max_gui_stall_ms  the longest an event loop on the main thread (a 10 ms
//                     timer, as the window's) waited beyond its timer while
//                     KCF tracking ran on a worker thread
// Single runs (each takes seconds to minutes). Goals: KCF at least 2, CSRT at
// least 0.5 times real time; export_ratio at most 1.3; the loop never
// waiting more than 50 ms.

#include "export_work.h"
#include "mask_store.h"
#include "mask_tracker.h"

#include "engine_public.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace tolvin;

namespace {

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "mask_bench: %s\n", qPrintable(why));
    std::exit(1);
}

TrackResult timedTrack(const TrackRequest& request, double* wall)
{
    QElapsedTimer timer;
    timer.start();
    TrackResult result = trackMasks(request);
    *wall = seconds(timer);
    if (result.status != WorkResult::Status::Done) fail(QStringLiteral("tracking failed: %1").arg(result.error));
    return result;
}

double timedExport(const QString& clip, double duration, const QString& out, const QString& masks)
{
    ExportRequest request;
    request.clip = clip;
    request.from = 0;
    request.to = duration;
    request.burnTime = true;
    request.out = out;
    request.recordingStart = QStringLiteral("2024-01-01 00:00:00");
    request.masks = masks;
    QElapsedTimer timer;
    timer.start();
    const WorkResult result = exportStretch(request);
    if (!result.ok()) fail(QStringLiteral("export failed: %1").arg(result.error));
    return seconds(timer);
}

}  // namespace

int main(int argc, char** argv)
{
    engine::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) fail(QStringLiteral("usage: mask_bench CLIP [--box X,Y,W,H]"));
    const QString clip = args[0];
    QString error;
    const std::unique_ptr<engine::MediaSource> source = engine::MediaSource::open(clip, false, 20000, &error);
    if (!source) fail(error);
    const double duration = source->duration();
    engine::DecodedFrame first = source->takeFirstFrame();
    const int width = first.frame->width, height = first.frame->height;
    QRect box(width * 3 / 8, height * 3 / 8, width / 4, height / 4);
    const int at = args.indexOf(QStringLiteral("--box"));
    if (at > 0 && at + 1 < args.size()) {
        const QStringList v = args[at + 1].split(QLatin1Char(','));
        if (v.size() == 4) box = QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    }

    double kcfWall = 0, csrtWall = 0;
    timedTrack({clip, 0, {box}, TrackerKind::Kcf}, &kcfWall);
    const TrackResult csrt = timedTrack({clip, 0, {box}, TrackerKind::Csrt}, &csrtWall);

    QTemporaryDir dir;
    const QString masks = dir.filePath(QStringLiteral("masks.json"));
    if (!saveMasks(masks, csrt.masks, &error)) fail(error);
    const double plain = timedExport(clip, duration, dir.filePath(QStringLiteral("plain.mp4")), {});
    const double masked = timedExport(clip, duration, dir.filePath(QStringLiteral("masked.mp4")), masks);

    // The main thread's event loop while a worker tracks.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        trackMasks({clip, 0, {box}, TrackerKind::Kcf});
        done.store(true);
    });
    QElapsedTimer sinceTick;
    sinceTick.start();
    double maxStall = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxStall = std::max(maxStall, double(sinceTick.nsecsElapsed()) / 1e6 - 10);
        sinceTick.restart();
        if (done.load()) app.quit();
    });
    tick.start();
    app.exec();
    worker.join();

    const QJsonObject line{{"clip", clip},
                           {"duration_s", duration},
                           {"kcf_x_realtime", duration / kcfWall},
                           {"csrt_x_realtime", duration / csrtWall},
                           {"export_ratio", masked / plain},
                           {"max_gui_stall_ms", std::max(0.0, maxStall)}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    return 0;
}
