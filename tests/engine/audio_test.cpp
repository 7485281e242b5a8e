// The sound path: gain and tempo, what reaches the device after a seek
// (through the decoder thread, without a device), and the player on a real
// sound device when one is reachable.
#include "engine/decode/audio_pipeline.h"
#include "engine/decode/decoder_thread.h"
#include "engine/source/media_source.h"
#include "engine/sound/sound_output.h"
#include "engine/sound/sound_queue.h"
#include "engine/sound/volume_curve.h"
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
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=160x120:r=25:d=10", "-f", "lavfi",
                            "-i", "aevalsrc='if(lt(mod(n,24960),192)*gte(n,24960),0.8*sin(2*PI*3000*t),0)':s=48000:d=10",
                            "-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le", "-ac", "1", "-f", "avi", clip});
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

namespace {

constexpr double kToneBase = 1000;   // Hz at clip time 0
constexpr double kToneSlope = 1000;  // Hz per clip second
constexpr int kWindow = 480;         // frames of 48 kHz sound per measured time (10 ms)

// Writes a 3 s clip (10 fps black pictures) whose stereo sound, at
// `sampleRate` Hz, is a rising tone: its frequency tells the clip time
// (1000 Hz + 1000 Hz per second) through resampling and through the tempo
// stage, which keeps the pitch.
bool makeToneClip(const QString& out, int sampleRate)
{
    const QString tone = QStringLiteral("0.5*sin(2*PI*(%1*t+%2*t*t))").arg(kToneBase).arg(kToneSlope / 2);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=160x120:r=10:d=3", "-f", "lavfi",
                            "-i", QStringLiteral("aevalsrc=%1|%1:s=%2:d=3").arg(tone).arg(sampleRate), "-c:v", "mjpeg",
                            "-q:v", "5", "-c:a", "pcm_s16le", "-ac", "2", "-f", "avi", out});
    if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) return true;
    ADD_FAILURE() << "cannot make a tone clip: " << ffmpeg.readAllStandardError().toStdString();
    return false;
}

// The tone clip at 16 kHz, made once.
const QString& toneClip()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString out = dir.filePath(clipFileName(9));
        if (makeToneClip(out, 16000)) path = out;
    }
    return path;
}

// The tone's frequency over `count` samples of the left channel of
// interleaved stereo s16, from the time between the first and the last zero
// crossing (interpolated) and the half periods between them; 0 when fewer
// than two crossings.
double frequencyOf(const int16_t* samples, int count)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = 1; i < count; ++i) {
        const double a = samples[(i - 1) * 2], b = samples[i * 2];
        if ((a < 0) == (b < 0)) continue;
        const double at = i - 1 + a / (a - b);
        if (first < 0) first = at;
        last = at;
        ++crossings;
    }
    return crossings < 2 ? 0 : (crossings - 1) / 2.0 / ((last - first) / 48000.0);
}

// The clip time of each 10 ms window of the tone clip's sound (interleaved
// stereo s16 at 48 kHz). NaN where it tells nothing: a quiet window, or one
// whose halves disagree (it holds a cut between two places).
std::vector<double> toneTimes(const QByteArray& pcm)
{
    std::vector<double> times;
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    for (qsizetype at = 0; at + kWindow <= frames; at += kWindow) {
        const int16_t* window = samples + at * 2;
        int peak = 0;
        for (int i = 0; i < kWindow; ++i) peak = std::max(peak, std::abs(int(window[i * 2])));
        const double whole = frequencyOf(window, kWindow);
        const double firstHalf = frequencyOf(window, kWindow / 2);
        const double secondHalf = frequencyOf(window + kWindow, kWindow / 2);
        const bool steady = std::abs(firstHalf - secondHalf) < 0.05 * whole + 30;
        times.push_back(peak > 3000 && steady ? (whole - kToneBase) / kToneSlope : std::nan(""));
    }
    return times;
}

// Through the tempo stage, which works on windows of the sound, a 10 ms
// window tells the clip time only to within about 0.09 s; the median of five
// to within kToneError. Without it (X1) to within 0.001 s.
constexpr double kToneError = 0.05;

// Each window's time as the median of it and its four neighbours (NaN stays NaN).
std::vector<double> smoothed(const std::vector<double>& times)
{
    std::vector<double> out(times.size(), std::nan(""));
    for (size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        std::vector<double> near;
        for (size_t j = i >= 2 ? i - 2 : 0; j < std::min(times.size(), i + 3); ++j)
            if (!std::isnan(times[j])) near.push_back(times[j]);
        std::nth_element(near.begin(), near.begin() + long(near.size() / 2), near.end());
        out[i] = near[near.size() / 2];
    }
    return out;
}

std::vector<double> told(const std::vector<double>& times)
{
    std::vector<double> out;
    for (double t : times)
        if (!std::isnan(t)) out.push_back(t);
    return out;
}

}  // namespace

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
        for (size_t i = 1; i < times.size(); ++i) jump = std::max(jump, std::abs(times[i] - times[i - 1] - 0.01 * tempo));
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
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=160x120:r=25:d=4", "-f", "lavfi",
                            "-i", "aevalsrc='if(lt(mod(n,882),44),0.8*sin(2*PI*3000*t),0)':s=22050:d=4", "-c:v", "mjpeg",
                            "-q:v", "5", "-c:a", "adpcm_ima_wav", "-ac", "1", "-f", "avi", clip});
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

// ---- on a real sound device ----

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
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    QElapsedTimer timer;

    explicit DeviceReads(SoundQueue* buffer)
    {
        timer.start();
        buffer->setTap([this](const char* data, qint64 size) { add(data, size); });
    }
    void add(const char* data, qint64 size)
    {
        std::lock_guard lock(mutex);
        blocks.push_back({timer.elapsed(), QByteArray(data, size)});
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

// The longest time without a read, from the first read on, and the sound read.
std::pair<qint64, double> gapAndSeconds(const std::vector<DeviceReads::Block>& blocks, qint64 untilMs)
{
    qint64 gap = 0;
    qint64 bytes = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) gap = std::max(gap, blocks[i].atMs - blocks[i - 1].atMs);
        bytes += blocks[i].pcm.size();
    }
    if (!blocks.empty()) gap = std::max(gap, untilMs - blocks.back().atMs);
    return {gap, bytes / 4.0 / 48000.0};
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
TEST(AudioDevice, TakesSoundTheMomentItStartsAndWhenSoundComesBack)
{
    REQUIRE_SOUND_DEVICE();
    SoundOutput out;
    ASSERT_TRUE(out.waitReady(5000));
    SoundQueue* buffer = out.queue();
    const QByteArray sound(SoundOutput::kBytesPerSecond * 3 / 10, char(0));
    for (quint64 generation : {1, 2, 3}) {
        SCOPED_TRACE(generation);
        out.flush(generation);
        buffer->append(sound, generation, 0);
        out.play();
        EXPECT_TRUE(waitUntil([&] { return buffer->bytesAvailable() < sound.size(); }, 50))
            << "nothing written when the device started";
    }
    // The GUI thread busy: the sound thread feeds the device all the same.
    QThread::msleep(200);
    EXPECT_LT(buffer->bytesAvailable(), sound.size() / 2) << "not fed while playing";
    ASSERT_TRUE(waitUntil([&] { return buffer->bytesAvailable() == 0; }, 1000));
    QThread::msleep(100);
    buffer->append(sound, 3, 0.3);
    EXPECT_TRUE(waitUntil([&] { return buffer->bytesAvailable() < sound.size(); }, 30))
        << "sound after running dry was not written";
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
        runEventsFor(500);
        const qint64 until = reads.timer.elapsed();
        const auto afterSeek = reads.since(seekAt);
        ASSERT_FALSE(afterSeek.empty()) << "no sound after the seek";
        // Before the seek the decoder had reached 1.25 s at most.
        const std::vector<double> windows = smoothed(toneTimes(joined(afterSeek)));
        ASSERT_FALSE(windows.empty());
        for (size_t i = 0; i < windows.size(); ++i)
            EXPECT_FALSE(windows[i] < 1.5 - kToneError) << "stale sound " << i * 10 << " ms into the sound after the seek";
        EXPECT_NEAR(windows.front(), 1.5, kToneError);
        const auto [gap, seconds] = gapAndSeconds(afterSeek, until);
        // The device holds 0.2 s: a longer pause in taking sound is heard.
        EXPECT_LT(gap, 200) << "the sound thread stopped taking sound";
        EXPECT_GT(seconds, 0.5 * (until - seekAt) / 1000.0);
        // Once the new position's sound has started, the server never finds
        // the stream empty: not a millisecond of it is missing.
        EXPECT_EQ(dryAfter(player, seekAt + 100, reads), 0) << "the device ran dry";

        // Stop: nothing more is read; Play then starts at the clip's start.
        player.Stop();
        const qint64 stopAt = reads.timer.elapsed();
        runEventsFor(200);
        EXPECT_TRUE(reads.since(stopAt).empty()) << "sound read after Stop";
        const qint64 playAt = reads.timer.elapsed();
        player.Play();
        runEventsFor(300);
        const auto afterPlay = reads.since(playAt);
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
        runEventsFor(400);
        const auto [gap, seconds] = gapAndSeconds(reads.since(changeAt), reads.timer.elapsed());
        EXPECT_LT(gap, 200) << "silent after the change to " << rate;
        EXPECT_GT(seconds, 0.2) << "after the change to " << rate;
        EXPECT_EQ(dryAfter(player, changeAt + 100, reads), 0) << "the device ran dry after the change to " << rate;
    }
    player.Stop();

    // A load: the other clip's sound (a steady 440 Hz) never follows into
    // the rising tone's.
    player.setFileName(EngineClips::get().mjpeg);
    player.Play();
    runEventsFor(300);
    ASSERT_FALSE(reads.since(reads.timer.elapsed() - 300).empty()) << "the 440 Hz clip played no sound";
    player.setFileName(clip);
    const qint64 loadAt = reads.timer.elapsed();
    player.Play();
    runEventsFor(300);
    const auto afterLoad = reads.since(loadAt);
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
        runEventsFor(int((3.0 / rate + 0.4) * 1000));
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
        // The device read on across the boundary.
        const auto blocks = reads.since(0);
        ASSERT_FALSE(blocks.empty());
        // As the device reads within a clip.
        const auto [gap, seconds] = gapAndSeconds(blocks, blocks.back().atMs);
        EXPECT_LT(gap, 200) << "the sound thread stopped taking sound";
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
    EXPECT_NEAR(player.CurrentPosition(), heardNow(player), 0.15);

    player.soundOutput()->stallForTest(true);
    const qint64 stallAt = positions.timer.elapsed();
    runEventsFor(700);
    EXPECT_FALSE(player.clockFollowsSound()) << "the picture waits for a stalled device for ever";
    EXPECT_GE(positions.countSince(stallAt + 400), 2) << "the picture stood still while the device stalled";

    player.soundOutput()->stallForTest(false);
    runEventsFor(1000);
    EXPECT_TRUE(player.clockFollowsSound()) << "not back on the sound within a second of the stall's end";
    EXPECT_NEAR(player.CurrentPosition(), heardNow(player), 0.15) << "the picture is not where the sound is";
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
    const qint64 failAt = positions.timer.elapsed();
    runEventsFor(150);
    EXPECT_FALSE(player.clockFollowsSound()) << "the clock still waits on a device that failed";
    runEventsFor(250);
    EXPECT_GE(positions.countSince(failAt + 50), 2) << "the picture stood still after the device failed";
    EXPECT_TRUE(waitUntil([&] { return player.soundOutput()->isReady(); }, 3000)) << "no new stream";
    player.Pause();
    runEventsFor(100);
    const qint64 playAt = reads.timer.elapsed();
    player.Play();
    runEventsFor(500);
    EXPECT_FALSE(reads.since(playAt).empty()) << "Play after the failure brought no sound back";
    EXPECT_NE(player.soundOutput()->streamIndex(), index);
    EXPECT_TRUE(player.clockFollowsSound());
    EXPECT_NEAR(player.CurrentPosition(), heardNow(player), 0.15);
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
        if (QByteArray(action) == "seek") {
            player.SetPosition(1.0);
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
        const std::vector<double> windows = smoothed(toneTimes(joined(reads.since(actionAt))));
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
        // The second clip's picture runs at its pace: 1.5 s of it in 1.5 s.
        EXPECT_NEAR(player.CurrentPosition(), 1.5, 0.25);
        EXPECT_GE(positions.countSince(advancedAt + 200), 10);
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
