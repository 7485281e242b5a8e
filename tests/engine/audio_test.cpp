// The sound path without a device: gain and tempo.
#include "engine/audio.h"
#include "engine/media_source.h"

#include "engine_clips.h"

#include <cmath>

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
