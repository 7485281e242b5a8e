#pragma once
// Sound decoding: a clip's sound packets to PCM at the device's format and
// the playing tempo, on the clip's decoder thread.
//
//   decoder thread: AudioPipeline  packets -> decoder -> swresample (to the
//                   device's rate and channels, s16) -> tempo filter -> PCM
//   then            SoundQueue     (sound/sound_queue.h) -> the sound thread
//                                  (sound/sound_output.h), which owns the device.

#include "engine/av_util.h"
#include "engine/decode/tempo_stretch.h"

#include <QByteArray>

#include <atomic>
#include <memory>

namespace tolvin::engine {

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
    // Clip seconds of the first sample put out since the open or the last
    // reset(); -1 before it.
    double firstOutput() const { return m_firstOutput; }
    int bytesPerSecond() const { return m_rate * m_channels * 2; }

private:
    static constexpr double kStretcherTempoMax = 2.0;  // TempoStretcher up to here; it fades clicks above
    bool buildTempoGraph();
    void filter(AVFrame* frame, QByteArray& pcm);  // frame: s16 at the output format, or null to drain
    void convert(AVFrame* decoded, QByteArray& pcm);
    void silence(int samples, QByteArray& pcm);  // through the tempo stage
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
    double m_endSeconds = -1;  // clip seconds; later samples are dropped (-1: none)
    double m_firstOutput = -1;
    std::atomic<double> m_decodedUntil{-1.0};
    int64_t m_filterPts = 0;
};

}  // namespace tolvin::engine
