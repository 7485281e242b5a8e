// The player on a real sound device on a trip: the next clip's sound behind
// the playing clip's, judged as in sound_device_test.cpp.
#include "engine_clips.h"
#include "sound_device.h"
#include "tone_clip.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace tolvin::engine;
using namespace tolvin::test;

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
        const int dry = player.soundOutput()->lastUnderflowAt() >=
                                monotonicSeconds() - (reads.timer.elapsed() - actionAt - 200) / 1000.0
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
        const double rate =
            (after.back().second - after.front().second) / ((after.back().first - after.front().first) / 1000.0);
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
        EXPECT_GT(*std::max_element(told.begin(), told.end()), 3.0 - kToneError - 0.02)
            << "the first clip's sound ends early";
        if (withSound) {
            // Its sound follows: a steady rise from 0 on after the first clip's.
            const auto boundary = std::find_if(told.begin() + 1, told.end(), [&](double t) { return t < 0.5; });
            ASSERT_NE(boundary, told.end()) << "the second clip's sound was not heard";
            EXPECT_LT(*boundary, kToneError + 0.02);
            EXPECT_NEAR(told.back(), 1.5, 0.3) << "the second clip's sound does not tell its time";
        }
    }
}
