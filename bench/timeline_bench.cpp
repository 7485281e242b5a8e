// timeline_bench FOLDER: the timeline window and the thumbnails on a folder of
// clips (bench/make_timeline_folder.sh makes one), beside ffmpegthumbnailer
// on the same clips in the same run. Prints one JSON line:
//
//   clips               clips listed
//   ruler_ms            from the end of the folder's scan to the first paint
//                       of the ruler with every clip's length in (the timeline
//                       window open, through the real main window); also
//                       ruler_first_paint_ms, the first paint after the scan
//   thumbs_cold_s       every clip's thumbnail from a cold thumbnail cache, one
//                       after another on one thread (open, reduced decode,
//                       both PNG sizes written)
//   thumb_ms_p50/p95    per clip, as above (wall time); also per codec and for
//                       cut clips, and thumb_cpu_ms_p50/p95, the thread's CPU
//                       time (what the machine's load does not stretch)
//   facts_ms_p50/p95    a clip's length alone (open, headers, index), as the
//                       ruler needs it; facts_cpu_ms_p50 its CPU time
//   thumbnailer_ms_p50  `ffmpegthumbnailer -s 256` per clip (a process each);
//                       tolvin_cli_ms_p50 is what the package's thumbnailer
//                       entry runs (its Exec line, with the program built
//                       beside tolvin) the same way
//   hover_ms_p95        a hover preview from the strip cache on disk (a new
//                       service: nothing in memory): the strip's nearest
//                       picture, shown at once, answered without opening the
//                       clip (hover_ms_p50 its median); hover_memory_ms_p95
//                       from a strip held in memory; hover_exact_ms_p95 the
//                       picture of the very moment under the pointer (decoded
//                       from the clip, asked for with each hover after the
//                       strip's picture; the next hover waits for both);
//                       hover_cpu_ms_p50/p95 the same hovers from the disk
//                       on the bench's thread, its CPU time (what the load
//                       does not stretch), hover_direct_ms_p95 their wall
//                       time without the service's queues, hover_failures
//                       the hovers that gave no picture
//   strip_cold_ms_p95   a hover preview of a clip whose strip is not made yet
//   max_gui_stall_ms    the longest time the GUI thread did not answer a 2 ms
//                       timer while the ruler filled, the service made every
//                       thumbnail in the background and the hovers ran;
//                       idle_gui_stall_ms the same for 5 s with nothing to do
//                       first (what the machine's load alone costs)
//   load_start/end      the machine's load average (1 min) before and after
//
// Environment: TIMELINE_BENCH_PROCESS_EVERY=N runs the two thumbnailer
// processes on every N-th clip only (default 1: all). Runs on Qt's offscreen
// platform unless QT_QPA_PLATFORM says otherwise.

#include "clip_pictures.h"
#include "clip_rules.h"
#include "clip_scan.h"
#include "engine/av_util.h"
#include "engine/source/avi_scan.h"
#include "engine/core/memory_policy.h"
#include "environment.h"
#include "main_window.h"
#include "shared_caches.h"
#include "strip_assembly.h"
#include "thumbnail_rules.h"
#include "thumbnail_service.h"
#include "thumbnail_store.h"
#include "timeline_controller.h"
#include "timeline_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>

#include <time.h>

using namespace tolvin;

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const double at = p / 100.0 * double(values.size() - 1);
    const size_t lo = size_t(std::floor(at));
    const size_t hi = std::min(values.size() - 1, lo + 1);
    return values[lo] + (values[hi] - values[lo]) * (at - double(lo));
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The longest gap between two ticks of a 2 ms timer on the GUI thread, less
// the 2 ms: how long the thread did not answer.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) m_worst = std::max(m_worst, double(now - m_last) / 1e6 - 2.0);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = -1;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double worstMs() const { return std::max(0.0, m_worst); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_worst = 0;
};

// Lets events run until `done()` or `timeoutMs`; false on the timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.hasExpired(timeoutMs)) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

Environment surroundings(const QTemporaryDir& dir, const QString& cache)
{
    for (const char* sub : {"program", "config", "home", "work"}) QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    Environment env;
    env.programDir = dir.filePath(QStringLiteral("program"));
    env.configDir = dir.filePath(QStringLiteral("config"));
    env.homeDir = dir.filePath(QStringLiteral("home"));
    env.workingDir = dir.filePath(QStringLiteral("work"));
    env.cacheDir = cache;
    env.showMessage = [](const Message&) {};
    env.quit = [] {};
    return env;
}

enum class Kind { Mjpeg, H264, Other };

Kind kindOf(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return Kind::Other;
    Kind kind = Kind::Other;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVCodecID id = format->streams[video]->codecpar->codec_id;
        kind = id == AV_CODEC_ID_MJPEG ? Kind::Mjpeg : id == AV_CODEC_ID_H264 ? Kind::H264 : Kind::Other;
    }
    avformat_close_input(&format);
    return kind;
}

// The command of the thumbnailer entry's Exec line for `clip`, `out` and
// `size`: its program as built beside tolvin (else as found on PATH).
QStringList entryCommand(const QString& clip, const QString& out, const QString& size)
{
    QFile entry(QStringLiteral(TOLVIN_THUMBNAILER_ENTRY));
    QString exec;
    if (entry.open(QIODevice::ReadOnly))
        for (const QByteArray& line : entry.readAll().split('\n'))
            if (line.startsWith("Exec=")) exec = QString::fromUtf8(line.mid(5)).trimmed();
    QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    const QString built = QFileInfo(QStringLiteral(TOLVIN_PROGRAM)).dir().filePath(words[0]);
    words[0] = QFileInfo(built).isExecutable() ? built : QStandardPaths::findExecutable(words[0]);
    for (QString& w : words) {
        if (w == QLatin1String("%i")) w = clip;
        if (w == QLatin1String("%o")) w = out;
        if (w == QLatin1String("%s")) w = size;
    }
    return words;
}

// Wall time of one run of `program` with `arguments`, ms; -1 when it failed.
double processMs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer t;
    t.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

// Quits waiting once the view has painted with every clip's length in.
class RulerPaints : public QObject {
public:
    RulerPaints(TimelineView* view, QElapsedTimer* sinceScan) : m_view(view), m_sinceScan(sinceScan)
    {
        view->installEventFilter(this);
    }
    double firstMs = -1;
    double completeMs = -1;
    bool armed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!armed || event->type() != QEvent::Paint) return false;
        const auto& clips = m_view->clips();
        const bool complete =
            !clips.empty() && std::all_of(clips.begin(), clips.end(), [](const TimelineClip& c) { return c.known; });
        // Measured once the paint has been done: the next turn of the loop.
        QTimer::singleShot(0, this, [this, complete] {
            const double ms = double(m_sinceScan->nsecsElapsed()) / 1e6;
            if (firstMs < 0) firstMs = ms;
            if (complete && completeMs < 0) completeMs = ms;
        });
        return false;
    }

private:
    TimelineView* m_view;
    QElapsedTimer* m_sinceScan;
};

}  // namespace

int main(int argc, char** argv)
{
    engine::keepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: timeline_bench FOLDER\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList clips;
    for (const QString& name : entries)
        if (isClipName(name) && clips.size() < kMaxClips) clips << QDir(folder).filePath(name);
    if (clips.isEmpty()) {
        std::fprintf(stderr, "no clips in %s\n", argv[1]);
        return 1;
    }
    const int processEvery = std::max(1, qEnvironmentVariableIntValue("TIMELINE_BENCH_PROCESS_EVERY"));
    const double loadStart = loadAverage();
    StallWatch stalls;

    // ---- the ruler, the service's background thumbnails, hovers: through the GUI ----
    QTemporaryDir home;
    const QString cache = home.filePath(QStringLiteral("cache"));
    double rulerMs = -1, rulerFirstMs = -1, serviceThumbsS = -1, idleStallMs = -1;
    double stallRuler = -1, stallThumbs = -1, stallHover = -1;  // per phase
    std::vector<double> stripCold, hoverMemory, hoverDisk, hoverExact, hoverCpuMs, hoverDirectMs;
    int hoverFailures = 0;
    {
        MainWindow window(surroundings(home, cache));
        window.show();
        waitFor([] { return false; }, 200);
        auto* timeline = window.findChild<TimelineController*>();
        auto* service = window.findChild<ThumbnailService*>();
        timeline->open();
        {
            StallWatch idle;
            idle.start();
            waitFor([] { return false; }, 5000);
            idle.stop();
            idleStallMs = idle.worstMs();
        }
        stalls.start();
        StallWatch phase;
        phase.start();
        QElapsedTimer sinceScan;
        RulerPaints paints(timeline->window()->view(), &sinceScan);
        ScanClips(window.context(), QDir::toNativeSeparators(folder), entries);
        sinceScan.start();
        paints.armed = true;
        waitFor([&paints] { return paints.completeMs >= 0; }, 120000);
        rulerMs = paints.completeMs;
        rulerFirstMs = paints.firstMs;
        stallRuler = phase.worstMs();
        phase.stop();
        StallWatch thumbsPhase;
        thumbsPhase.start();
        // The thumbnails the timeline asked for, made at low priority.
        QElapsedTimer all;
        all.start();
        waitFor([service] { return service->idle(); }, 600000);
        serviceThumbsS = double(all.nsecsElapsed()) / 1e9 + rulerMs / 1000.0;
        stallThumbs = thumbsPhase.worstMs();
        thumbsPhase.stop();
        StallWatch hoverPhase;
        hoverPhase.start();

        // Hovers: a strip not made yet, then the same strips held in memory.
        std::mt19937 random(27);
        QStringList sample;  // 40 clips at random, of every kind
        {
            std::vector<int> order(size_t(clips.size()));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i = 0; i < std::min<size_t>(40, order.size()); ++i) sample << clips[order[i]];
        }
        QString waitingFor;
        double answeredAt = -1, exactAt = -1;
        QElapsedTimer clock;
        clock.start();
        auto listen = [&](ThumbnailService* s) {
            QObject::connect(s, &ThumbnailService::stripPictureReady, &app,
                             [&](const QString& path, double, const QImage&, bool) {
                                 if (path == waitingFor) answeredAt = double(clock.nsecsElapsed()) / 1e6;
                             });
            QObject::connect(s, &ThumbnailService::exactPictureReady, &app,
                             [&](const QString& path, double, const QImage&, bool) {
                                 if (path == waitingFor) exactAt = double(clock.nsecsElapsed()) / 1e6;
                             });
        };
        listen(service);
        // As the timeline hovers: the strip's picture, then the exact one;
        // the next hover once both are in. The strip picture's time.
        double lastExactMs = -1;
        auto hover = [&](ThumbnailService* s, const QString& path, double second) {
            waitingFor = path;
            answeredAt = exactAt = -1;
            const double asked = double(clock.nsecsElapsed()) / 1e6;
            s->requestStripPicture(path, second);
            s->requestExactPicture(path, second);
            waitFor([&] { return answeredAt >= 0 && exactAt >= 0; }, 30000);
            lastExactMs = exactAt - asked;
            return answeredAt - asked;
        };
        auto lengthOf = [service](const QString& path) {
            const auto facts = service->knownFacts(path);
            return facts ? facts->seconds : 60.0;
        };
        for (const QString& path : sample) {
            std::uniform_real_distribution<double> at(0, lengthOf(path));
            stripCold.push_back(hover(service, path, at(random)));
        }
        waitFor([service] { return service->idle(); }, 600000);  // the strips complete and are kept
        for (const QString& path : sample) {
            std::uniform_real_distribution<double> at(0, lengthOf(path));
            hoverMemory.push_back(hover(service, path, at(random)));
        }
        // A new service: nothing in memory, the strips on disk.
        {
            ThumbnailService fresh(cache);
            listen(&fresh);
            for (const QString& path : sample) {
                std::uniform_real_distribution<double> at(0, lengthOf(path));
                hoverDisk.push_back(hover(&fresh, path, at(random)));
                hoverExact.push_back(lastExactMs);
            }
        }
        // The same hovers on this thread, straight through the strip's
        // assembly with new caches (nothing in memory, the strips on disk):
        // the CPU time a hover from the disk costs, which the machine's load
        // does not stretch, and its wall time without the service's queues.
        {
            SharedCaches direct(cache);
            for (const QString& path : sample) {
                std::uniform_real_distribution<double> at(0, lengthOf(path));
                const double second = at(random);
                QElapsedTimer t;
                t.start();
                const double cpu = threadCpuMs();
                const StripAnswer answer = stripPicture(direct, SharedCaches::NowSlot, path, second, -1);
                hoverCpuMs.push_back(threadCpuMs() - cpu);
                hoverDirectMs.push_back(double(t.nsecsElapsed()) / 1e6);
                if (answer.failed) ++hoverFailures;
            }
        }
        stalls.stop();
        stallHover = hoverPhase.worstMs();
        timeline->close();
    }

    // ---- every clip's length alone, as the ruler needs it ----
    std::vector<double> factsMs, factsCpuMs;
    for (const QString& path : clips) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        auto pictures = ClipPictures::open(path);
        factsCpuMs.push_back(threadCpuMs() - cpu);
        factsMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // ---- every clip's thumbnail from a cold cache, one thread ----
    QTemporaryDir coldCache;
    const ThumbnailStore store(coldCache.path());
    std::vector<double> thumbMs, thumbCpuMs, mjpegMs, h264Ms, cutMs;
    std::vector<Kind> kinds;
    int failed = 0;
    QElapsedTimer allThumbs;
    allThumbs.start();
    for (const QString& path : clips) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        const QFileInfo info(path);
        auto pictures = ClipPictures::open(path);
        const QImage picture =
            pictures ? pictures->picture(0, QSize(kLargeThumbnailSide, kLargeThumbnailSide)) : QImage();
        if (picture.isNull())
            ++failed;
        else
            store.store(path, info.lastModified().toSecsSinceEpoch(), info.size(), pictures->length(), picture);
        thumbMs.push_back(double(t.nsecsElapsed()) / 1e6);
        thumbCpuMs.push_back(threadCpuMs() - cpu);
    }
    const double thumbsColdS = double(allThumbs.nsecsElapsed()) / 1e9;
    for (int i = 0; i < clips.size(); ++i) {
        const Kind kind = kindOf(clips[i]);
        kinds.push_back(kind);
        if (!engine::readAviLayout(clips[i]).indexTrusted())
            cutMs.push_back(thumbMs[size_t(i)]);
        else if (kind == Kind::Mjpeg)
            mjpegMs.push_back(thumbMs[size_t(i)]);
        else if (kind == Kind::H264)
            h264Ms.push_back(thumbMs[size_t(i)]);
    }

    // ---- the same clips through ffmpegthumbnailer and the package's thumbnailer entry ----
    QTemporaryDir outDir;
    const QString out = outDir.filePath(QStringLiteral("out.png"));
    const QString thumbnailer = QStandardPaths::findExecutable(QStringLiteral("ffmpegthumbnailer"));
    std::vector<double> thumbnailerMs, cliMs, oursOnSame;
    for (int i = 0; i < clips.size(); i += processEvery) {
        if (!thumbnailer.isEmpty()) {
            const double ms = processMs(thumbnailer, {"-s", "256", "-i", clips[i], "-o", out});
            if (ms >= 0) thumbnailerMs.push_back(ms);
        }
        const QStringList command = entryCommand(clips[i], out, QStringLiteral("256"));
        const double ms = command.isEmpty() ? -1 : processMs(command.first(), command.mid(1));
        if (ms >= 0) cliMs.push_back(ms);
        oursOnSame.push_back(thumbMs[size_t(i)]);
    }

    const double thumbnailerP50 = percentile(thumbnailerMs, 50);
    std::printf(
        "{\"clips\": %lld, \"ruler_ms\": %.1f, \"ruler_first_paint_ms\": %.1f, \"thumbs_cold_s\": %.2f, "
        "\"thumb_ms_p50\": %.2f, \"thumb_ms_p95\": %.2f, \"mjpeg_thumb_ms_p95\": %.2f, \"h264_thumb_ms_p95\": %.2f, "
        "\"cut_thumb_ms_p95\": %.2f, \"thumb_cpu_ms_p50\": %.2f, \"thumb_cpu_ms_p95\": %.2f, \"thumb_failures\": %d, "
        "\"facts_ms_p50\": %.2f, \"facts_ms_p95\": %.2f, \"facts_cpu_ms_p50\": %.2f, \"thumbnailer_ms_p50\": %.1f, "
        "\"thumbnailer_clips\": %zu, "
        "\"speedup_vs_thumbnailer_p50\": %.1f, \"tolvin_cli_ms_p50\": %.1f, \"service_thumbs_s\": %.2f, "
        "\"hover_ms_p95\": %.2f, \"hover_ms_p50\": %.2f, \"hover_cpu_ms_p50\": %.2f, \"hover_cpu_ms_p95\": %.2f, "
        "\"hover_direct_ms_p95\": %.2f, \"hover_failures\": %d, \"hover_exact_ms_p95\": %.2f, \"hover_memory_ms_p95\": "
        "%.2f, "
        "\"strip_cold_ms_p95\": %.2f, \"strip_cold_ms_p50\": "
        "%.2f, "
        "\"max_gui_stall_ms\": %.1f, \"gui_stall_ruler_ms\": %.1f, \"gui_stall_thumbs_ms\": %.1f, "
        "\"gui_stall_hover_ms\": %.1f, \"idle_gui_stall_ms\": %.1f, \"load_start\": %.2f, \"load_end\": %.2f}\n",
        (long long)clips.size(), rulerMs, rulerFirstMs, thumbsColdS, percentile(thumbMs, 50), percentile(thumbMs, 95),
        percentile(mjpegMs, 95), percentile(h264Ms, 95), percentile(cutMs, 95), percentile(thumbCpuMs, 50),
        percentile(thumbCpuMs, 95), failed, percentile(factsMs, 50), percentile(factsMs, 95),
        percentile(factsCpuMs, 50), thumbnailerP50, thumbnailerMs.size(),
        thumbnailerP50 > 0 ? thumbnailerP50 / percentile(oursOnSame, 50) : -1.0, percentile(cliMs, 50), serviceThumbsS,
        percentile(hoverDisk, 95), percentile(hoverDisk, 50), percentile(hoverCpuMs, 50), percentile(hoverCpuMs, 95),
        percentile(hoverDirectMs, 95), hoverFailures, percentile(hoverExact, 95), percentile(hoverMemory, 95),
        percentile(stripCold, 95), percentile(stripCold, 50), stalls.worstMs(), stallRuler, stallThumbs, stallHover,
        idleStallMs, loadStart, loadAverage());
    return 0;
}
