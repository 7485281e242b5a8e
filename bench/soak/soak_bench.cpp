// soak_bench [--minutes M] [--clip-seconds S] [--fps F] [--size WxH] [--capture-every N]
//
// Plays M minutes of clip time (default 60) through the real main window and
// the real FFmpeg video control, timed by a stepped clock so the run goes as
// fast as the machine decodes: load a row, play it to its end, the next row,
// and so on over a playlist of generated clips of S seconds (default 60;
// MJPEG and H.264 with sound, and an MJPEG copy cut short as by a power loss).
// Each clip gets a snapshot a third of the way in; every Nth clip (default 3)
// a thirty-frame capture half-way. The saved files are checked and removed
// after each clip so the disk does not fill.
//
// The run plays whole rounds of the playlist until M minutes are reached, so
// the warm-up (the first round) and the end stop on the same clip. Measured:
// resident memory at the start (before the window), after warm-up and at the
// end, its peak, and the growth between warm-up and end; open file
// descriptors and threads at the same points (warm-up and end with the same
// clip loaded) and after the window is gone. Progress goes
// to stderr; the figures go to stdout as one JSON line.
#include "capture.h"
#include "clip_loading.h"
#include "clip_scan.h"
#include "ffmpeg_movie_player.h"
#include "engine/core/memory_policy.h"
#include "main_window.h"
#include "picture_button.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace tolvin;

namespace {

constexpr int kWaitMs = 20000;  // bound on every wait for the decoder thread

struct Options {
    double minutes = 60;
    double clipSeconds = 60;
    int fps = 30;
    QSize size{640, 360};
    int captureEvery = 3;
};

// A number from /proc/self/status ("VmRSS", "Threads"); -1 when absent.
long long statusField(const char* name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

long long openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

struct Sample {
    long long rssKb = 0;
    long long fds = 0;
    long long threads = 0;
};

// Memory freed but still held by the allocator is given back first, so that
// the figure shows what the program keeps.
Sample sample()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return {statusField("VmRSS"), openDescriptors(), statusField("Threads")};
}

bool runFfmpeg(const QStringList& args)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool makeClips(const QString& folder, const Options& o)
{
    const QString size = QStringLiteral("%1x%2").arg(o.size.width()).arg(o.size.height());
    const QString secs = QString::number(o.clipSeconds);
    const QStringList source{
        "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(o.fps).arg(secs),
        "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1").arg(secs)};
    const QStringList sound{"-c:a", "pcm_s16le", "-ac", "1"};
    const QString mjpeg = folder + QStringLiteral("/00000001.AVI");
    if (!runFfmpeg(source + QStringList{"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p"} + sound +
                   QStringList{mjpeg}))
        return false;
    if (!runFfmpeg(source +
                   QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", QString::number(o.fps),
                               "-pix_fmt", "yuv420p"} +
                   sound + QStringList{folder + QStringLiteral("/00000002.AVI")}))
        return false;
    // A recording cut by a power loss: the first 90 % of the MJPEG clip.
    QFile whole(mjpeg);
    QFile cut(folder + QStringLiteral("/00000003.AVI"));
    if (!whole.open(QIODevice::ReadOnly) || !cut.open(QIODevice::WriteOnly)) return false;
    return cut.write(whole.read(whole.size() * 9 / 10)) > 0;
}

int countFiles(const QString& folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++n;
    return n;
}

class Soak {
public:
    Soak(const Options& options, const QString& root) : m_o(options), m_root(root) {}

    int run();

private:
    Environment environment();
    bool playClip(int index);
    bool step(double clipSeconds);

    Options m_o;
    QString m_root;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer* m_player = nullptr;
    std::unique_ptr<MainWindow> m_window;
    int m_messages = 0;
    int m_reports = 0;
    int m_ends = 0;
    int m_stalls = 0;
    int m_snapshots = 0;
    int m_captures = 0;
    int m_savedFrames = 0;
    double m_played = 0;  // seconds of clip time
};

Environment Soak::environment()
{
    Environment env;
    env.programDir = m_root + QStringLiteral("/program");
    env.configDir = m_root + QStringLiteral("/config");
    env.homeDir = m_root + QStringLiteral("/home");
    env.workingDir = m_root + QStringLiteral("/clips");
    env.showMessage = [this](const Message& m) {
        ++m_messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    };
    env.quit = [] {};
    return env;
}

// Steps the clock by `clipSeconds` of clip time in frame steps, presenting
// what is due and letting window events run after each.
bool Soak::step(double clipSeconds)
{
    const double frame = 1.0 / m_o.fps;
    const int endsBefore = m_ends;
    for (double t = 0; t < clipSeconds && m_ends == endsBefore; t += frame) {
        m_clock->advance(frame / m_player->Rate());
        if (!m_player->presentDueFrames(kWaitMs)) ++m_stalls;
        QCoreApplication::processEvents();
    }
    return m_ends > endsBefore;
}

// Loads playlist row index % rows, plays it to its end with a snapshot and
// maybe a capture, checks and removes what was saved.
bool Soak::playClip(int index)
{
    MainContext& ctx = m_window->context();
    QTreeWidget* list = ctx.view.List3;
    const int row = index % list->topLevelItemCount();
    if (index % 2 == 1) ctx.view.BTN_STOP->click();  // sometimes stopped first, sometimes straight from the end
    list->setCurrentItem(list->topLevelItem(row));
    List3Click(ctx);
    if (!m_player->presentDueFrames(kWaitMs)) ++m_stalls;
    const double length = m_player->Duration();
    if (!(length > 0)) {
        std::fprintf(stderr, "row %d did not load: %s\n", row, qPrintable(m_player->lastError()));
        return false;
    }
    ctx.view.BTN_PLAY->click();

    const QString shots = ctx.state.shared.save_root + QStringLiteral("/TOLVIN/CAPTURE");
    const QString bursts = ctx.state.shared.save_root + QStringLiteral("/TOLVIN/CAPTURE_30");
    const int shotsBefore = countFiles(shots);
    const int framesBefore = countFiles(bursts);
    double at = 0;
    bool ended = step(length / 3);
    at += length / 3;
    if (!ended) {
        ctx.view.btn_shot[index % 2]->click();
        ++m_snapshots;
    }
    const bool capture = index % m_o.captureEvery == 0;
    if (!ended && capture) {
        ended = step(length / 2 - at);
        at = length / 2;
        if (!ended) {
            ctx.view.btn_save[0]->click();
            ++m_captures;
        }
    }
    if (!ended) ended = step(length * 2);  // the rest and some spare: the end comes long before
    if (!ended) {
        std::fprintf(stderr, "row %d: no end of clip\n", row);
        return false;
    }
    m_played += length;

    waitForSavedFrames(ctx, 10000);  // the writer thread's files, counted below
    const int shotsNow = countFiles(shots) - shotsBefore;
    const int framesNow = countFiles(bursts) - framesBefore;
    m_savedFrames += framesNow;
    if (shotsNow != 1 || framesNow != (capture ? 30 : 0)) {
        std::fprintf(stderr, "row %d: %d snapshots and %d capture frames saved\n", row, shotsNow, framesNow);
        return false;
    }
    for (const QString& folder : {shots, bursts}) {
        QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString path = dir.filePath(name);
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    return true;
}

int Soak::run()
{
    const QString clips = m_root + QStringLiteral("/clips");
    for (const char* sub : {"program", "config", "home", "clips"}) QDir(m_root).mkpath(QString::fromLatin1(sub));
    std::fprintf(stderr, "making clips (%gs, %dx%d, %d fps)...\n", m_o.clipSeconds, m_o.size.width(), m_o.size.height(),
                 m_o.fps);
    if (!makeClips(clips, m_o)) return 1;

    const Sample start = sample();
    QElapsedTimer wall;
    wall.start();
    m_player = new FfmpegMoviePlayer(nullptr, m_clock);
    m_window = std::make_unique<MainWindow>(environment(), m_player);
    QObject::connect(m_player, &MoviePlayer::PositionChanged, m_window.get(), [this] { ++m_reports; });
    QObject::connect(m_player, &MoviePlayer::PlaybackEnded, m_window.get(), [this] { ++m_ends; });
    m_window->show();
    QCoreApplication::processEvents();
    MainContext& ctx = m_window->context();
    ScanClips(ctx, QDir::toNativeSeparators(clips), QDir(clips).entryList(QDir::Files, QDir::Name));

    const double target = m_o.minutes * 60;
    const int rows = ctx.view.List3->topLevelItemCount();
    const int warmUpClips = rows;
    Sample warm;
    long long peakRss = 0;
    int played = 0;
    bool ok = true;
    while (ok && (m_played < target || played % rows != 0)) {
        ok = playClip(played);
        ++played;
        const Sample now = sample();
        peakRss = std::max(peakRss, now.rssKb);
        if (played == warmUpClips) warm = now;
        std::fprintf(stderr, "%4d clips  %7.0f s of clip time  rss %lld kB  fds %lld  threads %lld  %.0f s wall\n",
                     played, m_played, now.rssKb, now.fds, now.threads, wall.elapsed() / 1000.0);
    }
    const Sample end = sample();
    const double wallSeconds = wall.elapsed() / 1000.0;
    m_window.reset();
    QCoreApplication::processEvents();
    const Sample closed = sample();

    QJsonObject o;
    o["ok"] = ok && m_stalls == 0 && m_messages == 0 && played > warmUpClips;
    o["clip_seconds_played"] = m_played;
    o["clips_played"] = played;
    o["clip_seconds"] = m_o.clipSeconds;
    o["fps"] = m_o.fps;
    o["size"] = QStringLiteral("%1x%2").arg(m_o.size.width()).arg(m_o.size.height());
    o["position_reports"] = m_reports;
    o["ends"] = m_ends;
    o["snapshots"] = m_snapshots;
    o["captures"] = m_captures;
    o["capture_frames_saved"] = m_savedFrames;
    o["messages"] = m_messages;
    o["stalled_waits"] = m_stalls;
    o["wall_seconds"] = wallSeconds;
    o["clip_seconds_per_wall_second"] = m_played / wallSeconds;
    o["rss_kb_start"] = start.rssKb;
    o["rss_kb_warm"] = warm.rssKb;
    o["rss_kb_end"] = end.rssKb;
    o["rss_kb_peak"] = peakRss;
    o["rss_kb_growth_after_warmup"] = end.rssKb - warm.rssKb;
    o["rss_kb_after_close"] = closed.rssKb;
    o["fds_start"] = start.fds;
    o["fds_warm"] = warm.fds;
    o["fds_end"] = end.fds;
    o["fds_after_close"] = closed.fds;
    o["threads_start"] = start.threads;
    o["threads_warm"] = warm.threads;
    o["threads_end"] = end.threads;
    o["threads_after_close"] = closed.threads;
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    return o["ok"].toBool() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the player runs
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak: clip time through the main window on a stepped clock"));
    parser.addHelpOption();
    const QCommandLineOption minutes("minutes", "Minutes of clip time to play (60).", "M", "60");
    const QCommandLineOption clipSeconds("clip-seconds", "Length of each generated clip (60).", "S", "60");
    const QCommandLineOption fps("fps", "Frame rate of the clips (30).", "F", "30");
    const QCommandLineOption size("size", "Picture size of the clips (640x360).", "WxH", "640x360");
    const QCommandLineOption every("capture-every", "A thirty-frame capture on every Nth clip (3).", "N", "3");
    parser.addOptions({minutes, clipSeconds, fps, size, every});
    parser.process(app);

    Options o;
    o.minutes = parser.value(minutes).toDouble();
    o.clipSeconds = parser.value(clipSeconds).toDouble();
    o.fps = parser.value(fps).toInt();
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    o.size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    o.captureEvery = std::max(1, parser.value(every).toInt());
    if (!(o.minutes > 0) || !(o.clipSeconds >= 2) || o.fps <= 0 || o.size.isEmpty()) {
        std::fprintf(stderr, "bad options\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    return Soak(o, dir.path()).run();
}
