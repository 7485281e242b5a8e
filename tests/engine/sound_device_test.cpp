// The player on a real sound device (the run's PulseAudio with a null sink):
// what the device is given after seeks, stops, loads, rate changes and on a
// trip, judged by the sound itself (the rising tone tells its clip time) and
// by the server's own count of the times it found the stream empty. These
// tests run one at a time (RUN_SERIAL): they share the sink.
#include "engine/sound/sound_output.h"
#include "engine/sound/sound_queue.h"
#include "ffmpeg_movie_player.h"

#include "engine_clips.h"
#include "tone_clip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

// The sound server is part of the test run (scripts/test starts one); with
// TOLVIN_REQUIRE_ALL=1 its absence fails the test instead of skipping it.
#define REQUIRE_SOUND_DEVICE()                                                                           \
    do {                                                                                                 \
        if (!SoundOutput::deviceAvailable()) {                                                           \
            if (qgetenv("TOLVIN_REQUIRE_ALL") == "1") FAIL() << "no sound device (PulseAudio) reachable"; \
            GTEST_SKIP() << "no sound device reachable (start one with scripts/sound_server.sh)";        \
        }                                                                                                \
    } while (false)

// What the device read from the player's PCM buffer, block by block.
struct DeviceReads {
    struct Block {
        qint64 atMs;
        QByteArray pcm;
        quint64 generation;  // of the seek (or clip) it was decoded for
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    QElapsedTimer timer;

    explicit DeviceReads(SoundQueue* buffer)
    {
        timer.start();
        buffer->setTap([this](const char* data, qint64 size, quint64 generation) { add(data, size, generation); });
    }
    std::atomic<qint64> bytes{0};  // read so far

    void add(const char* data, qint64 size, quint64 generation)
    {
        std::lock_guard lock(mutex);
        blocks.push_back({timer.elapsed(), QByteArray(data, size), generation});
        bytes += size;
    }
    double seconds() const { return bytes.load() / 4.0 / 48000.0; }
    // Blocks read so far. Read right after a call that holds the queue (a
    // stop, a load), it splits what was read before the call from what was
    // read after it exactly (the tap runs under the queue's lock), which a
    // time stamp of a millisecond cannot. After a seek, which goes on after
    // restarting the queue, ofGeneration() splits exactly.
    size_t count()
    {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
    std::vector<Block> from(size_t index)
    {
        std::lock_guard lock(mutex);
        return std::vector<Block>(blocks.begin() + long(std::min(index, blocks.size())), blocks.end());
    }
    // Blocks of `generation` and later ones (generations only grow).
    std::vector<Block> ofGeneration(quint64 generation)
    {
        std::lock_guard lock(mutex);
        std::vector<Block> out;
        for (const Block& b : blocks)
            if (b.generation >= generation) out.push_back(b);
        return out;
    }
    std::vector<Block> since(qint64 ms)
    {
        std::lock_guard lock(mutex);
        std::vector<Block> out;
        for (const Block& b : blocks)
            if (b.atMs >= ms) out.push_back(b);
        return out;
    }
};

// The sound of `blocks` one after the other.
QByteArray joined(const std::vector<DeviceReads::Block>& blocks)
{
    QByteArray out;
    for (const auto& b : blocks) out += b.pcm;
    return out;
}

void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Seconds of sound in `blocks`.
double secondsOf(const std::vector<DeviceReads::Block>& blocks)
{
    qint64 bytes = 0;
    for (const auto& b : blocks) bytes += b.pcm.size();
    return bytes / 4.0 / 48000.0;
}

// How often the server found the player's stream empty while it played, from
// `sinceMs` on the reads' timer (stamped by DeviceReads) to now: waits for
// the present moment, then counts by the last underflow's time.
int dryAfter(tolvin::FfmpegMoviePlayer& player, qint64 sinceMs, const DeviceReads& reads)
{
    const double since = tolvin::engine::monotonicSeconds() - (reads.timer.elapsed() - sinceMs) / 1000.0;
    return player.soundOutput()->lastUnderflowAt() >= since ? 1 : 0;
}

}  // namespace

// The deadline of every wait on the sound thread: far beyond what it needs on
// a loaded machine (it needs milliseconds); a wait that fails is a fault.
constexpr int kDeviceWaitMs = 5000;

// Waits at most `ms`, running no events, until `done` holds; whether it did.
template <typename Done>
bool waitWithoutEvents(Done done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(1);
    }
    return true;
}

// Waits at most `ms` (running events) until `done` holds; whether it did.
template <typename Done>
bool waitUntil(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return true;
}

// A flushed (or newly started) device is written at once, not at its next
// period: after a seek or a rate change the sound resumes without a gap.
// Then it is kept fed while playing, and sound that arrives in a queue that
// ran dry is written as it comes. None of it waits for the GUI thread.
TEST(AudioDevice, TakesSoundWhenItStartsWhilePlayingAndWhenSoundComesBackWithoutTheGuiThread)
{
    REQUIRE_SOUND_DEVICE();
    SoundOutput out;
    ASSERT_TRUE(out.waitReady(5000));
    SoundQueue* buffer = out.queue();
    const QByteArray sound(SoundOutput::kBytesPerSecond * 3 / 10, char(0));
    // Every wait here runs no events: the GUI thread is busy throughout, and
    // only the sound thread can take the sound. How soon it does is measured
    // by bench/av_sync_bench (the gap after a seek), not here.
    for (quint64 generation : {1, 2, 3}) {
        SCOPED_TRACE(generation);
        out.flush(generation);
        buffer->append(sound, generation, 0);
        out.play();
        EXPECT_TRUE(waitWithoutEvents([&] { return buffer->bytesAvailable() < sound.size(); }, kDeviceWaitMs))
            << "nothing written when the device started";
    }
    EXPECT_TRUE(waitWithoutEvents([&] { return buffer->bytesAvailable() == 0; }, kDeviceWaitMs)) << "not fed while playing";
    // Ran dry; sound that comes back is written as it comes.
    buffer->append(sound, 3, 0.3);
    EXPECT_TRUE(waitWithoutEvents([&] { return buffer->bytesAvailable() < sound.size(); }, kDeviceWaitMs))
        << "sound after running dry was not written";
    // Paused, nothing more is taken, however soon the sound thread wakes.
    out.pause();
    const qint64 held = buffer->bytesAvailable();
    QThread::msleep(50);
    EXPECT_EQ(buffer->bytesAvailable(), held) << "sound taken while paused";
    out.flush(4);
}

TEST(AudioDevice, SeeksStopsLoadsAndRatesHandTheDeviceOnlyCurrentSoundAndNeverRunDry)
{
    REQUIRE_SOUND_DEVICE();
    const QString clip = toneClip();
    ASSERT_FALSE(clip.isEmpty());
    tolvin::FfmpegMoviePlayer player;
    player.setFileName(clip);
    ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
    ASSERT_TRUE(player.hasAudioOutput());
    DeviceReads reads(player.soundBuffer());

    for (double rate : {1.0, 2.0, 0.5, 0.3}) {
        SCOPED_TRACE(rate);
        player.setRate(rate);
        player.SetPosition(0.2);
        player.Play();
        runEventsFor(400);
        // A seek while playing: from its call on, the device reads nothing
        // from before the target, and reads on without running dry.
        const qint64 seekAt = reads.timer.elapsed();
        player.SetPosition(1.5);
        const quint64 seekGeneration = player.soundBuffer()->generation();
        runEventsFor(500);
        const qint64 until = reads.timer.elapsed();
        const auto afterSeek = reads.ofGeneration(seekGeneration);
        ASSERT_FALSE(afterSeek.empty()) << "no sound after the seek";
        // Before the seek the decoder had reached 1.25 s at most.
        const std::vector<double> windows = smoothed(toneTimes(joined(afterSeek)));
        ASSERT_FALSE(windows.empty());
        for (size_t i = 0; i < windows.size(); ++i)
            EXPECT_FALSE(windows[i] < 1.5 - kToneError) << "stale sound " << i * 10 << " ms into the sound after the seek";
        EXPECT_NEAR(windows.front(), 1.5, kToneError);
        const double seconds = secondsOf(afterSeek);
        EXPECT_GT(seconds, 0.5 * (until - seekAt) / 1000.0);
        // Once the new position's sound has started, the server never finds
        // the stream empty: not a millisecond of it is missing (what the
        // server counts is what a listener hears as a gap).
        EXPECT_EQ(dryAfter(player, seekAt + 100, reads), 0) << "the device ran dry";

        // Stop: from its return on nothing more is taken for the device, however
        // late the sound thread wakes; Play then starts at the clip's start.
        player.Stop();
        const size_t stopIndex = reads.count();
        runEventsFor(200);
        EXPECT_TRUE(reads.from(stopIndex).empty()) << "sound read after Stop";
        const size_t playIndex = reads.count();
        player.Play();
        EXPECT_TRUE(waitUntil([&] { return secondsOf(reads.from(playIndex)) >= 0.2; }, kDeviceWaitMs))
            << "no sound after Play";
        const auto afterPlay = reads.from(playIndex);
        const std::vector<double> fromStart = smoothed(toneTimes(joined(afterPlay)));
        ASSERT_FALSE(fromStart.empty());
        EXPECT_LT(fromStart.front(), kToneError);
        player.Stop();
        runEventsFor(50);
    }

    // Rate changes while playing keep the sound coming.
    player.setRate(1.0);
    player.SetPosition(0);
    player.Play();
    for (double rate : {2.0, 0.5, 1.0, 0.3, 2.0}) {
        const qint64 changeAt = reads.timer.elapsed();
        player.setRate(rate);
        EXPECT_TRUE(waitUntil([&] { return secondsOf(reads.since(changeAt)) > 0.2; }, kDeviceWaitMs))
            << "the sound did not come on after the change to " << rate;
        runEventsFor(200);
        EXPECT_EQ(dryAfter(player, changeAt + 100, reads), 0) << "the device ran dry after the change to " << rate;
    }
    player.Stop();

    // A load: the other clip's sound (a steady 440 Hz) never follows into
    // the rising tone's.
    player.setFileName(EngineClips::get().mjpeg);
    const size_t otherIndex = reads.count();
    player.Play();
    ASSERT_TRUE(waitUntil([&] { return secondsOf(reads.from(otherIndex)) >= 0.2; }, kDeviceWaitMs))
        << "the 440 Hz clip played no sound";
    player.setFileName(clip);
    const size_t loadIndex = reads.count();
    player.Play();
    EXPECT_TRUE(waitUntil([&] { return secondsOf(reads.from(loadIndex)) >= 0.3; }, kDeviceWaitMs));
    const auto afterLoad = reads.from(loadIndex);
    const std::vector<double> loaded = toneTimes(joined(afterLoad));
    ASSERT_FALSE(loaded.empty());
    // The other clip's 440 Hz would tell -0.56 s.
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_FALSE(loaded[i] < -kToneError) << "the other clip's sound " << i * 10 << " ms after the load";
    EXPECT_LT(loaded.front(), kToneError);
    player.Stop();
    player.soundBuffer()->setTap({});
}

// On a trip the next clip's sound follows the playing clip's in the device's
// stream: every sample of the first clip's sound up to its picture's end, then
// the next clip's from its start, with the device reading on across the
// boundary as it does within a clip.
TEST(AudioDevice, OnATripTheNextClipsSoundFollowsWithoutAGap)
{
    REQUIRE_SOUND_DEVICE();
    const QString first = toneClip();
    ASSERT_FALSE(first.isEmpty());
    QTemporaryDir dir;
    const QString second = dir.filePath(clipFileName(10));
    ASSERT_TRUE(QFile::copy(first, second));

    for (double rate : {1.0, 2.0}) {
        SCOPED_TRACE(rate);
        tolvin::FfmpegMoviePlayer player;
        player.setFileName(first);
        ASSERT_TRUE(player.hasAudioOutput());
        player.setRate(rate);
        player.setNextFileName(second);
        ASSERT_TRUE(player.waitForNextClip(5000));
        DeviceReads reads(player.soundBuffer());
        qint64 advancedAt = -1;
        QObject::connect(&player, &tolvin::MoviePlayer::ClipAdvanced, [&] { advancedAt = reads.timer.elapsed(); });
        player.Play();
        runEventsFor(200);  // the sound has started
        const int dryBefore = player.soundOutput()->underflows();
        // On until the second clip's sound has been given for 0.7 s after the
        // first clip's (3 s of clip at the rate), however slowly the machine goes.
        EXPECT_TRUE(waitUntil([&] { return advancedAt >= 0 && reads.seconds() >= 3.0 / rate + 0.7; }, 20000))
            << "the trip did not go on to the second clip's sound";
        const int dryBetween = player.soundOutput()->underflows() - dryBefore;
        player.Stop();
        runEventsFor(50);
        player.soundBuffer()->setTap({});

        ASSERT_GE(advancedAt, 0) << "the trip did not reach the second clip";
        EXPECT_EQ(player.FileName(), second);
        const std::vector<double> windows = smoothed(toneTimes(joined(reads.since(0))));
        ASSERT_FALSE(windows.empty());
        EXPECT_LT(windows.front(), kToneError);
        // One jump back, from the first clip's end to the second's start;
        // elsewhere each 10 ms window is 10 ms * rate of clip time on.
        std::vector<size_t> jumps;
        size_t steady = 0, last = 0;
        for (size_t i = 1; i < windows.size(); ++i) {
            if (std::isnan(windows[i])) continue;
            if (steady > 0 && std::abs(windows[i] - windows[last] - 0.01 * rate * double(i - last)) > 2 * kToneError)
                jumps.push_back(i);
            last = i;
            ++steady;
        }
        EXPECT_GT(steady, windows.size() * 9 / 10) << "the sound is not a steady tone throughout";
        ASSERT_EQ(jumps.size(), 1u) << "the sound jumps " << jumps.size() << " times";
        const size_t boundary = jumps.front();
        size_t before = boundary - 1;
        while (before > 0 && std::isnan(windows[before])) --before;
        EXPECT_GT(windows[before], 3.0 - kToneError - 0.02 * rate) << "the first clip's sound ends early";
        EXPECT_LT(windows[boundary], kToneError + 0.02 * rate) << "the second clip's sound starts late";
        EXPECT_LE(boundary - before, 3u) << "a gap at the boundary";
        // Its place in the stream: where the first clip's picture ends.
        EXPECT_NEAR(boundary * 0.01, 3.0 / rate, 0.03);
        // The second clip's sound plays at the trip's rate from its start.
        const size_t span = 50;
        ASSERT_LT(boundary + span, windows.size());
        ASSERT_FALSE(std::isnan(windows[boundary + span]));
        EXPECT_NEAR((windows[boundary + span] - windows[boundary]) / (span * 0.01), rate, 0.1 * rate);
        // The device played on across the boundary: the server never found
        // the stream empty.
        EXPECT_EQ(dryBetween, 0) << "the device ran dry on the trip";
    }
}

// ---- the clock against a device that stalls or fails ----

namespace {

// The clip time being heard now, as the sound thread last learned it.
double heardNow(tolvin::FfmpegMoviePlayer& player)
{
    const AudioReading reading = player.soundOutput()->clock().read();
    return reading.valid ? reading.clipAt(monotonicSeconds()) : -1;
}

// Whether the picture shown is where the sound is heard (within 0.15 s: a
// frame of the 10 fps clip and the reading's carry) within `ms`, running
// events. The picture waits for the sound after the clock comes back from
// the wall clock, so this may take a moment; one that never comes is a fault.
bool inStepWithTheSound(tolvin::FfmpegMoviePlayer& player, int ms)
{
    return waitUntil([&] { return std::abs(player.CurrentPosition() - heardNow(player)) < 0.15; }, ms);
}

// Positions reported by the player, with the time of each on `timer`.
struct Positions {
    std::vector<std::pair<qint64, double>> reports;
    QElapsedTimer timer;
    QMetaObject::Connection connection;
    explicit Positions(tolvin::FfmpegMoviePlayer& player)
    {
        timer.start();
        connection = QObject::connect(&player, &tolvin::MoviePlayer::PositionChanged,
                                      [this](double p) { reports.push_back({timer.elapsed(), p}); });
    }
    ~Positions() { QObject::disconnect(connection); }
    int countSince(qint64 ms) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [ms](const auto& r) { return r.first >= ms; }));
    }
};

}  // namespace

// A device that stops taking sound: after PlaybackClock::kStallSeconds the
// picture goes on by the wall clock; once the device moves again, the clock
// follows the sound again by itself (no seek, no Play) and the picture shown
// is the one the sound is at.
TEST(AudioDevice, TheClockFallsBackWhileTheDeviceStallsAndFollowsTheSoundAgain)
{
    REQUIRE_SOUND_DEVICE();
    tolvin::FfmpegMoviePlayer player;
    player.setFileName(toneClip());
    ASSERT_TRUE(player.hasAudioOutput());
    Positions positions(player);
    player.Play();
    runEventsFor(500);
    EXPECT_TRUE(player.clockFollowsSound());
    EXPECT_TRUE(inStepWithTheSound(player, 3000)) << player.CurrentPosition() << " against " << heardNow(player);

    // Given up after kStallSeconds (0.3 s); the bound leaves a sanitised
    // build on a loaded machine its room, a clock that waits for ever fails.
    player.soundOutput()->stallForTest(true);
    EXPECT_TRUE(waitUntil([&] { return !player.clockFollowsSound(); }, 2000))
        << "the picture waits for a stalled device for ever";
    const qint64 fellBackAt = positions.timer.elapsed();
    EXPECT_TRUE(waitUntil([&] { return positions.countSince(fellBackAt) >= 2; }, kDeviceWaitMs))
        << "the picture stood still while the device stalled";

    player.soundOutput()->stallForTest(false);
    EXPECT_TRUE(waitUntil([&] { return player.clockFollowsSound(); }, kDeviceWaitMs))
        << "not back on the sound after the stall's end";
    EXPECT_TRUE(inStepWithTheSound(player, 3000)) << "the picture is not where the sound is: "
                                                  << player.CurrentPosition() << " against " << heardNow(player);
    player.Stop();
}

// A device that fails (the stream is lost): the picture goes on by
// the wall clock at once; the sound thread connects again and the clock
// follows the sound again; a Pause and Play bring the sound back as well.
TEST(AudioDevice, ADeviceThatFailsLeavesThePictureGoingAndTheSoundComesBack)
{
    REQUIRE_SOUND_DEVICE();
    tolvin::FfmpegMoviePlayer player;
    player.setFileName(toneClip());
    ASSERT_TRUE(player.hasAudioOutput());
    Positions positions(player);
    DeviceReads reads(player.soundBuffer());
    player.Play();
    runEventsFor(400);
    const int index = player.soundOutput()->streamIndex();
    ASSERT_GE(index, 0);
    // The stream fails as when the server drops it (the sound thread's own
    // failure path: the stream is closed, the clock says it failed).
    player.soundOutput()->simulateFailure();
    EXPECT_TRUE(waitUntil([&] { return !player.clockFollowsSound(); }, kDeviceWaitMs))
        << "the clock still waits on a device that failed";
    const qint64 fellBackAt = positions.timer.elapsed();
    EXPECT_TRUE(waitUntil([&] { return positions.countSince(fellBackAt) >= 2; }, kDeviceWaitMs))
        << "the picture stood still after the device failed";
    EXPECT_TRUE(waitUntil([&] { return player.soundOutput()->isReady(); }, 3000)) << "no new stream";
    player.Pause();
    runEventsFor(100);
    const qint64 playAt = reads.timer.elapsed();
    player.Play();
    EXPECT_TRUE(waitUntil([&] { return !reads.since(playAt).empty(); }, kDeviceWaitMs))
        << "Play after the failure brought no sound back";
    EXPECT_NE(player.soundOutput()->streamIndex(), index);
    EXPECT_TRUE(waitUntil([&] { return player.clockFollowsSound(); }, kDeviceWaitMs));
    EXPECT_TRUE(inStepWithTheSound(player, 3000)) << player.CurrentPosition() << " against " << heardNow(player);
    player.Stop();
    player.soundBuffer()->setTap({});
}

// ---- trips: right after the next clip's sound was handed over ----

// A seek, a rate change or a pause that comes once the device already holds
// the next clip's first sound behind the playing clip's: the sound stays
// whole and current (the next clip's sound is opened again after a seek or a
// rate change), and the trip goes on to the next clip with its sound.
TEST(AudioDevice, ASeekRateChangeOrPauseRightAfterTheHandOverKeepsTheTripsSound)
{
    REQUIRE_SOUND_DEVICE();
    const QString first = toneClip();
    ASSERT_FALSE(first.isEmpty());
    QTemporaryDir dir;
    const QString second = dir.filePath(clipFileName(10));
    ASSERT_TRUE(QFile::copy(first, second));
    for (const char* action : {"seek", "rate", "pause"}) {
        SCOPED_TRACE(action);
        tolvin::FfmpegMoviePlayer player;
        player.setFileName(first);
        ASSERT_TRUE(player.hasAudioOutput());
        player.setNextFileName(second);
        ASSERT_TRUE(player.waitForNextClip(5000));
        DeviceReads reads(player.soundBuffer());
        qint64 advancedAt = -1;
        QObject::connect(&player, &tolvin::MoviePlayer::ClipAdvanced, [&] { advancedAt = reads.timer.elapsed(); });
        player.Play();
        ASSERT_TRUE(waitUntil([&] { return player.nextSoundQueued(); }, 4000)) << "the sound was not handed over";
        ASSERT_LT(advancedAt, 0);
        const qint64 actionAt = reads.timer.elapsed();
        double rate = 1.0;
        quint64 seekGeneration = 0;
        if (QByteArray(action) == "seek") {
            player.SetPosition(1.0);
            seekGeneration = player.soundBuffer()->generation();
        } else if (QByteArray(action) == "rate") {
            rate = 2.0;
            player.setRate(rate);
        } else {
            player.Pause();
            runEventsFor(300);
            player.Play();
        }
        ASSERT_TRUE(waitUntil([&] { return advancedAt >= 0; }, 6000)) << "the trip did not reach the second clip";
        EXPECT_EQ(player.FileName(), second);
        runEventsFor(int(600 / rate));
        const int dry = player.soundOutput()->lastUnderflowAt()
                                >= monotonicSeconds() - (reads.timer.elapsed() - actionAt - 200) / 1000.0
                            ? 1
                            : 0;
        player.Stop();
        runEventsFor(50);
        player.soundBuffer()->setTap({});
        EXPECT_EQ(dry, 0) << "the device ran dry";

        // After the action: the first clip's sound on to its end, then the
        // second clip's from its start, each a steady tone; nothing of the
        // second clip's sound before the first clip's ends.
        const auto afterAction = seekGeneration ? reads.ofGeneration(seekGeneration) : reads.since(actionAt);
        const std::vector<double> windows = smoothed(toneTimes(joined(afterAction)));
        std::vector<size_t> jumps;
        size_t last = 0;
        bool any = false;
        for (size_t i = 0; i < windows.size(); ++i) {
            if (std::isnan(windows[i])) continue;
            if (any && windows[i] < windows[last] - 0.5) jumps.push_back(i);
            last = i;
            any = true;
        }
        ASSERT_EQ(jumps.size(), 1u) << "the sound does not go from the first clip to the second once";
        size_t before = jumps.front() - 1;
        while (before > 0 && std::isnan(windows[before])) --before;
        EXPECT_GT(windows[before], 3.0 - kToneError - 0.02 * rate) << "the first clip's sound ends early";
        EXPECT_LT(windows[jumps.front()], kToneError + 0.02 * rate) << "the second clip's sound starts late";
        if (QByteArray(action) == "seek") {
            size_t firstTold = 0;
            while (firstTold < windows.size() && std::isnan(windows[firstTold])) ++firstTold;
            ASSERT_LT(firstTold, windows.size());
            EXPECT_NEAR(windows[firstTold], 1.0, 0.1 + kToneError) << "the sound after the seek is not from its target";
        }
    }
}

// The clip that follows has no sound, or sound at another sample rate: the
// trip goes on with the picture by the wall clock, or with that clip's sound
// resampled to the device (the tone tells its clip time, so its pitch is right).
TEST(AudioDevice, ANextClipWithoutSoundOrAtAnotherRatePlaysOn)
{
    REQUIRE_SOUND_DEVICE();
    const QString first = toneClip();
    ASSERT_FALSE(first.isEmpty());
    QTemporaryDir dir;
    const QString silent = dir.filePath(clipFileName(13));
    ASSERT_TRUE(makeClip(silent, ClipShape{VideoCodec::Mjpeg, 3.0, 10, 160, 120, false}));
    const QString other = dir.filePath(clipFileName(14));
    ASSERT_TRUE(makeToneClip(other, 22050));
    for (const QString& second : {silent, other}) {
        const bool withSound = second == other;
        SCOPED_TRACE(withSound ? "22.05 kHz" : "no sound");
        tolvin::FfmpegMoviePlayer player;
        player.setFileName(first);
        player.setNextFileName(second);
        ASSERT_TRUE(player.waitForNextClip(5000));
        DeviceReads reads(player.soundBuffer());
        Positions positions(player);
        qint64 advancedAt = -1;
        QObject::connect(&player, &tolvin::MoviePlayer::ClipAdvanced, [&] { advancedAt = reads.timer.elapsed(); });
        player.Play();
        ASSERT_TRUE(waitUntil([&] { return advancedAt >= 0; }, 6000)) << "the trip did not reach the second clip";
        runEventsFor(1500);
        EXPECT_EQ(player.hasAudioOutput(), withSound);
        EXPECT_EQ(player.clockFollowsSound(), withSound);
        // The second clip's picture runs at its pace: its positions, as
        // reported, advance as fast as real time between the reports (a late
        // report stretches one span and shortens the next, so the rate over
        // them all stays true on a loaded machine).
        std::vector<std::pair<qint64, double>> after;
        for (const auto& r : positions.reports)
            if (r.first >= positions.timer.elapsed() - 1300) after.push_back(r);
        ASSERT_GE(after.size(), 10u) << "the second clip's picture stood still";
        const double rate = (after.back().second - after.front().second) / ((after.back().first - after.front().first) / 1000.0);
        EXPECT_NEAR(rate, 1.0, 0.2) << "the second clip's picture runs at " << rate << " times real time";
        EXPECT_NEAR(player.CurrentPosition(), 1.5, 0.6);
        player.Stop();
        runEventsFor(50);
        player.soundBuffer()->setTap({});
        const std::vector<double> windows = smoothed(toneTimes(joined(reads.since(0))));
        std::vector<double> told;
        for (double t : windows)
            if (!std::isnan(t)) told.push_back(t);
        ASSERT_FALSE(told.empty());
        EXPECT_GT(*std::max_element(told.begin(), told.end()), 3.0 - kToneError - 0.02) << "the first clip's sound ends early";
        if (withSound) {
            // Its sound follows: a steady rise from 0 on after the first clip's.
            const auto boundary = std::find_if(told.begin() + 1, told.end(), [&](double t) { return t < 0.5; });
            ASSERT_NE(boundary, told.end()) << "the second clip's sound was not heard";
            EXPECT_LT(*boundary, kToneError + 0.02);
            EXPECT_NEAR(told.back(), 1.5, 0.3) << "the second clip's sound does not tell its time";
        }
    }
}
