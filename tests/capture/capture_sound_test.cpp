// The sound while a snapshot and a thirty-frame capture of a 1080p clip are
// taken through the real main window, playing in real time on the private
// sound server: the sink's monitor, recorded meanwhile, has no silence over
// 20 ms. The sound device is fed by a thread of its own, so the pictures
// converted and written on the way never starve it.
#include "capture.h"
#include "clip_loading.h"
#include "clip_scan.h"
#include "engine/sound/sound_output.h"
#include "ffmpeg_movie_player.h"
#include "picture_button.h"
#include "test_environment.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTreeWidget>

#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvin {
namespace {

// Monitor samples are mono signed 16-bit at this rate.
constexpr int kRate = 48000;
// 240 samples at 48 kHz make the 5 ms block.
constexpr int kBlock = 240;  // 5 ms per read

// Monitor stamps and the test's own times come from this one steady clock, so they compare
// directly.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The default sink's monitor, as 5 ms peaks stamped with the time each was read.
class Monitor {
public:
    // Connects to the PulseAudio server's default monitor source, then reads it on its own thread.
    // It returns false when no server answers.
    bool start()
    {
        const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr;
        // The value (uint32_t)-1 leaves these buffer fields to the server's defaults.
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        // A fragment of one block in bytes asks the server to deliver every 5 ms, so the peaks are
        // fine-grained enough to find 20 ms gaps.
        attr.fragsize = kBlock * 2;
        m_stream = pa_simple_new(nullptr, "capture_sound_test", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor",
                                 &format, nullptr, &attr, nullptr);
        if (!m_stream) return false;
        m_thread = std::thread([this] {
            std::vector<int16_t> block(kBlock);
            while (!m_quit.load()) {
                // A read error ends the thread quietly. The test then sees fewer peaks, not a
                // crash.
                if (pa_simple_read(m_stream, block.data(), block.size() * 2, nullptr) < 0) return;
                int peak = 0;
                for (int16_t v : block) peak = std::max(peak, std::abs(int(v)));
                std::lock_guard lock(m_mutex);
                // Each peak is stamped when its read returned, which is the end of its block, and
                // scaled so full scale is 1.
                m_peaks.push_back({nowSeconds(), peak / 32768.0});
            }
        });
        return true;
    }
    // The quit flag is only seen between reads, so the join waits for at most one more block. The
    // stream is freed only after the thread that reads it has ended.
    ~Monitor()
    {
        m_quit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_stream) pa_simple_free(m_stream);
    }
    // The silences (start, seconds) between the first sound after `from` and `to`.
    std::vector<std::pair<double, double>> silences(double from, double to)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<double, double>> out;
        bool heard = false;
        double quietSince = -1;
        for (const auto& [at, peak] : m_peaks) {
            if (at < from || at > to) continue;
            if (peak > 0.02) {
                if (heard && quietSince >= 0) out.push_back({quietSince, at - quietSince});
                heard = true;
                quietSince = -1;
            } else if (heard && quietSince < 0) {
                // The stamp marks the end of the block, so the quiet starts 5 ms earlier. Quiet
                // from 0.995 s, with sound again at 1.030 s, counts as 35 ms.
                quietSince = at - kBlock / double(kRate);
            }
        }
        // A quiet stretch still running at `to` is counted up to `to`.
        if (heard && quietSince >= 0) out.push_back({quietSince, to - quietSince});
        return out;
    }

private:
    pa_simple* m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::vector<std::pair<double, double>> m_peaks;
};

// Runs the event loop in slices of at most 5 ms, with 1 ms sleeps, so the window's timers and
// queued work run in real time while the monitor records.
void runEvents(double seconds)
{
    const double until = nowSeconds() + seconds;
    while (nowSeconds() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

TEST(CaptureSound, ASnapshotAndACaptureOf1080pWhilePlayingLeaveTheSoundWhole)
{
    // The test is skipped without a sound device, unless TOLVIN_REQUIRE_ALL is 1, in which case it
    // fails instead.
    if (!engine::SoundOutput::deviceAvailable()) {
        if (qgetenv("TOLVIN_REQUIRE_ALL") == "1") FAIL() << "no sound device (PulseAudio) reachable";
        GTEST_SKIP() << "no sound device reachable (start one with scripts/sound_server.sh)";
    }
    test::TestEnvironment env;
    const QString clips = env.path(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(clips));
    QString error;
    // 1080p at 30 fps: the capture's thirty frames at rate 0.3 take 3.3 s.
    ASSERT_TRUE(test::makeClip(clips + QStringLiteral("/00000001.AVI"),
                               {test::VideoCodec::Mjpeg, 8.0, 30, 1920, 1080, true}, &error))
        << error.toStdString();
    auto* player = new FfmpegMoviePlayer;
    std::unique_ptr<MainWindow> window = env.makeMainWindow(player);
    // The context carries the widgets and state that the click handlers act on.
    MainContext& ctx = window->context();
    ScanClips(ctx, clips, QDir(clips).entryList(QDir::Files, QDir::Name));
    QTreeWidget* list = ctx.view.List3;
    ASSERT_GT(list->topLevelItemCount(), 0);
    list->setCurrentItem(list->topLevelItem(0));
    // List3Click opens the selected clip in the player, as a click on the row would.
    List3Click(ctx);
    ASSERT_GT(player->Duration(), 0) << player->lastError().toStdString();
    // Without audio output nothing would reach the monitor, and the test would only measure
    // silence.
    ASSERT_TRUE(player->hasAudioOutput());

    Monitor monitor;
    ASSERT_TRUE(monitor.start()) << "cannot record the sink's monitor";
    // Silences are measured from before playback starts, so the first sound heard opens the
    // window.
    const double from = nowSeconds();
    ctx.view.BTN_PLAY->click();
    runEvents(1.0);
    ctx.view.btn_shot[0]->click();
    runEvents(0.5);
    const double captureFrom = nowSeconds();
    ctx.view.btn_save[0]->click();
    ASSERT_TRUE(ctx.state.main.capture_running);
    while (ctx.state.main.capture_running && nowSeconds() - captureFrom < 15) runEvents(0.05);
    EXPECT_FALSE(ctx.state.main.capture_running) << "the capture did not end";
    const double captureTo = nowSeconds();
    // Half a second more of playback covers any gap that comes as the rate returns to 1.
    runEvents(0.5);
    const double to = nowSeconds();
    ctx.view.BTN_STOP->click();
    // The pictures are written on another thread, so the files are counted only after it is done.
    EXPECT_TRUE(waitForSavedFrames(ctx, 10000));
    QCoreApplication::processEvents();

    EXPECT_TRUE(env.messages.empty());
    // The snapshot's single file lands in CAPTURE, and the thirty frames land in the capture's own
    // folder.
    EXPECT_EQ(QDir(env.homeDir() + QStringLiteral("/TOLVIN/CAPTURE")).entryList(QDir::Files).size(), 1);
    const QString burst = ctx.state.shared.burst_target_dir;
    EXPECT_EQ(QDir(burst).entryList({QStringLiteral("*.bmp")}, QDir::Files).size(), 30);

    double longest = 0;
    QString where;
    // Only gaps over 20 ms are listed, with their times relative to `from`, to help place them
    // against the snapshot and capture times.
    for (const auto& [at, length] : monitor.silences(from, to)) {
        longest = std::max(longest, length);
        if (length > 0.020)
            where += QStringLiteral(" %1 ms at %2 s;").arg(length * 1000, 0, 'f', 1).arg(at - from, 0, 'f', 3);
    }
    EXPECT_LE(longest, 0.020) << "silences over 20 ms:" << where.toStdString() << " (snapshot at 1.0 s, capture from "
                              << captureFrom - from << " s to " << captureTo - from << " s)";
}

}  // namespace
}  // namespace tolvin
