// The sound path: gain and tempo, what reaches the device after a seek
// (through the decoder thread, without a device), and the player on a real
// sound device when one is reachable.
#include "engine/audio.h"
#include "engine/decoder_thread.h"
#include "engine/media_source.h"
#include "ffmpeg_movie_player.h"

#include "engine_clips.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace tolvin::engine;
using namespace tolvin::test;

TEST(Audio, VolumeIsHundredthsOfADecibel)
{
    struct Case {
        int volume;
        double gain;
    };
    for (const Case& c : std::vector<Case>{{0, 1.0}, {-2000, 0.1}, {-600, 0.501187}, {-4000, 0.01}, {-9999, 1.0011520e-5},
                                           {-10000, 0.0}, {-12000, 0.0}}) {
        EXPECT_NEAR(volumeToGain(c.volume), c.gain, c.gain * 1e-6 + 1e-12) << c.volume;
    }
    std::vector<int16_t> samples = {10000, -10000, 32767, -32768};
    applyGain(samples.data(), qint64(samples.size()), 0.1);
    EXPECT_NEAR(samples[0], 1000, 1);
    EXPECT_NEAR(samples[1], -1000, 1);
    EXPECT_NEAR(samples[2], 3277, 1);
    applyGain(samples.data(), qint64(samples.size()), 0.0);
    EXPECT_EQ(samples, (std::vector<int16_t>{0, 0, 0, 0}));
}

TEST(Audio, PcmBufferAppliesTheGainAsItIsRead)
{
    PcmBuffer buffer;
    std::vector<int16_t> tone(1000, 20000);
    buffer.append(QByteArray(reinterpret_cast<const char*>(tone.data()), int(tone.size() * 2)));
    buffer.setGain(volumeToGain(-2000));
    std::vector<int16_t> out(1000);
    ASSERT_EQ(buffer.read(reinterpret_cast<char*>(out.data()), 2000), 2000);
    EXPECT_NEAR(out[0], 2000, 1);
    EXPECT_EQ(buffer.bytesAvailable(), 0);
    buffer.append(QByteArray(reinterpret_cast<const char*>(tone.data()), 200));
    buffer.setGain(volumeToGain(-10000));
    ASSERT_EQ(buffer.read(reinterpret_cast<char*>(out.data()), 200), 200);
    EXPECT_EQ(out[0], 0);
}

namespace {

struct Decoded {
    std::vector<int16_t> samples;
    double zeroCrossingsPerSecond = 0;
};

// All of the MJPEG test clip's sound (3 s of a 440 Hz tone), through a pipeline
// at `tempo`, as 16 kHz mono.
Decoded decodeTone(double tempo)
{
    QString error;
    auto source = MediaSource::open(EngineClips::get().mjpeg, true, 5000, &error);
    EXPECT_TRUE(source) << error.toStdString();
    if (!source) return {};
    AudioPipeline pipeline;
    EXPECT_TRUE(pipeline.open(source->audioStream(), 16000, 1));
    pipeline.setTempo(tempo);
    QByteArray pcm;
    for (const AvPacketPtr& packet : source->takeEarlyAudio()) pipeline.decode(packet.get(), pcm);
    DecodedFrame frame;
    while (source->next(frame, [&](const AVPacket* packet) { pipeline.decode(packet, pcm); })) {}
    pipeline.decode(nullptr, pcm);
    Decoded out;
    out.samples.resize(size_t(pcm.size() / 2));
    std::memcpy(out.samples.data(), pcm.constData(), out.samples.size() * 2);
    int crossings = 0;
    for (size_t i = 1; i < out.samples.size(); ++i) crossings += (out.samples[i - 1] < 0) != (out.samples[i] < 0);
    out.zeroCrossingsPerSecond = crossings / (out.samples.size() / 16000.0);
    return out;
}

}  // namespace

TEST(Audio, TempoChangesTheLengthAndKeepsThePitch)
{
    for (double tempo : {1.0, 2.0, 0.5, 0.3}) {
        const Decoded decoded = decodeTone(tempo);
        const double seconds = decoded.samples.size() / 16000.0;
        EXPECT_NEAR(seconds, 3.0 / tempo, 0.1 / tempo) << "tempo " << tempo;
        EXPECT_NEAR(decoded.zeroCrossingsPerSecond, 880, 40) << "tempo " << tempo;  // 440 Hz: two crossings a period
    }
}

TEST(Audio, PcmBufferRestartDropsEveryByteTheDeviceHasNotTaken)
{
    // The device reads a little of the old position's sound, the player
    // restarts the buffer for a seek, and the decoder (not yet aware of the
    // seek) appends more old sound before the new position's arrives.
    PcmBuffer buffer;
    const QByteArray before(64 * 1024, char(0x11));
    const QByteArray after(8 * 1024, char(0x22));
    buffer.append(before, 0);
    QByteArray taken(100, 0);
    ASSERT_EQ(buffer.read(taken.data(), taken.size()), 100);
    buffer.restart(1);
    EXPECT_EQ(buffer.bytesAvailable(), 0);
    buffer.append(before, 0);  // late: decoded for the old position
    buffer.append(after, 1);
    const QByteArray rest = buffer.readAll();
    EXPECT_EQ(rest, after);
}

TEST(Audio, PcmBufferWakesTheDeviceWhenSoundComesBack)
{
    PcmBuffer buffer;
    struct {
        int n = 0;
        int count() const { return n; }
    } ready;
    QObject::connect(&buffer, &QIODevice::readyRead, [&ready] { ++ready.n; });
    // Sound arriving in an empty buffer wakes the device; more sound behind
    // it does not need to.
    buffer.append(QByteArray(400, 1));
    EXPECT_EQ(ready.count(), 1);
    buffer.append(QByteArray(400, 1));
    EXPECT_EQ(ready.count(), 1);
    char block[1000];
    EXPECT_EQ(buffer.read(block, sizeof block), 800);
    EXPECT_EQ(buffer.read(block, sizeof block), 0);  // ran dry: a device stops pulling here
    buffer.append(QByteArray(400, 1));
    EXPECT_EQ(ready.count(), 2);
    buffer.append(QByteArray(400, 1));
    EXPECT_EQ(ready.count(), 2);
}

namespace {

constexpr double kRampTop = 0.9;  // the ramp clip's sample value at its end (3 s)

// A 3 s clip (10 fps black pictures) whose stereo sound is a ramp: each sample's
// value tells the clip time it belongs to, through resampling and tempo.
const QString& rampClip()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString out = dir.filePath(clipFileName(9));
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=160x120:r=10:d=3", "-f", "lavfi",
                                "-i", QStringLiteral("aevalsrc=%1*t/3|%1*t/3:s=16000:d=3").arg(kRampTop), "-c:v", "mjpeg",
                                "-q:v", "5", "-c:a", "pcm_s16le", "-ac", "2", "-f", "avi", out});
        if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) path = out;
        else ADD_FAILURE() << "cannot make the ramp clip: " << ffmpeg.readAllStandardError().toStdString();
    }
    return path;
}

double rampTime(int16_t sample) { return sample / 32767.0 / kRampTop * 3.0; }

// Clip times of interleaved stereo s16 PCM (left channel).
std::vector<double> rampTimes(const QByteArray& pcm)
{
    std::vector<double> times;
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    for (qsizetype i = 0; i + 1 < pcm.size() / 2; i += 2) times.push_back(rampTime(samples[i]));
    return times;
}

}  // namespace

TEST(Audio, AfterASeekTheDeviceGetsOnlyTheNewPositionsSoundAtEveryRate)
{
    const QString clip = rampClip();
    ASSERT_FALSE(clip.isEmpty());
    for (double tempo : {1.0, 2.0, 0.5, 0.3}) {
        SCOPED_TRACE(tempo);
        QString error;
        auto source = MediaSource::open(clip, true, 5000, &error);
        ASSERT_TRUE(source) << error.toStdString();
        auto pipeline = std::make_unique<AudioPipeline>();
        ASSERT_TRUE(pipeline->open(source->audioStream(), 48000, 2));
        pipeline->setTempo(tempo);
        PcmBuffer pcm;
        pcm.setLowWater(48000 * 4 / 4);
        DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
        thread.setTempo(tempo);
        // Playing from the start: the device has taken a little.
        ASSERT_TRUE(thread.waitForItem(0, 20000, DecoderThread::kCapacity));
        QByteArray block(4096, 0);
        ASSERT_GT(pcm.read(block.data(), block.size()), 0);
        EXPECT_LT(rampTime(reinterpret_cast<const int16_t*>(block.constData())[0]), 0.1);

        // The player's order for a seek: the device's buffer first, then the decoder.
        pcm.restart(1);
        thread.seek(2.0, 1);
        QByteArray heard;
        QueuedFrame item;
        for (;;) {
            ASSERT_TRUE(thread.waitForItem(1, 20000));
            if (!thread.front(1, item)) break;  // the thread is idle at the end
            heard += pcm.readAll();
            if (item.kind == QueuedFrame::Kind::End) break;
            thread.pop();
        }
        heard += pcm.readAll();
        const std::vector<double> times = rampTimes(heard);
        ASSERT_FALSE(times.empty());
        // Not one sample from before the seek; the sound starts at its target
        // and runs on to the end without a gap.
        EXPECT_NEAR(times.front(), 2.0, 0.02);
        EXPECT_GT(*std::min_element(times.begin(), times.end()), 2.0 - 0.02);
        EXPECT_NEAR(times.back(), 3.0, 0.05);
        EXPECT_NEAR(times.size() / 48000.0, 1.0 / tempo, 0.05 / tempo);
        double jump = 0;
        for (size_t i = 1; i < times.size(); ++i) jump = std::max(jump, std::abs(times[i] - times[i - 1]));
        EXPECT_LT(jump, 0.01);
    }
}

// A decoder made for a clip opened ahead starts at the tempo its sound
// pipeline was set to, from the first sound it decodes (no setTempo call).
TEST(Audio, ADecoderStartsAtItsPipelinesTempo)
{
    const QString clip = rampClip();
    ASSERT_FALSE(clip.isEmpty());
    QString error;
    auto source = MediaSource::open(clip, true, 5000, &error);
    ASSERT_TRUE(source) << error.toStdString();
    auto pipeline = std::make_unique<AudioPipeline>();
    ASSERT_TRUE(pipeline->open(source->audioStream(), 48000, 2));
    pipeline->setTempo(2.0);
    PcmBuffer pcm;
    DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
    QByteArray heard;
    QueuedFrame item;
    for (;;) {
        ASSERT_TRUE(thread.waitForItem(0, 20000));
        if (!thread.front(0, item) || item.kind == QueuedFrame::Kind::End) break;
        thread.pop();
    }
    heard += pcm.readAll();
    EXPECT_NEAR(heard.size() / 4 / 48000.0, 3.0 / 2.0, 0.05);
}

// ---- on a real sound device ----

namespace {

// The sound server is part of the test run (scripts/test starts one); with
// TOLVIN_REQUIRE_ALL=1 its absence fails the test instead of skipping it.
#define REQUIRE_SOUND_DEVICE()                                                                           \
    do {                                                                                                 \
        if (!AudioOutput::deviceAvailable()) {                                                           \
            if (qgetenv("TOLVIN_REQUIRE_ALL") == "1") FAIL() << "no sound device (PulseAudio) reachable"; \
            GTEST_SKIP() << "no sound device reachable (start one with scripts/sound_server.sh)";        \
        }                                                                                                \
    } while (false)

// What the device read from the player's PCM buffer, block by block.
struct DeviceReads {
    struct Block {
        qint64 atMs;
        double first, last, least;  // clip times of its samples
        qint64 bytes;
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    QElapsedTimer timer;

    explicit DeviceReads(PcmBuffer* buffer)
    {
        timer.start();
        buffer->setTap([this](const char* data, qint64 size) {
            const std::vector<double> times = rampTimes(QByteArray::fromRawData(data, size));
            if (times.empty()) return;
            std::lock_guard lock(mutex);
            blocks.push_back({timer.elapsed(), times.front(), times.back(),
                              *std::min_element(times.begin(), times.end()), size});
        });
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

void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// The longest time without a read, from the first read on, and the sound read.
std::pair<qint64, double> gapAndSeconds(const std::vector<DeviceReads::Block>& blocks, qint64 untilMs)
{
    qint64 gap = 0;
    qint64 bytes = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) gap = std::max(gap, blocks[i].atMs - blocks[i - 1].atMs);
        bytes += blocks[i].bytes;
    }
    if (!blocks.empty()) gap = std::max(gap, untilMs - blocks.back().atMs);
    return {gap, bytes / 4.0 / 48000.0};
}

}  // namespace

// A started (or restarted) device is written at once, not at its next
// period: after a seek or a rate change the sound resumes without a gap.
// Then it is kept fed while playing, and sound that arrives in a buffer that
// ran dry is written as it comes.
TEST(AudioDevice, TakesSoundTheMomentItStartsAndWhenSoundComesBack)
{
    REQUIRE_SOUND_DEVICE();
    AudioOutput out;
    ASSERT_TRUE(out.isOpen());
    PcmBuffer* buffer = out.buffer();
    const QByteArray sound(int(out.format().bytesForDuration(300000)), char(0));
    for (quint64 serial : {0, 1, 2}) {
        SCOPED_TRACE(serial);
        out.stop(serial);
        buffer->append(sound, serial);
        out.play();
        EXPECT_LT(buffer->bytesAvailable(), sound.size()) << "nothing written when the device started";
    }
    runEventsFor(200);
    EXPECT_LT(buffer->bytesAvailable(), sound.size() / 2) << "not fed while playing";
    runEventsFor(300);
    ASSERT_EQ(buffer->bytesAvailable(), 0);
    buffer->append(sound, 2);
    runEventsFor(30);
    EXPECT_LT(buffer->bytesAvailable(), sound.size()) << "sound after running dry was not written";
    out.stop(3);
}

TEST(AudioDevice, SeeksStopsLoadsAndRatesHandTheDeviceOnlyCurrentSoundAndNeverRunDry)
{
    REQUIRE_SOUND_DEVICE();
    const QString clip = rampClip();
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
        runEventsFor(500);
        const qint64 until = reads.timer.elapsed();
        const auto afterSeek = reads.since(seekAt);
        ASSERT_FALSE(afterSeek.empty()) << "no sound after the seek";
        for (const auto& b : afterSeek) EXPECT_GE(b.least, 1.5 - 0.02) << "stale sound read " << b.atMs - seekAt << " ms after the seek";
        EXPECT_NEAR(afterSeek.front().first, 1.5, 0.02);
        const auto [gap, seconds] = gapAndSeconds(afterSeek, until);
        EXPECT_LT(gap, 200) << "the device ran dry";
        EXPECT_GT(seconds, 0.5 * (until - seekAt) / 1000.0);

        // Stop: nothing more is read; Play then starts at the clip's start.
        player.Stop();
        const qint64 stopAt = reads.timer.elapsed();
        runEventsFor(200);
        EXPECT_TRUE(reads.since(stopAt).empty()) << "sound read after Stop";
        const qint64 playAt = reads.timer.elapsed();
        player.Play();
        runEventsFor(300);
        const auto afterPlay = reads.since(playAt);
        ASSERT_FALSE(afterPlay.empty());
        EXPECT_LT(afterPlay.front().first, 0.02);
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
        runEventsFor(400);
        const auto [gap, seconds] = gapAndSeconds(reads.since(changeAt), reads.timer.elapsed());
        EXPECT_LT(gap, 200) << "silent after the change to " << rate;
        EXPECT_GT(seconds, 0.2) << "after the change to " << rate;
    }
    player.Stop();

    // A load: the other clip's sound (a 440 Hz tone) never follows into the
    // ramp clip's.
    player.setFileName(EngineClips::get().mjpeg);
    player.Play();
    runEventsFor(300);
    ASSERT_FALSE(reads.since(reads.timer.elapsed() - 300).empty()) << "the tone clip played no sound";
    player.setFileName(clip);
    const qint64 loadAt = reads.timer.elapsed();
    player.Play();
    runEventsFor(300);
    const auto afterLoad = reads.since(loadAt);
    ASSERT_FALSE(afterLoad.empty());
    // Any block of the tone holds negative samples; the ramp has none.
    for (const auto& b : afterLoad) EXPECT_GE(b.least, -0.01) << "the tone clip's sound after the load";
    EXPECT_LT(afterLoad.front().first, 0.02);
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
    const QString first = rampClip();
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
        QByteArray heard;
        std::mutex heardMutex;
        player.soundBuffer()->setTap([&](const char* data, qint64 size) {
            std::lock_guard lock(heardMutex);
            heard.append(data, size);
            // the DeviceReads tap is replaced: keep its blocks too
            const std::vector<double> times = rampTimes(QByteArray::fromRawData(data, size));
            if (times.empty()) return;
            std::lock_guard blocksLock(reads.mutex);
            reads.blocks.push_back({reads.timer.elapsed(), times.front(), times.back(),
                                    *std::min_element(times.begin(), times.end()), size});
        });
        qint64 advancedAt = -1;
        QObject::connect(&player, &tolvin::MoviePlayer::ClipAdvanced, [&] { advancedAt = reads.timer.elapsed(); });
        player.Play();
        runEventsFor(int((3.0 / rate + 0.6) * 1000));
        player.Stop();
        runEventsFor(50);
        player.soundBuffer()->setTap({});

        ASSERT_GE(advancedAt, 0) << "the trip did not reach the second clip";
        EXPECT_EQ(player.FileName(), second);
        std::vector<double> times;
        {
            std::lock_guard lock(heardMutex);
            times = rampTimes(heard);
        }
        ASSERT_FALSE(times.empty());
        EXPECT_LT(times.front(), 0.02);
        // One jump back, from the first clip's end to the second's start.
        std::vector<size_t> jumps;
        for (size_t i = 1; i < times.size(); ++i)
            if (std::abs(times[i] - times[i - 1]) > 0.01) jumps.push_back(i);
        ASSERT_EQ(jumps.size(), 1u) << "the sound jumps " << jumps.size() << " times";
        const size_t boundary = jumps.front();
        EXPECT_GT(times[boundary - 1], 3.0 - 0.03) << "the first clip's sound ends early";
        EXPECT_LT(times[boundary], 0.03) << "the second clip's sound starts late";
        // Its place in the stream: where the first clip's picture ends.
        EXPECT_NEAR(boundary / 48000.0, 3.0 / rate, 0.03 / rate);
        // The second clip's sound plays at the trip's rate from its start.
        const size_t span = std::min<size_t>(times.size() - boundary - 1, 48000 / 4);
        ASSERT_GT(span, 48000u / 10);
        EXPECT_NEAR((times[boundary + span] - times[boundary]) / (span / 48000.0), rate, 0.05 * rate);
        // The device read on across the boundary.
        const auto blocks = reads.since(0);
        ASSERT_FALSE(blocks.empty());
        // As the device reads within a clip (a dry device waits about 390 ms here).
        const auto [gap, seconds] = gapAndSeconds(blocks, blocks.back().atMs);
        EXPECT_LT(gap, 200) << "the device ran dry";
    }
}
