// camera_bench PATH...
//
// PATH: a clip with several video streams, or the main camera's file of a
// pair (00000001F.AVI beside 00000001R.AVI, also 00000001_F / A beside B, C)
// or of a camera folder (FRONT/00000001.AVI beside REAR/00000001.AVI, also
// Front/Back/Interior, A/B/C). Each PATH runs in a child process of its own
// and prints one line of JSON:
//   clip, cameras      the path and the number of cameras played (main included)
//   max_skew_ms        the largest difference in recording time between the
//                      main camera's shown frame and another camera's (its
//                      frame's time plus its offset), over every camera showing
//                      a picture, sampled after each frame shown while playing
//                      --seconds (60) at X1 on the program's own clock (the
//                      sound device's, else the wall clock) with a trip on into
//                      the clip numbered next when the folder holds one, after
//                      each of 100 random seeks and of 30 frame steps each way.
//                      Between cameras of different frame rates up to one
//                      frame of the slower one is in the nature of it.
//   max_skew_seek_ms   the same after the seeks and steps alone
//   dropped_frames     frames passed over unseen while playing, all cameras
//   cpu_ratio          CPU seconds of playing the set (side by side, or a row
//                      of three, in a 1280x720 window) for --cpu-seconds (20)
//                      against the sum of each camera played alone as long: the
//                      main one by the player without its other cameras; another
//                      by the player when it is a file of its own, else (a
//                      stream of the main file) by the engine's camera class on
//                      the wall clock, as the player drives it
//   peak_rss_mib       peak memory while playing the set
//   peak_rss_alone_mib peak memory while playing the main camera alone
//   open_ratio         a load until every camera shows its first picture,
//                      against a load of the main camera alone (medians of 5)
// The offset of a camera in a file of its own is the difference of the
// recording starts (file time less length, as the playlist's time).
#include "engine_bench_support.h"

#include "camera_feed.h"
#include "clip_probe.h"
#include "engine/cameras/camera_set.h"
#include "engine/clock/audio_clock.h"
#include "engine/core/memory_policy.h"
#include "ffmpeg_movie_player.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace tolvin {
namespace {

constexpr int kWaitMs = 20000;

// Recording start: the file's time less the clip's length (seconds since the epoch).
double recordingStart(const QString& path)
{
    const double length = probeClipLength(path);
    return QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0 - length;
}

// The main camera's partners in files of their own (letter-named or in sibling folders).
CameraFeeds partnerFeeds(const QString& path)
{
    const QFileInfo info(path);
    QStringList candidates;
    QList<QChar> letters;
    static const QRegularExpression lettered(QStringLiteral("^(.*\\d_?)([FA])(\\.avi)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = lettered.match(info.fileName());
    if (match.hasMatch()) {
        const bool front = match.captured(2).toUpper() == QLatin1String("F");
        const QString others = front ? QStringLiteral("RI") : QStringLiteral("BC");
        for (QChar letter : others) {
            const bool lower = match.captured(2).at(0).isLower();
            candidates << info.dir().filePath(match.captured(1) + (lower ? letter.toLower() : letter) +
                                              match.captured(3));
            letters << letter;
        }
    } else {
        const QString folder = info.dir().dirName();
        const QList<QPair<QString, QStringList>> sets = {
            {QStringLiteral("FRONT"), {QStringLiteral("REAR"), QStringLiteral("INSIDE")}},
            {QStringLiteral("Front"), {QStringLiteral("Back"), QStringLiteral("Interior")}},
            {QStringLiteral("A"), {QStringLiteral("B"), QStringLiteral("C")}},
        };
        for (const auto& set : sets) {
            if (folder != set.first) continue;
            QDir parent = info.dir();
            parent.cdUp();
            for (const QString& sibling : set.second) {
                candidates << parent.filePath(sibling + QLatin1Char('/') + info.fileName());
                letters << QChar(sibling.at(0)).toUpper();
            }
        }
    }
    CameraFeeds feeds;
    const double start = recordingStart(path);
    for (int i = 0; i < candidates.size(); ++i) {
        if (!QFileInfo(candidates[i]).isFile()) continue;
        const double offset = std::round((recordingStart(candidates[i]) - start) * 100) / 100;
        feeds << CameraFeed{letters[i], candidates[i], -1, offset};
    }
    return feeds;
}

// The clip numbered after `path` in its folder (00000001… → 00000002…), or empty.
QString nextNumbered(const QString& path)
{
    const QFileInfo info(path);
    static const QRegularExpression digits(QStringLiteral("^(\\d+)(.*)$"));
    const QRegularExpressionMatch match = digits.match(info.fileName());
    if (!match.hasMatch()) return {};
    const QString number =
        QString::number(match.captured(1).toLongLong() + 1).rightJustified(match.captured(1).size(), QLatin1Char('0'));
    const QString next = info.dir().filePath(number + match.captured(2));
    return QFileInfo(next).isFile() ? next : QString();
}

// Processes events until `done` or `ms` ran out.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

struct Player {
    FfmpegMoviePlayer widget;
    Player()
    {
        widget.resize(1280, 720);
        widget.show();
    }
    // Loads `path` with `feeds` (null: the clip's own streams); true once every camera shows a picture.
    bool load(const QString& path, const CameraFeeds* feeds)
    {
        widget.setFileName(path);
        if (widget.Duration() <= 0) return false;
        if (feeds) widget.setCameras(*feeds);
        // The set side by side (three in a row), each camera drawn in its cell.
        CameraView view;
        view.mode = widget.CameraCount() >= 3 ? CameraView::Mode::Row : CameraView::Mode::SideBySide;
        widget.setCameraView(view);
        return spinUntil(
            [&] {
                // Each camera open and showing its picture (one that starts
                // later shows none yet; one that failed never will).
                const engine::CameraSet* cameras = widget.cameraSet();
                for (int i = 0; cameras && i < cameras->size(); ++i) {
                    const engine::CameraStream& camera = cameras->at(i);
                    if (camera.failed()) continue;
                    if (!camera.opened() || (!camera.shown().frame && camera.feed().offsetSeconds <= 0)) return false;
                }
                return true;
            },
            kWaitMs);
    }
    // The largest skew in ms between the main camera's frame and the others' now.
    double skewMs()
    {
        double worst = 0;
        const engine::CameraSet* cameras = widget.cameraSet();
        const double main = widget.CurrentPosition();
        for (int i = 0; cameras && i < cameras->size(); ++i) {
            const engine::QueuedFrame& shown = cameras->at(i).shown();
            if (!shown.frame) continue;
            worst = std::max(worst, std::abs(main - (shown.time + cameras->at(i).feed().offsetSeconds)) * 1000);
        }
        return worst;
    }
    int cameraDrops() const
    {
        int drops = 0;
        const engine::CameraSet* cameras = widget.cameraSet();
        for (int i = 0; cameras && i < cameras->size(); ++i) drops += cameras->at(i).droppedFrames();
        return drops;
    }
};

// CPU seconds playing `player` for `seconds` of wall time from its start.
double playCpu(FfmpegMoviePlayer& player, double seconds)
{
    player.Play();
    spinFor(300);  // the start, not measured
    const double before = bench::cpuSeconds();
    spinFor(int(seconds * 1000));
    const double used = bench::cpuSeconds() - before;
    player.Stop();
    return used;
}

// CPU seconds the engine's camera class takes to play `feed` alone for `seconds`, on the wall clock.
double playCameraAloneCpu(const CameraFeed& feed, double seconds)
{
    engine::CameraSet set({feed}, 0.0, [] {});
    set.setPictureArea(0, QSize(640, 720), false);  // its cell side by side
    set.waitUntilIdle(kWaitMs);
    QElapsedTimer clock;
    clock.start();
    double before = -1;
    bool changed = false;
    while (clock.elapsed() < (seconds + 0.3) * 1000) {
        const double now = clock.nsecsElapsed() * 1e-9;
        if (before < 0 && now > 0.3) before = bench::cpuSeconds();
        set.setPresentationClock(now, engine::monotonicSeconds(), 1.0);
        set.present(now, true, 0, &changed);
        QThread::msleep(5);
    }
    return bench::cpuSeconds() - before;
}

QJsonObject measure(const QString& path, double seconds, double cpuSeconds)
{
    QJsonObject out{{"clip", path}};
    const CameraFeeds partners = partnerFeeds(path);
    const CameraFeeds* feeds = partners.isEmpty() ? nullptr : &partners;

    // Peak memory and CPU of the main camera alone, then of the set.
    double aloneCpu = 0;
    {
        Player alone;
        const CameraFeeds none;
        if (!alone.load(path, &none)) return QJsonObject{{"clip", path}, {"error", alone.widget.lastError()}};
        bench::resetPeakMemory();
        aloneCpu = playCpu(alone.widget, cpuSeconds);
        out["peak_rss_alone_mib"] = bench::peakMemoryMiB();
    }
    Player set;
    if (!set.load(path, feeds))
        return QJsonObject{{"clip", path}, {"error", QStringLiteral("a camera showed no picture")}};
    const CameraFeeds cameras = set.widget.Cameras();
    out["cameras"] = 1 + int(cameras.size());
    bench::resetPeakMemory();
    const double setCpu = playCpu(set.widget, cpuSeconds);
    out["peak_rss_mib"] = bench::peakMemoryMiB();
    for (const CameraFeed& camera : cameras) {
        if (camera.streamIndex < 0) {
            Player other;
            const CameraFeeds none;
            if (other.load(camera.path, &none)) aloneCpu += playCpu(other.widget, cpuSeconds);
        } else {
            aloneCpu += playCameraAloneCpu(camera, cpuSeconds);
        }
    }
    out["cpu_ratio"] = aloneCpu > 0 ? setCpu / aloneCpu : 0.0;

    // Skew and drops: playing (and on into the next clip), seeks, steps.
    double skew = 0;
    int mainDrops = 0;
    double last = -1, period = 0;
    set.widget.SetPosition(0);
    set.widget.presentDueFrames(kWaitMs);
    const QString next = nextNumbered(path);
    if (!next.isEmpty()) {
        set.widget.setNextFileName(next);
        if (!partners.isEmpty()) set.widget.setNextCameras(partnerFeeds(next));
    }
    auto sample = [&] { QTimer::singleShot(0, &set.widget, [&] { skew = std::max(skew, set.skewMs()); }); };
    QObject::connect(&set.widget, &MoviePlayer::PositionChanged, &set.widget, [&](double position) {
        if (last >= 0 && position > last) {
            const double step = position - last;
            if (period <= 0 || step < period) period = step;
            if (period > 0) mainDrops += std::max(0, int(std::lround(step / period)) - 1);
        }
        last = position;
        sample();
    });
    QObject::connect(&set.widget, &MoviePlayer::ClipAdvanced, &set.widget, [&] { last = -1; });
    const int dropsBefore = set.cameraDrops();
    set.widget.Play();
    spinFor(int(seconds * 1000));
    set.widget.Pause();
    spinFor(100);
    out["dropped_frames"] = mainDrops + set.cameraDrops() - dropsBefore;
    last = -1;
    double seekSkew = 0;
    QRandomGenerator random(35);
    for (int i = 0; i < 100; ++i) {
        set.widget.SetPosition(random.generateDouble() * set.widget.Duration());
        set.widget.presentDueFrames(kWaitMs);
        seekSkew = std::max(seekSkew, set.skewMs());
    }
    for (int direction : {1, -1}) {
        for (int i = 0; i < 30; ++i) {
            set.widget.StepFrames(direction);
            set.widget.presentDueFrames(kWaitMs);
            seekSkew = std::max(seekSkew, set.skewMs());
        }
    }
    out["max_skew_ms"] = std::round(std::max(skew, seekSkew) * 10) / 10;
    out["max_skew_seek_ms"] = std::round(seekSkew * 10) / 10;

    // Opening: every camera's first picture against the main camera's alone.
    bench::Samples setOpen, aloneOpen;
    for (int i = 0; i < 5; ++i) {
        {
            Player alone;
            const CameraFeeds none;
            aloneOpen.add(bench::timeMs([&] { alone.load(path, &none); }));
        }
        {
            Player again;
            setOpen.add(bench::timeMs([&] { again.load(path, feeds); }));
        }
    }
    out["open_ratio"] = std::round(setOpen.median() / aloneOpen.median() * 100) / 100;
    return out;
}

}  // namespace
}  // namespace tolvin

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double seconds = 60, cpuSeconds = 20;
    QStringList paths;
    bool child = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--cpu-seconds") && i + 1 < args.size())
            cpuSeconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--child"))
            child = true;
        else
            paths << args[i];
    }
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: camera_bench [--seconds S] [--cpu-seconds S] PATH...\n");
        return 2;
    }
    if (child) {
        const QJsonObject out = tolvin::measure(paths.first(), seconds, cpuSeconds);
        std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
        return out.contains("error") ? 1 : 0;
    }
    int failed = 0;
    for (const QString& path : paths) {
        // A process per clip: its peak memory is that clip's.
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(app.applicationFilePath(), {"--child", "--seconds", QString::number(seconds), "--cpu-seconds",
                                                  QString::number(cpuSeconds), path});
        process.waitForFinished(-1);
        std::fputs(process.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
        if (process.exitCode() != 0) ++failed;
    }
    return failed ? 1 : 0;
}
