// engine_bench CLIP...
//
// For each clip, prints one line of JSON comparing the video engine with the
// shortest plain FFmpeg code doing the same work in the same state (the
// "floor", engine_bench_floor.h):
//   open_ms       setFileName (open, length, first frame)   vs open + first decoded frame
//                 (on a cut AVI the floor walks its chunks for the index, as the engine does)
//   seek_ms       SetPosition to a frame between key frames  vs seek + decode to that frame
//   step_back_ms  one frame back from there (StepFrames(-1))  vs the same exact seek
//   snapshot_ms   SaveFrame of the shown frame               vs BMP write of the decoded frame
//   play_cpu_s_per_s  CPU seconds per clip second of 1x playback with sound
//                     vs decode + scale to the display size paced at 1x, the
//                     sound decoded, resampled and played on the same device
// Each figure is the median of its samples, with `_min` and `_max`; each
// `_ratio` is the median (and min, max) of engine / floor of samples taken
// side by side. Also: the length found, frames shown while playing, the time
// the length search alone takes (length_ms), what reading the clip's
// telemetry adds to the open (telemetry_ms, with the fixes and readings found),
// the page faults each open takes
// (open_faults, open_floor_faults: fresh memory is most of an open's cost on
// a virtual machine, and whether an open gets it depends on what the process
// freed before), peak memory while playing, one
// open with the clip's pages dropped from the page cache (open_cold_ms,
// open_cold_floor_ms), and on a cut AVI plain FFmpeg's seek without the
// walked index (seek_unindexed_floor_ms: what the walk buys, not a ratio),
// and the check of a cut AVI's last pictures as a repair runs it for every
// codec (tail_check_ms: what it would add to an open, engine/clip_tail.h;
// the player runs it after the open, on a thread of its own).
//
// The engine's playback figure includes painting its pictures into its
// (offscreen) window; the floor draws nothing.
//
// Like for like: in each pass the engine and the floor run one after the
// other, never together (the player, its decoder thread and its sound
// device are gone before the floor starts, and the floor's objects are gone
// before the engine starts); the order alternates between passes. The engine
// is timed only once its decoder thread has finished reading ahead. Each
// clip runs in a child process of its own, so peak memory is that clip's; a
// clip that cannot be opened gets an "error" instead of figures.

#include "engine_bench_floor.h"
#include "engine_bench_support.h"

#include "engine/source/clip_telemetry.h"
#include "ffmpeg_movie_player.h"

#include "engine/source/avi_index.h"
#include "engine/source/avi_scan.h"
#include "engine/source/clip_tail.h"
#include "engine/core/memory_policy.h"
#include "input_file.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

using namespace tolvin;
using namespace tolvin::bench;

namespace {

constexpr int kPasses = 7;
constexpr int kTargets = 5;  // seeks (each with a snapshot) per pass
constexpr QSize kDisplay(960, 540);
constexpr double kPlaySeconds = 10.0;
constexpr int kIdleWaitMs = 10000;  // the decoder thread reads ahead in far less

struct Figures {
    Samples open, openFaults, seek, snapshot, play, length, seekUnindexed, stepBack, telemetry, tailCheck;
};

// On a cut AVI: the check of its last pictures as a repair runs it, for every
// codec (engine/clip_tail.h); the player runs it only where pictures stand
// alone, after the open, on a thread of its own. Nothing when the clip is no
// cut AVI.
std::function<void()> tailCheck(const QString& path)
{
    auto file = std::make_shared<InputFile>(path);
    AVFormatContext* raw = nullptr;
    if (!file->isOpen() ||
        avformat_open_input(&raw, QFile::encodeName(file->reopenPath()).constData(), nullptr, nullptr) < 0)
        return {};
    std::shared_ptr<AVFormatContext> format(raw, [](AVFormatContext* f) { avformat_close_input(&f); });
    avformat_find_stream_info(raw, nullptr);
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const engine::AviLayout layout = engine::readAviLayout(path);
    if (video < 0 || !layout.isAvi || layout.indexTrusted()) return {};
    const AVCodecParameters* codec = raw->streams[video]->codecpar;
    auto chunks = std::make_shared<std::vector<engine::AviChunk>>(
        engine::walkAviChunks(path, layout, video, engine::keyFrameRule(codec->codec_id)).chunks.at(size_t(video)));
    return [file, format, chunks, codec] { engine::decodablePictures(*file, *chunks, codec); };
}

struct Clip {
    QString path;
    double duration = 0;
    bool cut = false;  // an AVI whose index cannot be trusted
    std::vector<double> targets;
};

// Half a second after whole seconds: between the key frames of a
// one-second group of pictures.
std::vector<double> seekTargets(double duration)
{
    std::vector<double> targets;
    for (int i = 0; i < kTargets; ++i) {
        const double t = std::floor(duration * (i + 0.5) / kTargets) + 0.5;
        targets.push_back(t < duration ? t : duration / 2);
    }
    return targets;
}

// A player as the program has one: the audio device is opened by the first
// load, so a load of a missing file does that first (the floor opens no
// device to open a clip either).
class Engine {
public:
    Engine() : m_player(std::make_unique<FfmpegMoviePlayer>())
    {
        m_player->resize(kDisplay);
        m_player->SetDisplaySize(qint16(kDisplay.width()), qint16(kDisplay.height()));
        m_player->show();
        m_player->setFileName(QDir::temp().filePath(QStringLiteral("engine_bench_no_such_clip.avi")));
        QCoreApplication::processEvents();
    }
    // The player gone, its threads joined and its sound device closed.
    ~Engine()
    {
        m_player.reset();
        QCoreApplication::processEvents();
    }
    FfmpegMoviePlayer& player() { return *m_player; }
    bool settle() { return m_player->waitForDecoderIdle(kIdleWaitMs); }

private:
    std::unique_ptr<FfmpegMoviePlayer> m_player;
};

// 1x playback from the shown frame on the real clock for `seconds` of clip
// time. CPU from Play until the decoder thread has read ahead again after
// Pause: as many frames decoded as shown. Returns CPU seconds per clip second.
double enginePlay(FfmpegMoviePlayer& player, double seconds, QJsonObject* details)
{
    const double start = player.CurrentPosition();
    double last = start;
    int frames = 0;
    QEventLoop loop;
    auto c1 = QObject::connect(&player, &MoviePlayer::PositionChanged, [&](double p, const QString&) {
        ++frames;
        last = p;
        if (p - start >= seconds) loop.quit();
    });
    auto c2 = QObject::connect(&player, &MoviePlayer::PlaybackEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(int(seconds * 1000) + 5000, &loop, &QEventLoop::quit);
    if (details) {
        (*details)["rss_before_play_mib"] = peakMemoryMiB();
        resetPeakMemory();
    }
    const double cpuStart = cpuSeconds();
    player.Play();
    loop.exec();
    player.Pause();
    player.waitForDecoderIdle(kIdleWaitMs);
    const double cpu = cpuSeconds() - cpuStart;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    if (details) {
        (*details)["peak_rss_mib"] = peakMemoryMiB();
        (*details)["frames"] = frames + 1;  // the frame shown before playing, and every reported one
        (*details)["play_seconds"] = last - start;
        (*details)["play_sound"] = player.hasAudioOutput();
    }
    return last > start ? cpu / (last - start) : 0;
}

void enginePass(const Clip& clip, const QTemporaryDir& dir, int pass, Figures& f, QJsonObject& out)
{
    Engine engine;
    FfmpegMoviePlayer& player = engine.player();
    const double faults = minorFaults();
    f.open.add(timeMs([&] { player.setFileName(clip.path); }));
    f.openFaults.add(minorFaults() - faults);
    if (pass == 0) out["rss_open_mib"] = peakMemoryMiB();
    engine.settle();
    f.play.add(enginePlay(player, std::min(clip.duration, kPlaySeconds), pass == 0 ? &out : nullptr));
    for (size_t i = 0; i < clip.targets.size(); ++i) {
        engine.settle();
        f.seek.add(timeMs([&] {
            player.SetPosition(clip.targets[i]);
            player.presentDueFrames(60000);
        }));
        engine.settle();
        // A new file each time, as snapshots are.
        const QString file = dir.filePath(QStringLiteral("engine%1_%2.bmp").arg(pass).arg(i));
        f.snapshot.add(timeMs([&] { player.SaveFrame(file, 0); }));
        // One frame back from there (the key ",", paused): decoded from the
        // key frame before it, as an exact seek is.
        engine.settle();
        f.stepBack.add(timeMs([&] {
            player.StepFrames(-1);
            player.presentDueFrames(60000);
        }));
    }
}

void floorPass(const Clip& clip, const QTemporaryDir& dir, int pass, const QAudioFormat& sound, Figures& f,
               QJsonObject& out)
{
    {
        Floor floor(sound);
        bool opened = false;
        const double faults = minorFaults();
        f.open.add(timeMs([&] { opened = floor.open(clip.path, Floor::Index::Walked); }));
        f.openFaults.add(minorFaults() - faults);
        if (!opened) {
            out["floor_error"] = QStringLiteral("plain FFmpeg cannot open the clip");
            return;
        }
        const double cpuStart = cpuSeconds();
        const double played = floor.play(std::min(clip.duration, kPlaySeconds), kDisplay);
        const double cpu = cpuSeconds() - cpuStart;
        f.play.add(played > 0 ? cpu / played : 0);
        if (pass == 0) {
            out["play_floor_seconds"] = played;
            out["play_floor_sound"] = floor.hasSound();
        }
        for (size_t i = 0; i < clip.targets.size(); ++i) {
            f.seek.add(timeMs([&] { floor.seek(clip.targets[i]); }));
            const QString file = dir.filePath(QStringLiteral("floor%1_%2.bmp").arg(pass).arg(i));
            f.snapshot.add(timeMs([&] { floor.snapshot(file); }));
        }
    }
    if (clip.cut) {
        // The feature: plain FFmpeg seeking in the cut file as it is.
        Floor plain(sound);
        if (plain.open(clip.path, Floor::Index::AsFile)) {
            const double target = clip.targets[size_t(pass) % clip.targets.size()];
            f.seekUnindexed.add(timeMs([&] { plain.seek(target); }));
        }
    }
}

QJsonObject measure(const QString& path)
{
    QJsonObject out;
    out["clip"] = path;
    warmPageCache(path);
    QTemporaryDir dir;
    out["rss_start_mib"] = peakMemoryMiB();

    Clip clip;
    clip.path = path;
    {
        Engine engine;
        engine.player().setFileName(path);
        clip.duration = engine.player().Duration();
        if (clip.duration <= 0) {
            out["error"] =
                engine.player().lastError().isEmpty() ? QStringLiteral("no length") : engine.player().lastError();
            return out;
        }
    }
    const engine::AviLayout layout = engine::readAviLayout(path);
    clip.cut = layout.isAvi && !layout.indexTrusted();
    clip.targets = seekTargets(clip.duration);
    out["duration_s"] = clip.duration;
    out["display"] = QStringLiteral("%1x%2").arg(kDisplay.width()).arg(kDisplay.height());
    out["passes"] = kPasses;
    const QAudioFormat sound = engineSoundFormat();
    out["sound_device"] = sound.isValid();

    Figures engineFigures, floorFigures;
    const std::function<void()> repairCheck = tailCheck(path);
    for (int pass = 0; pass < kPasses; ++pass) {
        if (repairCheck) engineFigures.tailCheck.add(timeMs(repairCheck));
        const bool engineFirst = pass % 2 == 0;
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == engineFirst)
                enginePass(clip, dir, pass, engineFigures, out);
            else
                floorPass(clip, dir, pass, sound, floorFigures, out);
        }
        engineFigures.length.add(timeMs([&] {
            const engine::AviLayout l = engine::readAviLayout(path);
            if (l.isAvi && !l.indexTrusted()) engine::walkAviChunks(path, l, 0, engine::KeyFrameRule::Every);
        }));
        // What reading telemetry adds to the open: the layout and (cut clip)
        // the walk are the length search's, made before the clock starts.
        const engine::AviLayout l = engine::readAviLayout(path);
        if (l.isAvi && !l.streams.empty()) {
            std::optional<engine::AviWalk> walk;
            if (!l.indexTrusted()) walk = engine::walkAviChunks(path, l, 0, engine::KeyFrameRule::Every);
            const double frame = l.streams[0].rate ? double(l.streams[0].scale) / l.streams[0].rate : 0;
            engine::TelemetryPtr telemetry;
            engineFigures.telemetry.add(
                timeMs([&] { telemetry = engine::readClipTelemetry(path, l, walk ? &*walk : nullptr, 0, frame); }));
            out["telemetry_fixes"] = int(telemetry->gps.size());
            out["telemetry_readings"] = int(telemetry->g.size());
        }
    }

    // Once from the disk: the clip's pages dropped before each open.
    {
        Engine engine;
        dropPageCache(path);
        out["open_cold_ms"] = timeMs([&] { engine.player().setFileName(path); });
    }
    {
        Floor floor(sound);
        dropPageCache(path);
        out["open_cold_floor_ms"] = timeMs([&] { floor.open(path, Floor::Index::Walked); });
    }
    warmPageCache(path);

    out["seeks"] = int(engineFigures.seek.values.size());
    putSpread(out, "open_ms", engineFigures.open);
    putSpread(out, "open_floor_ms", floorFigures.open);
    putSpread(out, "open_faults", engineFigures.openFaults);
    putSpread(out, "open_floor_faults", floorFigures.openFaults);
    putSpread(out, "length_ms", engineFigures.length);
    putSpread(out, "telemetry_ms", engineFigures.telemetry);
    putSpread(out, "tail_check_ms", engineFigures.tailCheck);
    putSpread(out, "seek_ms", engineFigures.seek);
    putSpread(out, "seek_floor_ms", floorFigures.seek);
    putSpread(out, "seek_unindexed_floor_ms", floorFigures.seekUnindexed);
    // Goal: one frame back costs no more than 1.3 x an exact seek's floor.
    putSpread(out, "step_back_ms", engineFigures.stepBack);
    putSpread(out, "step_back_ratio", ratios(engineFigures.stepBack, floorFigures.seek));
    putSpread(out, "snapshot_ms", engineFigures.snapshot);
    putSpread(out, "snapshot_floor_ms", floorFigures.snapshot);
    putSpread(out, "play_cpu_s_per_s", engineFigures.play);
    putSpread(out, "play_floor_cpu_s_per_s", floorFigures.play);
    putSpread(out, "open_ratio", ratios(engineFigures.open, floorFigures.open));
    putSpread(out, "seek_ratio", ratios(engineFigures.seek, floorFigures.seek));
    putSpread(out, "snapshot_ratio", ratios(engineFigures.snapshot, floorFigures.snapshot));
    putSpread(out, "play_ratio", ratios(engineFigures.play, floorFigures.play));
    // The floor plays paced at 1x: the paced keys of earlier output are the same figures.
    putSpread(out, "play_paced_floor_cpu_s_per_s", floorFigures.play);
    putSpread(out, "play_paced_ratio", ratios(engineFigures.play, floorFigures.play));
    return out;
}

void printLine(const QJsonObject& line)
{
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the player runs
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "--one") {
        printLine(measure(args[1]));
        return 0;
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: engine_bench CLIP...\n");
        return 2;
    }
    // A child that fails is run once more; its line then says why the first
    // attempt failed (a crash of the sound system's thread has been seen).
    for (const QString& clip : args) {
        QString firstFailure;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {"--one", QFileInfo(clip).absoluteFilePath()});
            const bool finished = child.waitForFinished(1800000);
            const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
            const QJsonDocument json = QJsonDocument::fromJson(line);
            if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && json.isObject()) {
                QJsonObject out = json.object();
                if (!firstFailure.isEmpty()) out["first_attempt"] = firstFailure;
                printLine(out);
                break;
            }
            if (!finished) child.kill();
            const QString failure = !finished ? QStringLiteral("the measurement did not finish")
                                    : child.exitStatus() == QProcess::CrashExit
                                        ? QStringLiteral("the measurement crashed")
                                        : QStringLiteral("the measurement failed");
            if (attempt == 1)
                printLine(QJsonObject{{"clip", clip}, {"error", failure}, {"first_attempt", firstFailure}});
            firstFailure = failure;
        }
    }
    return 0;
}
