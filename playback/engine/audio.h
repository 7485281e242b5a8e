#pragma once
// The audio path: decoding and tempo on the decoder thread, output through
// Qt Multimedia on the GUI thread.
//
//   decoder thread: AudioPipeline  packets -> decoder -> swresample (to the
//                   device's rate and channels, s16) -> tempo filter -> PCM
//   any thread:     PcmBuffer      PCM bytes waiting for the device
//   GUI thread:     AudioOutput    writes the PcmBuffer's sound into a
//                                  QAudioSink (push mode), the volume
//                                  applied on the way; the sink's processed
//                                  time is the audio clock.

#include "av_util.h"
#include "tempo_stretch.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QAudioSink;
class QTimer;

namespace tolvin::engine {

// Volume (-10000 silent .. 0 full) as a linear gain, by the loudness curve
// of volume_curve.h.
double volumeToGain(int volume);
// Scales interleaved signed 16-bit samples in place by `gain` (0 gives silence).
void applyGain(int16_t* samples, qint64 count, double gain);

class AudioPipeline {
public:
    // Decodes `stream` to interleaved s16 at `rate` Hz and `channels` channels.
    bool open(const AVStream* stream, int rate, int channels, QString* error = nullptr);
    // Playback speed 0.25 .. 4; the pitch is kept: up to X2 by a
    // TempoStretcher (short sounds stay whole and in place), faster by
    // libavfilter's atempo.
    void setTempo(double tempo);
    double tempo() const { return m_tempo; }
    // Forgets buffered state (after a seek); samples before `startSeconds`
    // (clip time) are dropped from what follows.
    void reset(double startSeconds);
    // Decodes `packet` (null drains the decoder) and appends PCM to `pcm`.
    void decode(const AVPacket* packet, QByteArray& pcm);
    // Samples from `seconds` (clip time) on are dropped: the picture ends there.
    void setEndSeconds(double seconds) { m_endSeconds = seconds; }
    // Clip seconds up to which PCM has been produced (before the tempo);
    // -1 before the first samples. Any thread.
    double decodedUntil() const { return m_decodedUntil.load(); }

private:
    static constexpr double kStretcherTempoMax = 2.0;  // TempoStretcher up to here; it fades clicks above
    bool buildTempoGraph();
    void filter(AVFrame* frame, QByteArray& pcm);  // frame: s16 at the output format, or null to drain
    void convert(AVFrame* decoded, QByteArray& pcm);
    void silence(int samples, QByteArray& pcm);   // through the tempo stage
    static constexpr double kSeekGapFill = 0.25;  // seconds: a later start after a seek is left as it is

    AvCodecContextPtr m_decoder;
    SwrContextPtr m_resampler;
    std::unique_ptr<TempoStretcher> m_stretcher;
    AvFilterGraphPtr m_graph;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    AVRational m_timeBase{1, 1};
    int m_rate = 0;
    int m_channels = 0;
    double m_tempo = 1.0;
    double m_stretcherTempo = 0;  // the tempo m_stretcher was made for
    double m_dropUntil = -1;  // clip seconds; earlier samples are dropped
    double m_endSeconds = -1; // clip seconds; later samples are dropped (-1: none)
    std::atomic<double> m_decodedUntil{-1.0};
    int64_t m_filterPts = 0;
};

// PCM bytes handed from the decoder thread to the device. Reading applies
// the gain. Thread-safe.
//
// Opened unbuffered: every byte the device has not taken yet is here, so
// restart() really drops it. Each append carries the serial of the seek it
// follows; appends of any other serial than the one given to the last
// restart() are dropped, so sound decoded for an earlier position never
// reaches the device, however the threads interleave.
class PcmBuffer final : public QIODevice {
    Q_OBJECT
public:
    explicit PcmBuffer(QObject* parent = nullptr);
    ~PcmBuffer() override;
    void append(const QByteArray& pcm, quint64 serial = 0);
    // Drops everything buffered; from now on only appends of `serial` count.
    void restart(quint64 serial = 0);
    // Keeps what is buffered; from now on only appends of `serial` count
    // (the sound of the clip that follows on a trip goes on behind it).
    void follow(quint64 serial);
    // Removes and returns everything buffered.
    QByteArray takeAll();
    void setGain(double gain) { m_gain.store(gain); }
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // A live stream: running dry is a pause, not the end.
    bool atEnd() const override { return false; }

    // Below `bytes` buffered the sound runs short: isLow() is true, and
    // `onLow` is called (on the device's thread, no lock of this buffer held)
    // after each read that leaves less, so the decoder can read ahead. One
    // callback at a time, set on behalf of `owner`; clearOnLow(owner) removes
    // it only if it is still that owner's, and returns once no call of it is
    // running, so the owner may then go.
    void setLowWater(qint64 bytes);
    void setOnLow(const void* owner, std::function<void()> onLow);
    void clearOnLow(const void* owner);
    bool isLow() const;
    // Tests and tools: called with every block the device reads, on the
    // device's thread.
    void setTap(std::function<void(const char* data, qint64 size)> tap);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kLimit = 16 * 1024 * 1024;  // far more than any interleaving needs
    mutable std::mutex m_mutex;
    QByteArray m_data;
    qint64 m_read = 0;           // bytes of m_data already read
    quint64 m_serial = 0;        // appends of this serial are kept
    bool m_starved = false;      // a read found nothing: readyRead() when sound comes
    qint64 m_lowWater = 0;
    std::mutex m_callbackMutex;  // held while m_onLow runs and while it changes
    const void* m_onLowOwner = nullptr;
    std::function<void()> m_onLow;
    std::function<void(const char*, qint64)> m_tap;
    std::atomic<double> m_gain{1.0};
};

// The audio device (GUI thread). available() is false when the machine has
// no output device; then nothing here is used.
//
// The sink runs in push mode: every 10 ms while playing, and whenever the
// buffer gets sound after running dry, as much as the sink will take is
// written into it. A started sink is written at once, so the sound resumes
// right after a seek or rate change; a pulling sink would first wait for its
// own 20 ms period.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    static bool deviceAvailable();
    bool isOpen() const { return m_sink != nullptr; }
    const QAudioFormat& format() const { return m_format; }
    PcmBuffer* buffer() { return m_buffer.get(); }

    void play();      // starts or resumes pulling
    void pause();     // suspends, keeping what is buffered
    // Stops and drops what is buffered, here and in the sound server (on
    // return the server has stopped playing it); only sound of `serial` (the
    // seek that follows) is taken from now on.
    void stop(quint64 serial = 0);
    // Seconds of audio the device has consumed since it was created,
    // continuing across stop(); never decreases.
    double seconds();
    bool failed() const;  // the device reported an error

private:
    static constexpr int kFeedMs = 10;  // write interval while playing
    void feed();  // writes what the sink will take now

    QAudioFormat m_format;
    std::unique_ptr<PcmBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_device = nullptr;  // the sink's, valid from start() to stop()
    std::unique_ptr<QTimer> m_feedTimer;
    QByteArray m_chunk;             // reused for each write
    double m_offset = 0;       // seconds consumed before the last restart
    qint64 m_lastUsecs = 0;
    double m_lastValue = 0;
};

}  // namespace tolvin::engine
