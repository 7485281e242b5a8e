// The player on a real sound device (the run's PulseAudio with a null sink):
// what the device is given after seeks, stops, loads and rate changes,
// judged by the sound itself (the rising tone tells its clip time) and by the
// server's own count of the times it found the stream empty, and the clock
// against a device that stalls or fails. These tests run one at a time
// (RUN_SERIAL): they share the sink.
// Trips: sound_device_trip_test.cpp.
#include "engine_clips.h"
#include "sound_device.h"
#include "tone_clip.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace tolvin::engine;
using namespace tolvin::test;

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
    EXPECT_TRUE(waitWithoutEvents([&] { return buffer->bytesAvailable() == 0; }, kDeviceWaitMs))
        << "not fed while playing";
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
            EXPECT_FALSE(windows[i] < 1.5 - kToneError)
                << "stale sound " << i * 10 << " ms into the sound after the seek";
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

// ---- the clock against a device that stalls or fails ----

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
    EXPECT_TRUE(inStepWithTheSound(player, 3000))
        << "the picture is not where the sound is: " << player.CurrentPosition() << " against " << heardNow(player);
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
