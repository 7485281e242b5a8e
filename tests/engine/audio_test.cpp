// The sound path without a device: gain and tempo, and what reaches the
// device after a seek (through the decoder thread). The player on a real
// sound device: sound_device_test.cpp.
#include "engine/decode/audio_pipeline.h"
#include "engine/decode/decoder_thread.h"
#include "engine/source/media_source.h"
#include "engine/sound/sound_output.h"
#include "engine/sound/sound_queue.h"
#include "engine/sound/volume_curve.h"
#include "ffmpeg_movie_player.h"

#include "engine_clips.h"
#include "tone_clip.h"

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

TEST(Audio, ApplyGainScalesTheSamples)
{
    // The loudness curve itself: volume_curve_test.cpp.
    std::vector<int16_t> samples = {10000, -10000, 32767, -32768};
    applyGain(samples.data(), qint64(samples.size()), 0.1);
    EXPECT_NEAR(samples[0], 1000, 1);
    EXPECT_NEAR(samples[1], -1000, 1);
    EXPECT_NEAR(samples[2], 3277, 1);
    applyGain(samples.data(), qint64(samples.size()), 0.0);
    EXPECT_EQ(samples, (std::vector<int16_t>{0, 0, 0, 0}));
}

namespace {

// Everything `queue` holds, taken as the sound thread takes it.
QByteArray takeAll(SoundQueue& queue)
{
    QByteArray out;
    char block[4096];
    while (const qint64 n = queue.take(block, sizeof block)) out.append(block, int(n));
    return out;
}

}  // namespace

TEST(Audio, SoundQueueAppliesTheGainAsItIsTaken)
{
    SoundQueue buffer;
    std::vector<int16_t> tone(1000, 20000);
    buffer.append(QByteArray(reinterpret_cast<const char*>(tone.data()), int(tone.size() * 2)), 0, 0);
    buffer.setGain(0.1);
    std::vector<int16_t> out(1000);
    ASSERT_EQ(buffer.take(reinterpret_cast<char*>(out.data()), 2000), 2000);
    EXPECT_NEAR(out[0], 2000, 1);
    EXPECT_EQ(buffer.bytesAvailable(), 0);
    buffer.append(QByteArray(reinterpret_cast<const char*>(tone.data()), 200), 0, 0);
    buffer.setGain(volumeToGain(-10000));
    ASSERT_EQ(buffer.take(reinterpret_cast<char*>(out.data()), 200), 200);
    EXPECT_EQ(out[0], 0);
}

// Each piece taken tells the clip time of its first sample: the block's,
// moved on by what was taken of it before, at the block's tempo.
TEST(Audio, SoundQueueTellsTheClipTimeOfWhatIsTaken)
{
    SoundQueue queue(48000 * 4, 4);
    queue.append(QByteArray(48000 * 4, 0), 0, 2.0, 2.0);  // 1 s of sound for 2 s of clip
    queue.append(QByteArray(4800 * 4, 0), 0, 4.0, 0.5);
    std::vector<char> out(48000 * 4);
    SoundQueue::Piece piece;
    ASSERT_EQ(queue.take(out.data(), 24000 * 4, &piece), 24000 * 4);
    EXPECT_DOUBLE_EQ(piece.clipTime, 2.0);
    ASSERT_EQ(queue.take(out.data(), 48000 * 4, &piece), 24000 * 4);  // the rest of the first block only
    EXPECT_DOUBLE_EQ(piece.clipTime, 3.0);
    EXPECT_DOUBLE_EQ(piece.tempo, 2.0);
    ASSERT_EQ(queue.take(out.data(), 2400 * 4 + 2, &piece), 2400 * 4);  // whole frames
    EXPECT_DOUBLE_EQ(piece.clipTime, 4.0);
    ASSERT_EQ(queue.take(out.data(), 48000 * 4, &piece), 2400 * 4);
    EXPECT_DOUBLE_EQ(piece.clipTime, 4.025);
    EXPECT_FALSE(queue.drained());
    queue.markEnd(0);
    EXPECT_TRUE(queue.drained());
}

namespace {

struct Decoded {
    std::vector<int16_t> samples;
    double zeroCrossingsPerSecond = 0;
};

// All of `clip`'s sound through a pipeline at `tempo`, as s16 at `rate` Hz
// and `channels` channels.
QByteArray decodeAllSound(const QString& clip, int rate, int channels, double tempo)
{
    QString error;
    auto source = MediaSource::open(clip, true, 5000, &error);
    EXPECT_TRUE(source) << error.toStdString();
    if (!source) return {};
    AudioPipeline pipeline;
    EXPECT_TRUE(pipeline.open(source->audioStream(), rate, channels));
    pipeline.setTempo(tempo);
    QByteArray pcm;
    for (const AvPacketPtr& packet : source->takeEarlyAudio()) pipeline.decode(packet.get(), pcm);
    DecodedFrame frame;
    while (source->next(frame, [&](const AVPacket* packet) { pipeline.decode(packet, pcm); })) {}
    pipeline.decode(nullptr, pcm);
    return pcm;
}

// All of the MJPEG test clip's sound (3 s of a 440 Hz tone), through a pipeline
// at `tempo`, as 16 kHz mono.
Decoded decodeTone(double tempo)
{
    const QByteArray pcm = decodeAllSound(EngineClips::get().mjpeg, 16000, 1, tempo);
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

// Short sounds (a knock, a turn signal's tick) come out of every tempo whole
// and where they belong: a clip with a 4 ms click every 0.52 s, each click
// found within 15 ms of its time divided by the tempo.
TEST(Audio, TempoKeepsEveryClickInItsPlace)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(clipFileName(11));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=black:s=160x120:r=25:d=10",
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc='if(lt(mod(n,24960),192)*gte(n,24960),0.8*sin(2*PI*3000*t),0)':s=48000:d=10",
                            "-c:v",
                            "mjpeg",
                            "-q:v",
                            "5",
                            "-c:a",
                            "pcm_s16le",
                            "-ac",
                            "1",
                            "-f",
                            "avi",
                            clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    for (double tempo : {1.0, 2.0, 1.5, 0.5, 0.3}) {
        SCOPED_TRACE(tempo);
        const QByteArray pcm = decodeAllSound(clip, 48000, 2, tempo);
        // Onsets: the level rises above 0.25 after at least 50 ms below 0.05.
        std::vector<double> onsets;
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
        int quiet = 0;
        for (qsizetype i = 0; i < pcm.size() / 4; ++i) {
            const double level = std::abs(samples[i * 2]) / 32768.0;
            if (level > 0.25 && quiet >= 48000 / 20) onsets.push_back(i / 48000.0);
            quiet = level < 0.05 ? quiet + 1 : level > 0.25 ? 0 : quiet;
        }
        EXPECT_EQ(onsets.size(), 19u);
        for (int k = 1; k <= 19; ++k) {
            const double expected = k * 0.52 / tempo;
            double nearest = 1e9;
            for (double onset : onsets)
                if (std::abs(onset - expected) < std::abs(nearest - expected)) nearest = onset;
            EXPECT_NEAR(nearest, expected, 0.015) << "click " << k;
        }
    }
}

TEST(Audio, SoundQueueRestartDropsEveryByteTheDeviceHasNotTaken)
{
    // The device takes a little of the old position's sound, the player
    // restarts the queue for a seek, and the decoder (not yet aware of the
    // seek) appends more old sound before the new position's arrives.
    SoundQueue buffer;
    const QByteArray before(64 * 1024, char(0x11));
    const QByteArray after(8 * 1024, char(0x22));
    buffer.append(before, 0, 0);
    QByteArray taken(100, 0);
    ASSERT_EQ(buffer.take(taken.data(), taken.size()), 100);
    buffer.restart(1);
    EXPECT_EQ(buffer.bytesAvailable(), 0);
    buffer.append(before, 0, 0.5);  // late: decoded for the old position
    buffer.append(after, 1, 2.0);
    const QByteArray rest = takeAll(buffer);
    EXPECT_EQ(rest, after);
}

// A paused or stopped player's sound stays in the queue: once setHeld(true)
// has returned, nothing is taken, however late the sound thread wakes.
TEST(Audio, AHeldSoundQueueGivesNothingUntilReleased)
{
    SoundQueue queue;
    queue.append(QByteArray(400, 1), 0, 0);
    char block[1000];
    EXPECT_EQ(queue.take(block, 100), 100);
    queue.setHeld(true);
    EXPECT_EQ(queue.take(block, sizeof block), 0);
    queue.append(QByteArray(400, 2), 0, 0.1);
    EXPECT_EQ(queue.take(block, sizeof block), 0);
    EXPECT_EQ(queue.bytesAvailable(), 700);
    queue.setHeld(false);
    EXPECT_EQ(takeAll(queue).size(), 700);
}

TEST(Audio, SoundQueueWakesTheDeviceWhenSoundComesBack)
{
    SoundQueue buffer;
    int ready = 0;
    buffer.setOnData([&ready] { ++ready; });
    // Sound arriving in an empty queue wakes the sound thread; more sound
    // behind it does not need to.
    buffer.append(QByteArray(400, 1), 0, 0);
    EXPECT_EQ(ready, 1);
    buffer.append(QByteArray(400, 1), 0, 0);
    EXPECT_EQ(ready, 1);
    char block[1000];
    EXPECT_EQ(buffer.take(block, sizeof block), 400);
    EXPECT_EQ(buffer.take(block, sizeof block), 400);
    EXPECT_EQ(buffer.take(block, sizeof block), 0);  // ran dry: the sound thread waits here
    buffer.append(QByteArray(400, 1), 0, 0);
    EXPECT_EQ(ready, 2);
    buffer.append(QByteArray(400, 1), 0, 0);
    EXPECT_EQ(ready, 2);
}

TEST(Audio, AfterASeekTheDeviceGetsOnlyTheNewPositionsSoundAtEveryRate)
{
    const QString clip = toneClip();
    ASSERT_FALSE(clip.isEmpty());
    for (double tempo : {1.0, 2.0, 0.5, 0.3}) {
        SCOPED_TRACE(tempo);
        QString error;
        auto source = MediaSource::open(clip, true, 5000, &error);
        ASSERT_TRUE(source) << error.toStdString();
        auto pipeline = std::make_unique<AudioPipeline>();
        ASSERT_TRUE(pipeline->open(source->audioStream(), 48000, 2));
        pipeline->setTempo(tempo);
        SoundQueue pcm;
        pcm.setLowWater(48000 * 4 / 4);
        DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
        thread.setTempo(tempo);
        // Playing from the start: the device has taken a little.
        ASSERT_TRUE(thread.waitForItem(0, 20000, DecoderThread::kCapacity));
        QByteArray block(4 * 4 * kWindow, 0);
        for (qint64 got = 0; got < block.size();) {
            const qint64 n = pcm.take(block.data() + got, block.size() - got);
            ASSERT_GT(n, 0);
            got += n;
        }
        const std::vector<double> early = told(toneTimes(block));
        ASSERT_FALSE(early.empty());
        EXPECT_LT(early.front(), 0.1);

        // The player's order for a seek: the device's buffer first, then the decoder.
        pcm.restart(1);
        thread.seek(2.0, 1);
        QByteArray heard;
        QueuedFrame item;
        for (;;) {
            ASSERT_TRUE(thread.waitForItem(1, 20000));
            if (!thread.front(1, item)) break;  // the thread is idle at the end
            heard += takeAll(pcm);
            if (item.kind == QueuedFrame::Kind::End) break;
            thread.pop(item);
        }
        heard += takeAll(pcm);
        const std::vector<double> windows = smoothed(toneTimes(heard));
        const std::vector<double> times = told(windows);
        ASSERT_FALSE(times.empty());
        // Nothing from before the seek (the sound there told 1 s or less);
        // the sound starts at its target and runs on to the end as a steady
        // tone, as long as the clip's last second at the tempo.
        EXPECT_FALSE(std::isnan(windows.front())) << "the sound does not start at once";
        EXPECT_NEAR(times.front(), 2.0, kToneError);
        EXPECT_GT(*std::min_element(times.begin(), times.end()), 2.0 - kToneError);
        EXPECT_NEAR(times.back(), 3.0, kToneError);
        EXPECT_NEAR(heard.size() / 4 / 48000.0, 1.0 / tempo, 0.03 / tempo);
        EXPECT_GT(times.size(), windows.size() * 9 / 10);
        double jump = 0;
        for (size_t i = 1; i < times.size(); ++i)
            jump = std::max(jump, std::abs(times[i] - times[i - 1] - 0.01 * tempo));
        EXPECT_LT(jump, 2 * kToneError);
    }
}

// Sound coded in blocks (IMA ADPCM, 2041 samples: 93 ms) resumes after a
// seek exactly at the target, with the part of the block before it dropped:
// none of the block holding the target is lost, and nothing comes early. The
// clip clicks at every frame's start (every 40 ms); each target is a frame.
TEST(Audio, AfterASeekBlockCodedSoundStartsAtTheTarget)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(clipFileName(12));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=black:s=160x120:r=25:d=4",
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc='if(lt(mod(n,882),44),0.8*sin(2*PI*3000*t),0)':s=22050:d=4",
                            "-c:v",
                            "mjpeg",
                            "-q:v",
                            "5",
                            "-c:a",
                            "adpcm_ima_wav",
                            "-ac",
                            "1",
                            "-f",
                            "avi",
                            clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    QString error;
    auto source = MediaSource::open(clip, true, 5000, &error);
    ASSERT_TRUE(source) << error.toStdString();
    auto pipeline = std::make_unique<AudioPipeline>();
    ASSERT_TRUE(pipeline->open(source->audioStream(), 48000, 2));
    SoundQueue pcm;
    DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
    quint64 serial = 0;
    for (int frame = 25; frame < 35; ++frame) {
        const double target = frame * 0.04;
        SCOPED_TRACE(target);
        pcm.restart(++serial);
        thread.seek(target, serial);
        QByteArray heard;
        QueuedFrame item;
        while (heard.size() < 48000 * 4 / 2) {
            ASSERT_TRUE(thread.waitForItem(serial, 20000));
            if (!thread.front(serial, item)) break;
            heard += takeAll(pcm);
            if (item.kind == QueuedFrame::Kind::End) break;
            thread.pop(item);
        }
        // Onsets: the level rises above 0.25 after at least 10 ms below 0.05.
        std::vector<double> onsets;
        const auto* samples = reinterpret_cast<const int16_t*>(heard.constData());
        int quiet = 48000;
        for (qsizetype i = 0; i < std::min<qsizetype>(heard.size() / 4, 48000 * 41 / 100); ++i) {
            const double level = std::abs(samples[i * 2]) / 32768.0;
            if (level > 0.25 && quiet >= 480) onsets.push_back(i / 48000.0);
            quiet = level < 0.05 ? quiet + 1 : level > 0.25 ? 0 : quiet;
        }
        ASSERT_EQ(onsets.size(), 11u) << "clicks lost or added";
        for (size_t k = 0; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k], k * 0.04, 0.002) << "click " << k;
    }
}

// A decoder made for a clip opened ahead starts at the tempo its sound
// pipeline was set to, from the first sound it decodes (no setTempo call).
TEST(Audio, ADecoderStartsAtItsPipelinesTempo)
{
    const QString clip = toneClip();
    ASSERT_FALSE(clip.isEmpty());
    QString error;
    auto source = MediaSource::open(clip, true, 5000, &error);
    ASSERT_TRUE(source) << error.toStdString();
    auto pipeline = std::make_unique<AudioPipeline>();
    ASSERT_TRUE(pipeline->open(source->audioStream(), 48000, 2));
    pipeline->setTempo(2.0);
    SoundQueue pcm;
    DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
    QByteArray heard;
    QueuedFrame item;
    for (;;) {
        ASSERT_TRUE(thread.waitForItem(0, 20000));
        if (!thread.front(0, item) || item.kind == QueuedFrame::Kind::End) break;
        thread.pop(item);
    }
    heard += takeAll(pcm);
    EXPECT_NEAR(heard.size() / 4 / 48000.0, 3.0 / 2.0, 0.05);
}
