// av_sync_bench [CLIP]
//
// Plays a clip through the FFmpeg video control to the default PulseAudio
// sink (a null sink: scripts/sound_server.sh), records that sink's monitor
// against the monotonic clock that also stamps every position report, and
// pairs each click in the recording with the report of its flash frame.
//
// The clip contract: the picture is white for exactly one frame (black
// otherwise) wherever the sound has a short click (silence otherwise). With
// no CLIP the bench makes such a clip with ffmpeg. Stale sound and silences
// are measured on a second clip of its own, whose tone frequency tells the
// clip time (300 Hz + 200 Hz per second).
//
// Scenarios, each played on both clips: straight, a seek every 3 s, ten
// pause/resume cycles, X0.5, X2, the rate changed while playing, and three
// under stress: gui_stall (the GUI thread blocked for 250 ms once a second),
// loaded (four threads spinning on the cores and a short-lived child process
// started every 50 ms) and device_stall (the sound server stopped with
// SIGSTOP for 0.5 s, twice); loaded_x2 (loaded, at X2) and
// loaded_pause_resume_x30 (loaded, at X2, thirty pauses of 0.2 s); and
// busy_folder: the player inside the real main window with a folder of
// clips just listed and the timeline open, the thumbnail cache and the
// system's page cache cold (the background work of the listing runs), and
// two threads spinning on the cores. One JSON line per scenario:
//   {"clip", "scenario", "flashes", "events", "median_offset_ms",
//    "worst_offset_ms", "stale_audio_ms", "longest_silence_ms",
//    "silences_over_20ms", "silence_total_ms"[, "worst_offset_after_recovery_ms"]}
// flashes: flash frames shown; events: flash/click pairs found; offset: sound
// time - picture time; stale_audio_ms: the longest stretch of sound from
// another clip time than the one playing (e.g. from before a seek), in 20 ms
// windows that lie wholly after the seek (what the sink had already mixed
// ahead when the seek came, up to 10 ms on the null sink, is not the
// player's to take back; AV_SYNC_DEBUG shows it);
// longest_silence_ms: the longest gap in sound while playing (a playing
// stretch that brought no sound at all counts whole); silences_over_20ms:
// how many gaps were longer than 20 ms, silence_total_ms their sum;
// worst_offset_after_recovery_ms (device_stall): the worst click from 1 s
// after each stall's end on; in the loaded scenarios and busy_folder also
// worst_offset_after_1s_ms: the worst click from 1 s after the first Play on;
// frames_back_to_back: the most frames reported one after another each
// within 5 ms of the one before (a burst instead of dropped frames; 1 when
// none); longest_resume_ms: the longest time from a Play after a Pause to
// the first sound heard (-1 without a resume). busy_folder adds clips (the
// folder's) and load_1min (the load average before the run).
//
// busy_folder lists AV_SYNC_FOLDER when set (e.g. make_timeline_folder.sh's),
// else the bench makes 300 short clips (MJPEG and H.264 in turns, 640x360,
// 30 s) once in build/bench/busy_folder (AV_SYNC_FOLDER_MAKE names another).
//
// `av_sync_bench --mpv` plays the tone clip with `mpv --ao=pulse` to the same
// sink in the scenarios that apply (straight, loaded, device_stall) and
// prints the silence figures for it, as {"player": "mpv", ...} lines. A clip that cannot be
// played prints {"clip", "error"}. AV_SYNC_DEBUG=1 lists on stderr each
// stale window, how long each seek's old sound went on and when its new
// sound began, each silence over 10 ms, with its time in the scenario
// (and on the monotonic clock), each flash without its click and each click
// more than 30 ms off its flash. AV_SYNC_ONLY=NAME runs only that scenario.
//
// Needs the sound server of scripts/sound_server.sh (or any PulseAudio
// server whose default sink has a monitor; TOLVIN_MONITOR_SOURCE names
// another source to record).

#include "ffmpeg_movie_player.h"
#include "clip_rules.h"
#include "clip_scan.h"
#include "engine/core/memory_policy.h"
#include "environment.h"
#include "main_window.h"
#include "timeline_controller.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace tolvin;

namespace {

constexpr int kRate = 48000;  // recording: mono s16 at 48 kHz
constexpr int kBlock = 480;  // 10 ms per read
constexpr int kFps = 25;
constexpr int kFlashEvery = 13;  // frames: a flash (and click) every 0.52 s
constexpr double kToneBase = 300;  // Hz at clip time 0
constexpr double kToneSlope = 200;  // Hz per clip second

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- clips ------------------------------------------------------------------------

bool runFfmpeg(const QStringList& args, QString* error)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed();
        if (error->isEmpty()) *error = QStringLiteral("ffmpeg failed");
        return false;
    }
    return true;
}

// 30 s, 25 fps, 320x240 MJPEG; every 13th frame (from frame 13) white, with
// a 4 ms 3 kHz click at its start; PCM s16 mono 48 kHz.
bool makeFlashClip(const QString& path, QString* error)
{
    const int clickSpacing = kFlashEvery * kRate / kFps;
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      "color=c=black:s=320x240:r=25:d=30",
                      "-f",
                      "lavfi",
                      "-i",
                      QStringLiteral("aevalsrc='if(lt(mod(n,%1),192)*gte(n,%1),0.8*sin(2*PI*3000*t),0)':s=48000:d=30")
                          .arg(clickSpacing),
                      "-vf",
                      QStringLiteral("geq=lum='if(eq(mod(N,%1),0)*gt(N,0),235,16)':cb=128:cr=128").arg(kFlashEvery),
                      "-c:v",
                      "mjpeg",
                      "-q:v",
                      "3",
                      "-pix_fmt",
                      "yuvj420p",
                      "-c:a",
                      "pcm_s16le",
                      "-ac",
                      "1",
                      "-f",
                      "avi",
                      path},
                     error);
}

// 30 s of black pictures; the sound's frequency is 300 Hz + 200 Hz per second.
bool makeToneClip(const QString& path, QString* error)
{
    return runFfmpeg(
        {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=30", "-f", "lavfi", "-i",
         QStringLiteral("aevalsrc='0.5*sin(2*PI*(%1*t+%2*t*t))':s=48000:d=30").arg(kToneBase).arg(kToneSlope / 2),
         "-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le", "-ac", "1", "-f", "avi", path},
        error);
}

// ---- recording the sink's monitor -----------------------------------------------------

class MonitorRecorder {
public:
    bool start(QString* error)
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = kBlock * 2;
        int err = 0;
        const QByteArray source = qgetenv("TOLVIN_MONITOR_SOURCE");  // default: the default sink's monitor
        m_stream = pa_simple_new(nullptr, "av_sync_bench", PA_STREAM_RECORD,
                                 source.isEmpty() ? "@DEFAULT_MONITOR@" : source.constData(), "monitor", &sampleFormat,
                                 nullptr, &attr, &err);
        if (!m_stream) {
            *error = QStringLiteral("cannot record the sound server's monitor: %1").arg(pa_strerror(err));
            return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~MonitorRecorder()
    {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_stream) pa_simple_free(m_stream);
    }
    // Samples and the monotonic time of each, recorded since `from`.
    void take(double from, std::vector<float>& samples, std::vector<double>& times)
    {
        std::lock_guard lock(m_mutex);
        samples.clear();
        times.clear();
        for (size_t i = 0; i < m_samples.size(); ++i) {
            if (m_times[i] < from) continue;
            samples.push_back(m_samples[i]);
            times.push_back(m_times[i]);
        }
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_times.clear();
    }

private:
    void run()
    {
        std::vector<int16_t> block(kBlock);
        while (!m_quit) {
            int err = 0;
            if (pa_simple_read(m_stream, block.data(), block.size() * 2, &err) < 0) return;
            const double readAt = monotonicSeconds();
            const double latency = double(pa_simple_get_latency(m_stream, &err)) * 1e-6;
            // The block's last sample entered the monitor `latency` ago.
            const double last = readAt - latency;
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < kBlock; ++i) {
                m_samples.push_back(block[size_t(i)] / 32768.0f);
                m_times.push_back(last - double(kBlock - 1 - i) / kRate);
            }
        }
    }

    pa_simple* m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<double> m_times;
};

// ---- one run of a scenario ---------------------------------------------------------------

// Where the clip is (clip seconds) from a monotonic time on, and how fast it goes.
struct Anchor {
    double at;
    double clip;
    double rate;  // 0 while paused or stopped
};

struct Run {
    std::vector<std::pair<double, double>> flashes;  // (monotonic time, clip time) of each flash frame reported
    std::vector<Anchor> anchors;
    std::vector<std::pair<double, double>> playing;  // monotonic intervals while playing
    std::vector<double> recoveries;  // monotonic times a device stall ended
    std::vector<double> shown;  // monotonic times of the position reports while playing
    double begin = 0, end = 0;
};

// ---- stress -------------------------------------------------------------------------------

// `spinners` threads spinning on the cores and, with `spawner`, a
// short-lived child process every 50 ms, while it lives.
class Load {
public:
    explicit Load(int spinners = 4, bool spawner = true)
    {
        for (int i = 0; i < spinners; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!m_quit.load(std::memory_order_relaxed)) n = n + 1;
            });
        if (!spawner) return;
        m_threads.emplace_back([this] {
            while (!m_quit.load()) {
                pid_t pid = 0;
                char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
                if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Load()
    {
        m_quit = true;
        for (std::thread& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_quit{false};
    std::vector<std::thread> m_threads;
};

// The pid of the sound server PULSE_SERVER names (a unix socket): the
// process whose command line names that socket; 0 when none is found.
pid_t soundServerPid()
{
    QByteArray socket = qgetenv("PULSE_SERVER");
    if (socket.startsWith("unix:")) socket = socket.mid(5);
    if (socket.isEmpty()) return 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = cmdline.readAll();
        if (text.contains("pulseaudio") && text.contains(socket)) return pid;
    }
    return 0;
}

// Stops the sound server for `seconds` (SIGSTOP), the program's events running.
void stallSoundServer(double seconds)
{
    const pid_t server = soundServerPid();
    if (server > 0) kill(server, SIGSTOP);
    const double until = monotonicSeconds() + seconds;
    while (monotonicSeconds() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (server > 0) kill(server, SIGCONT);
}

class Driver {
public:
    Driver(FfmpegMoviePlayer& player, bool watchFlashes) : m_player(player), m_watchFlashes(watchFlashes)
    {
        m_connection = QObject::connect(&player, &MoviePlayer::PositionChanged, [this](double position) {
            const double now = monotonicSeconds();
            const bool playing = m_player.state() == FfmpegMoviePlayer::State::Playing;
            m_run.anchors.push_back({now, position, playing ? m_player.Rate() : 0});
            if (playing) m_run.shown.push_back(now);
            if (m_watchFlashes && isWhite(m_player.CurrentImage())) m_run.flashes.push_back({now, position});
        });
    }
    ~Driver() { QObject::disconnect(m_connection); }

    void wait(double seconds)
    {
        const double until = monotonicSeconds() + seconds;
        while (monotonicSeconds() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    void play()
    {
        m_player.Play();
        const double now = monotonicSeconds();
        m_run.anchors.push_back({now, m_player.CurrentPosition(), m_player.Rate()});
        m_playingSince = now;
    }
    void pause()
    {
        m_player.Pause();
        closePlaying();
        m_run.anchors.push_back({monotonicSeconds(), m_player.CurrentPosition(), 0});
    }
    void stop()
    {
        m_player.Stop();
        closePlaying();
        m_run.anchors.push_back({monotonicSeconds(), 0, 0});
    }
    void seek(double seconds)
    {
        m_player.SetPosition(seconds);
        m_run.anchors.push_back({monotonicSeconds(), m_player.CurrentPosition(),
                                 m_player.state() == FfmpegMoviePlayer::State::Playing ? m_player.Rate() : 0});
    }
    void setRate(double rate)
    {
        m_player.setRate(rate);
        m_run.anchors.push_back({monotonicSeconds(), m_player.CurrentPosition(), m_playingSince >= 0 ? rate : 0});
    }
    void stallDevice(double seconds)
    {
        stallSoundServer(seconds);
        m_run.recoveries.push_back(monotonicSeconds());
    }
    Run& run() { return m_run; }

private:
    void closePlaying()
    {
        if (m_playingSince >= 0) m_run.playing.push_back({m_playingSince, monotonicSeconds()});
        m_playingSince = -1;
    }
    static bool isWhite(const QImage& image)
    {
        if (image.isNull()) return false;
        long sum = 0;
        int n = 0;
        for (int y = image.height() / 8; y < image.height(); y += std::max(1, image.height() / 8))
            for (int x = image.width() / 8; x < image.width(); x += std::max(1, image.width() / 8), ++n)
                sum += qGray(image.pixel(x, y));
        return n > 0 && sum / n > 128;
    }

    FfmpegMoviePlayer& m_player;
    bool m_watchFlashes;
    QMetaObject::Connection m_connection;
    Run m_run;
    double m_playingSince = -1;
};

struct Scenario {
    const char* name;
    std::function<void(Driver&)> script;
};

std::vector<Scenario> scenarios()
{
    return {
        {"straight",
         [](Driver& d) {
             d.play();
             d.wait(10);
             d.stop();
         }},
        {"seek_every_3s",
         [](Driver& d) {
             d.play();
             for (double target : {12.0, 4.0, 18.0, 9.0}) {
                 d.wait(3);
                 d.seek(target);
             }
             d.wait(3);
             d.stop();
         }},
        {"pause_resume_x10",
         [](Driver& d) {
             d.play();
             for (int i = 0; i < 10; ++i) {
                 d.wait(0.7);
                 d.pause();
                 d.wait(0.3);
                 d.play();
             }
             d.wait(1);
             d.stop();
         }},
        {"rate_0.5",
         [](Driver& d) {
             d.setRate(0.5);
             d.play();
             d.wait(8);
             d.stop();
             d.setRate(1);
         }},
        {"rate_2",
         [](Driver& d) {
             d.setRate(2);
             d.play();
             d.wait(8);
             d.stop();
             d.setRate(1);
         }},
        {"rate_changes",
         [](Driver& d) {
             d.play();
             for (double rate : {2.0, 0.5, 1.0, 2.0, 1.0}) {
                 d.wait(2);
                 d.setRate(rate);
             }
             d.wait(2);
             d.stop();
             d.setRate(1);
         }},
        {"gui_stall",
         [](Driver& d) {
             QTimer stall;
             QObject::connect(&stall, &QTimer::timeout, [] { QThread::msleep(250); });
             stall.start(1000);
             d.play();
             d.wait(8);
             d.stop();
         }},
        {"loaded",
         [](Driver& d) {
             Load load;
             d.play();
             d.wait(8);
             d.stop();
         }},
        {"loaded_x2",
         [](Driver& d) {
             Load load;
             d.setRate(2);
             d.play();
             d.wait(8);
             d.stop();
             d.setRate(1);
         }},
        {"loaded_pause_resume_x30",
         [](Driver& d) {
             Load load;
             d.setRate(2);
             d.play();
             for (int i = 0; i < 30; ++i) {
                 d.wait(0.4);
                 d.pause();
                 d.wait(0.2);
                 d.play();
             }
             d.wait(1);
             d.stop();
             d.setRate(1);
         }},
        {"busy_folder",
         [](Driver& d) {
             // main() has listed the folder with the timeline open.
             Load load(2, false);
             d.play();
             d.wait(10);
             d.stop();
         }},
        {"device_stall",
         [](Driver& d) {
             d.play();
             d.wait(2);
             d.stallDevice(0.5);
             d.wait(2.5);
             d.stallDevice(0.5);
             d.wait(2.5);
             d.stop();
         }},
    };
}

// ---- analysis -------------------------------------------------------------------------------

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Monotonic times where a click starts: the level rises above 0.25 after at
// least 50 ms below 0.05.
std::vector<double> clickOnsets(const std::vector<float>& samples, const std::vector<double>& times)
{
    std::vector<double> onsets;
    int quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float level = std::abs(samples[i]);
        if (level > 0.25f && quiet >= kRate / 20) onsets.push_back(times[i]);
        quiet = level < 0.05f ? quiet + 1 : (level > 0.25f ? 0 : quiet);
    }
    return onsets;
}

// The clip time the player was at, at monotonic time `t` (from the anchors).
double expectedClip(const std::vector<Anchor>& anchors, double t)
{
    const Anchor* last = nullptr;
    for (const Anchor& a : anchors) {
        if (a.at > t) break;
        last = &a;
    }
    if (!last) return anchors.empty() ? 0 : anchors.front().clip;
    return last->clip + (t - last->at) * last->rate;
}

// Whether anchor `i` is a jump (a seek): more than 0.3 s off the course of
// the anchor before it.
bool isJump(const std::vector<Anchor>& anchors, size_t i)
{
    if (i == 0) return false;
    const Anchor& p = anchors[i - 1];
    return std::abs(anchors[i].clip - (p.clip + (anchors[i].at - p.at) * p.rate)) > 0.3;
}

// Where the clip would be at `t` had the last jump before `t` not happened;
// none without a jump.
std::optional<double> beforeLastJump(const std::vector<Anchor>& anchors, double t)
{
    std::optional<double> out;
    for (size_t i = 1; i < anchors.size() && anchors[i].at <= t; ++i)
        if (isJump(anchors, i)) out = expectedClip({anchors.begin(), anchors.begin() + long(i)}, t);
    return out;
}

// Whether a jump came between monotonic times `from` and `to`.
bool jumpBetween(const std::vector<Anchor>& anchors, double from, double to)
{
    for (size_t i = 1; i < anchors.size(); ++i)
        if (anchors[i].at > from && anchors[i].at <= to && isJump(anchors, i)) return true;
    return false;
}

bool insidePlaying(const Run& run, double t)
{
    for (const auto& [from, to] : run.playing)
        if (t >= from && t <= to) return true;
    return false;
}

struct Figures {
    int flashes = 0;
    int events = 0;
    double medianOffsetMs = 0;
    double worstOffsetMs = 0;
    double staleMs = 0;
    double silenceMs = 0;
    int silencesOver20 = 0;
    double silenceTotalMs = 0;
    double worstAfterRecoveryMs = 0;
    double worstAfterFirstSecondMs = 0;
    int backToBack = 0;
    double longestResumeMs = -1;
};

// The most position reports in a row each within 5 ms of the one before.
int framesBackToBack(const Run& run)
{
    int most = run.shown.empty() ? 0 : 1, inRow = 1;
    for (size_t i = 1; i < run.shown.size(); ++i) {
        inRow = run.shown[i] - run.shown[i - 1] <= 0.005 ? inRow + 1 : 1;
        most = std::max(most, inRow);
    }
    return most;
}

void pairClicks(const Run& run, const std::vector<float>& samples, const std::vector<double>& times, double rate,
                Figures& out)
{
    const std::vector<double> onsets = clickOnsets(samples, times);
    const double reach = std::min(0.15, kFlashEvery / double(kFps) / std::max(rate, 1.0) / 2);
    std::vector<double> offsets;
    for (const auto& [shown, clip] : run.flashes) {
        double best = 1e9;
        for (double onset : onsets)
            if (std::abs(onset - shown) < std::abs(best)) best = onset - shown;
        const bool debug = qEnvironmentVariableIsSet("AV_SYNC_DEBUG");
        if (std::abs(best) <= reach) {
            offsets.push_back(best * 1000);
            if (debug && std::abs(best) > 0.03)
                std::fprintf(stderr, "click %.0f ms off the flash at clip %.2f s\n", best * 1000, clip);
        } else if (debug) {
            std::fprintf(stderr, "no click for the flash at clip %.2f s (nearest %.0f ms)\n", clip, best * 1000);
        }
    }
    out.flashes = int(run.flashes.size());
    out.events = int(offsets.size());
    out.medianOffsetMs = median(offsets);
    double worst = 0;
    for (double o : offsets)
        if (std::abs(o) > std::abs(worst)) worst = o;
    out.worstOffsetMs = worst;
    // From 1 s after each device stall's end on (until the next stall).
    double worstAfter = 0;
    for (const auto& [shown, clip] : run.flashes) {
        bool judged = false;
        for (size_t r = 0; r < run.recoveries.size(); ++r) {
            const double next = r + 1 < run.recoveries.size() ? run.recoveries[r + 1] - 0.5 : 1e18;
            judged = judged || (shown >= run.recoveries[r] + 1.0 && shown < next);
        }
        if (!judged) continue;
        double best = 1e9;
        for (double onset : onsets)
            if (std::abs(onset - shown) < std::abs(best)) best = onset - shown;
        if (std::abs(best) <= reach && std::abs(best * 1000) > std::abs(worstAfter)) worstAfter = best * 1000;
    }
    out.worstAfterRecoveryMs = worstAfter;
    // From 1 s after the first Play on.
    double worstLater = 0;
    const double firstPlay = run.playing.empty() ? 1e18 : run.playing.front().first;
    for (const auto& [shown, clip] : run.flashes) {
        if (shown < firstPlay + 1.0) continue;
        double best = 1e9;
        for (double onset : onsets)
            if (std::abs(onset - shown) < std::abs(best)) best = onset - shown;
        if (std::abs(best) <= reach && std::abs(best * 1000) > std::abs(worstLater)) worstLater = best * 1000;
    }
    out.worstAfterFirstSecondMs = worstLater;
    out.backToBack = std::max(out.backToBack, framesBackToBack(run));
}

// The clip time a 20 ms window of the tone clip's sound from `start` tells
// (by its frequency, counted by zero crossings); none for a quiet window or
// one where the sound changes (a seek's cut, a pause's end): its halves
// then disagree.
constexpr int kToneWindow = kRate / 50;
std::optional<double> toneClipAt(const std::vector<float>& samples, size_t start)
{
    float peak = 0;
    int crossings[2] = {0, 0};  // in each half
    for (size_t i = start; i < start + kToneWindow; ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        if (i > start && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings[(i - start) * 2 / kToneWindow];
    }
    const bool steady = std::abs(crossings[0] - crossings[1]) <= 1 + (crossings[0] + crossings[1]) / 10;
    if (peak <= 0.1f || !steady) return std::nullopt;
    const double frequency = (crossings[0] + crossings[1]) / 2.0 / (kToneWindow / double(kRate));
    return (frequency - kToneBase) / kToneSlope;
}

// AV_SYNC_DEBUG: around each jump (a seek), how long after it the old
// position's sound was still heard and when the new one began, from 20 ms
// windows slid by 1 ms.
void printSeekEdges(const Run& run, const std::vector<float>& samples, const std::vector<double>& times)
{
    for (size_t i = 1; i < run.anchors.size(); ++i) {
        const Anchor& p = run.anchors[i - 1];
        const Anchor& a = run.anchors[i];
        if (a.rate <= 0 || !isJump(run.anchors, i)) continue;
        double lastOld = -1, firstNew = -1;
        for (size_t start = 0; start + kToneWindow <= samples.size(); start += kRate / 1000) {
            const double from = times[start], to = times[start + kToneWindow - 1];
            if (to < a.at - 0.1 || from > a.at + 0.3) continue;
            const std::optional<double> clip = toneClipAt(samples, start);
            if (!clip) continue;
            const double old = p.clip + (from - p.at) * p.rate;
            if (std::abs(*clip - old) < 0.3) lastOld = std::max(lastOld, to - a.at);
            if (firstNew < -0.5 && from >= a.at && std::abs(*clip - expectedClip(run.anchors, from)) < 0.3)
                firstNew = from - a.at;
        }
        std::fprintf(stderr, "seek at %.3f to %.2f s: old sound until %+.1f ms, new sound from %+.1f ms\n",
                     a.at - run.anchors.front().at, a.clip, lastOld * 1000, firstNew * 1000);
    }
}

// Stale sound and silences on the tone clip.
void measureTone(const Run& run, const std::vector<float>& samples, const std::vector<double>& times, Figures& out)
{
    constexpr int kQuietWindow = kRate / 200;  // 5 ms: silence
    if (qEnvironmentVariableIsSet("AV_SYNC_DEBUG")) printSeekEdges(run, samples, times);
    double staleRun = 0, longestStale = 0;
    for (size_t start = 0; start + kToneWindow <= samples.size(); start += kToneWindow) {
        const double t = times[start + kToneWindow / 2];
        bool stale = false;
        // A window is judged only when it lies wholly on one side of each
        // seek: one that begins before the seek holds sound heard before it.
        const bool judged =
            insidePlaying(run, t) && !jumpBetween(run.anchors, times[start], times[start + kToneWindow - 1]);
        const std::optional<double> heard = judged ? toneClipAt(samples, start) : std::nullopt;
        if (heard) {
            const double clip = *heard;
            // Stale: not where the clip is now, but where it would be had the
            // last jump (a seek) not happened.
            const double expectedNow = expectedClip(run.anchors, t);
            const std::optional<double> withoutJump = beforeLastJump(run.anchors, t);
            stale = std::abs(clip - expectedNow) > 0.5 && withoutJump && std::abs(clip - *withoutJump) < 0.3;
            if (stale && qEnvironmentVariableIsSet("AV_SYNC_DEBUG"))
                std::fprintf(stderr, "stale window at %.3f: heard %.2f s, playing %.2f s\n", t - run.anchors.front().at,
                             clip, expectedNow);
        }
        staleRun = stale ? staleRun + kToneWindow * 1000.0 / kRate : 0;
        longestStale = std::max(longestStale, staleRun);
    }
    out.staleMs = longestStale;

    // Silences inside each playing interval, from its first sound on (or
    // the whole interval when it brought none) to its end.
    double longestSilence = 0;
    for (const auto& [from, to] : run.playing) {
        bool heard = false;
        double quietSince = -1;
        if (!times.empty() && times.back() < to) continue;  // not recorded to its end
        for (size_t start = 0; start + kQuietWindow <= samples.size(); start += kQuietWindow) {
            const double t = times[start];
            if (t < from || t > to) continue;
            float peak = 0;
            for (size_t i = start; i < start + kQuietWindow; ++i) peak = std::max(peak, std::abs(samples[i]));
            if (peak > 0.05f) {
                if (heard && quietSince >= 0) {
                    longestSilence = std::max(longestSilence, (t - quietSince) * 1000);
                    if (t - quietSince > 0.02) {
                        ++out.silencesOver20;
                        out.silenceTotalMs += (t - quietSince) * 1000;
                    }
                    if (qEnvironmentVariableIsSet("AV_SYNC_DEBUG") && t - quietSince > 0.01)
                        std::fprintf(stderr, "silence of %.0f ms at %.3f (%.4f)\n", (t - quietSince) * 1000,
                                     quietSince - run.anchors.front().at, quietSince);
                }
                heard = true;
                quietSince = -1;
            } else if (heard && quietSince < 0) {
                quietSince = t;
            }
        }
        if (!heard)
            longestSilence = std::max(longestSilence, (to - from) * 1000);
        else if (quietSince >= 0)
            longestSilence = std::max(longestSilence, (to - quietSince) * 1000);
        if (!heard || (quietSince >= 0 && to - quietSince > 0.02)) {
            ++out.silencesOver20;
            out.silenceTotalMs += (heard ? to - quietSince : to - from) * 1000;
        }
    }
    out.silenceMs = longestSilence;
    // Each resume (a playing stretch after the first) to its first sound.
    for (size_t k = 1; k < run.playing.size(); ++k) {
        const auto [from, to] = run.playing[k];
        for (size_t i = 0; i < samples.size(); ++i) {
            if (times[i] < from || times[i] > to) continue;
            if (std::abs(samples[i]) > 0.05f) {
                out.longestResumeMs = std::max(out.longestResumeMs, (times[i] - from) * 1000);
                break;
            }
        }
    }
    out.backToBack = std::max(out.backToBack, framesBackToBack(run));
}

// ---- busy_folder: a folder listed in the main window --------------------------------

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// `count` clips of 30 s in `dir` (kept: made once), 640x360, MJPEG at 10
// pictures a second and H.264 at 30 in turns, PCM 16 kHz, a minute apart.
bool makeBusyFolder(const QString& dir, int count, QString* error)
{
    QDir(dir).mkpath(QStringLiteral(".base"));
    const QString mjpeg = dir + QStringLiteral("/.base/mjpeg.AVI"), h264 = dir + QStringLiteral("/.base/h264.AVI");
    const QStringList audio{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=30"};
    if (!QFileInfo::exists(mjpeg) &&
        !runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10:duration=30"} + audio +
                       QStringList{"-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le", "-f", "avi", mjpeg},
                   error))
        return false;
    if (!QFileInfo::exists(h264) &&
        !runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=30"} + audio +
                       QStringList{"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
                                   "pcm_s16le", "-f", "avi", h264},
                   error))
        return false;
    const QDateTime start(QDate(2026, 11, 20), QTime(7, 0));
    for (int i = 1; i <= count; ++i) {
        const QString name = dir + QStringLiteral("/%1.AVI").arg(i, 8, 10, QLatin1Char('0'));
        if (QFileInfo::exists(name)) continue;
        if (!QFile::copy(i % 2 ? mjpeg : h264, name)) {
            *error = QStringLiteral("cannot write %1").arg(name);
            return false;
        }
        QFile file(name);
        if (file.open(QIODevice::ReadWrite)) file.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime);
    }
    return true;
}

// Asks the system to forget the files' cached pages (written out first).
void dropFromPageCache(const QStringList& files)
{
    for (const QString& path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0) continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

Environment windowSurroundings(const QTemporaryDir& dir)
{
    for (const char* sub : {"program", "config", "home", "work", "cache"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    Environment env;
    env.programDir = dir.filePath(QStringLiteral("program"));
    env.configDir = dir.filePath(QStringLiteral("config"));
    env.homeDir = dir.filePath(QStringLiteral("home"));
    env.workingDir = dir.filePath(QStringLiteral("work"));
    env.cacheDir = dir.filePath(QStringLiteral("cache"));  // empty: the thumbnails are cold
    env.showMessage = [](const Message&) {};
    env.quit = [] {};
    return env;
}

// The main window with `folder` listed and the timeline open, its caches cold.
struct BusyWindow {
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
    FfmpegMoviePlayer* player = nullptr;
    BusyWindow(const QString& folder, const QStringList& entries, const QStringList& clips)
    {
        dropFromPageCache(clips);
        window = std::make_unique<MainWindow>(windowSurroundings(home));
        window->resize(1000, 700);
        window->show();
        player = window->findChild<FfmpegMoviePlayer*>();
        if (auto* timeline = window->findChild<TimelineController*>()) timeline->open();
        ScanClips(window->context(), QDir::toNativeSeparators(folder), entries);
    }
};

void printError(const QString& clip, const QString& error)
{
    QJsonObject o{{"clip", clip}, {"error", error}};
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

// mpv on the tone clip, with the stress of `scenario`: its silences.
void runMpv(const QString& tone, const QString& scenario, MonitorRecorder& recorder)
{
    QProcess mpv;
    recorder.clear();
    const double from = monotonicSeconds();
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--ao=pulse", "--vo=null", "--really-quiet", "--length=8", tone});
    if (!mpv.waitForStarted(5000)) {
        std::printf("{\"player\":\"mpv\",\"scenario\":\"%s\",\"error\":\"mpv cannot be started\"}\n",
                    scenario.toLatin1().constData());
        return;
    }
    std::unique_ptr<Load> load;
    if (scenario == "loaded") load = std::make_unique<Load>();
    const auto wait = [](double seconds) {
        const double until = monotonicSeconds() + seconds;
        while (monotonicSeconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    if (scenario == "device_stall") {
        wait(2);
        stallSoundServer(0.5);
        wait(2.5);
        stallSoundServer(0.5);
    }
    mpv.waitForFinished(30000);
    load.reset();
    const double to = monotonicSeconds();
    wait(0.5);
    std::vector<float> samples;
    std::vector<double> times;
    recorder.take(0, samples, times);
    // What mpv played: from its first sound to its last (it drains and exits).
    double last = from;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.05f && times[i] <= to) last = times[i];
    Run run;
    run.anchors.push_back({from, 0, 1});
    run.playing.push_back({from, last});
    Figures figures;
    measureTone(run, samples, times, figures);
    QJsonObject o{{"player", "mpv"},
                  {"scenario", scenario},
                  {"longest_silence_ms", std::round(figures.silenceMs)},
                  {"silences_over_20ms", figures.silencesOver20},
                  {"silence_total_ms", std::round(figures.silenceTotalMs)}};
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the player runs
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    const bool mpvMode = argc > 1 && QByteArray(argv[1]) == "--mpv";
    if (mpvMode) {
        --argc;
        ++argv;
    }
    QString clip = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (clip.isEmpty()) {
        clip = dir.filePath("00000001.AVI");
        if (!makeFlashClip(clip, &error)) {
            printError(clip, error);
            return 1;
        }
    }
    const QString tone = dir.filePath("00000002.AVI");
    if (!makeToneClip(tone, &error)) {
        printError(tone, error);
        return 1;
    }
    const QString clipName = QFileInfo(clip).fileName();
    if (mpvMode) {
        MonitorRecorder recorder;
        if (!recorder.start(&error)) {
            printError(tone, error);
            return 1;
        }
        const QByteArray only = qgetenv("AV_SYNC_ONLY");
        for (const char* scenario : {"straight", "loaded", "device_stall"})
            if (only.isEmpty() || only == scenario) runMpv(tone, QString::fromLatin1(scenario), recorder);
        return 0;
    }

    FfmpegMoviePlayer player;
    player.resize(640, 480);
    player.setFileName(clip);
    if (player.Duration() <= 0) {
        printError(clip,
                   player.lastError().isEmpty() ? QStringLiteral("the clip cannot be played") : player.lastError());
        return 1;
    }
    if (!player.hasAudioOutput()) {
        printError(clip, QStringLiteral("no sound device, or the clip has no sound (start scripts/sound_server.sh)"));
        return 1;
    }
    MonitorRecorder recorder;
    if (!recorder.start(&error)) {
        printError(clip, error);
        return 1;
    }

    const QByteArray only = qgetenv("AV_SYNC_ONLY");  // one scenario by name
    for (const Scenario& scenario : scenarios()) {
        if (!only.isEmpty() && only != scenario.name) continue;
        const bool busy = QByteArray(scenario.name) == "busy_folder";
        QString folder;
        QStringList entries, folderClips;
        if (busy) {
            folder = qEnvironmentVariable("AV_SYNC_FOLDER");
            if (folder.isEmpty()) {
                folder = qEnvironmentVariable("AV_SYNC_FOLDER_MAKE", QStringLiteral("build/bench/busy_folder"));
                if (!makeBusyFolder(folder, 300, &error)) {
                    printError(folder, error);
                    continue;
                }
            }
            folder = QDir(folder).absolutePath();
            entries = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
            for (const QString& name : entries)
                if (isClipName(name)) folderClips << QDir(folder).filePath(name);
        }
        const double loadBefore = loadAverage();
        Figures figures;
        double rate = 1;
        if (QByteArray(scenario.name) == "rate_0.5") rate = 0.5;
        if (QByteArray(scenario.name) == "rate_2" || QByteArray(scenario.name).startsWith("loaded_")) rate = 2;
        std::vector<float> samples;
        std::vector<double> times;
        for (bool flashes : {true, false}) {
            std::unique_ptr<BusyWindow> world;
            FfmpegMoviePlayer* playing = &player;
            if (busy) {
                player.setFileName(QString());  // one player at a time on the device
                world = std::make_unique<BusyWindow>(folder, entries, folderClips);
                playing = world->player;
            }
            playing->setFileName(flashes ? clip : tone);
            Driver driver(*playing, flashes);
            driver.wait(0.5);
            recorder.clear();
            scenario.script(driver);
            driver.wait(0.5);  // the device's last sound
            recorder.take(0, samples, times);
            if (flashes)
                pairClicks(driver.run(), samples, times, rate, figures);
            else
                measureTone(driver.run(), samples, times, figures);
        }
        QJsonObject o{{"clip", clipName},
                      {"scenario", scenario.name},
                      {"flashes", figures.flashes},
                      {"events", figures.events},
                      {"median_offset_ms", std::round(figures.medianOffsetMs * 10) / 10},
                      {"worst_offset_ms", std::round(figures.worstOffsetMs * 10) / 10},
                      {"stale_audio_ms", std::round(figures.staleMs)},
                      {"longest_silence_ms", std::round(figures.silenceMs)},
                      {"silences_over_20ms", figures.silencesOver20},
                      {"silence_total_ms", std::round(figures.silenceTotalMs)}};
        if (QByteArray(scenario.name) == "device_stall")
            o.insert("worst_offset_after_recovery_ms", std::round(figures.worstAfterRecoveryMs * 10) / 10);
        if (QByteArray(scenario.name).startsWith("loaded") || busy) {
            o.insert("worst_offset_after_1s_ms", std::round(figures.worstAfterFirstSecondMs * 10) / 10);
            o.insert("frames_back_to_back", figures.backToBack);
            o.insert("longest_resume_ms", std::round(figures.longestResumeMs));
        }
        if (busy) {
            o.insert("clips", int(folderClips.size()));
            o.insert("load_1min", loadBefore);
        }
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    return 0;
}
