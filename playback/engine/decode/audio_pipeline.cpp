/*
 * Turns a stream's compressed sound packets into interleaved s16 PCM at the device's rate and
 * channel count, passed through a tempo stage that keeps the pitch. open() sets up the decoder and
 * then the tempo stage. decode() feeds packets, and each decoded frame goes through convert(),
 * which resamples it, trims it to the seek position and the picture's end, and pads small gaps
 * with silence. filter() then hands the samples to a TempoStretcher, an atempo filter graph, or
 * straight to the output. reset() after a seek flushes the decoder, drops the resampler and
 * rebuilds the tempo stage, so samples from before the seek never come out.
 */
#include "engine/decode/audio_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace tolvin::engine {

// ---- AudioPipeline ------------------------------------------------------

bool AudioPipeline::open(const AVStream* stream, int rate, int channels, QString* error)
{
    // Stores the text only when a caller asked for it, and returns false so each check can end
    // with return fail(...).
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return fail(QStringLiteral("No decoder for the clip's sound"));
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
        return fail(QStringLiteral("Out of memory"));
    // convert() later turns best_effort_timestamp into seconds with m_timeBase, which is this same
    // stream time base.
    m_decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("Cannot open the sound decoder"));
    m_timeBase = stream->time_base;
    m_rate = rate;
    m_channels = channels;
    // At tempo 1 this succeeds without building any stage.
    return buildTempoGraph();
}

void AudioPipeline::setTempo(double tempo)
{
    // Clamped before the comparison, so a request that clamps to the current tempo rebuilds
    // nothing: 5.0 and 4.0 both become 4.0.
    tempo = std::clamp(tempo, 0.25, 4.0);
    if (tempo == m_tempo) return;
    m_tempo = tempo;
    buildTempoGraph();
}

bool AudioPipeline::buildTempoGraph()
{
    // Every rebuild discards the old graph together with any samples still inside it, and restarts
    // the graph's pts at 0.
    m_graph.reset();
    m_source = m_sink = nullptr;
    m_filterPts = 0;
    // With no stage at all, filter() appends samples unchanged; m_rate is 0 until open() has set
    // it.
    if (m_tempo == 1.0 || m_rate <= 0) {
        m_stretcher.reset();
        return true;
    }
    // Every tempo up to kStretcherTempoMax, slower ones included, goes to the stretcher; a
    // stretcher made for the same tempo is only reset.
    if (m_tempo <= kStretcherTempoMax) {
        if (m_stretcher && m_stretcherTempo == m_tempo) {
            m_stretcher->reset();
        } else {
            m_stretcher = std::make_unique<TempoStretcher>(m_rate, m_channels, m_tempo);
            m_stretcherTempo = m_tempo;
        }
        return true;
    }
    m_stretcher.reset();
    // atempo takes factors from 0.5 up; slower speeds chain several.
    QString chain;
    double rest = m_tempo;
    while (rest < 0.5) {
        chain += QStringLiteral("atempo=0.5,");
        rest /= 0.5;
    }
    // The factor is written with six decimals: tempo 3 gives "atempo=3.000000".
    chain += QStringLiteral("atempo=%1").arg(rest, 0, 'f', 6);

    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph) return false;
    AVChannelLayout layout;
    // The default layout for the channel count, as text, goes into both the source and format
    // arguments, so the graph's input and output both match the device's format.
    av_channel_layout_default(&layout, m_channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // A time base of 1/rate makes each pts a sample count, which is how filter() numbers its
    // frames.
    const QByteArray sourceArgs = QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=s16:channel_layout=%2")
                                      .arg(m_rate)
                                      .arg(QString::fromLatin1(layoutName))
                                      .toLatin1();
    const QByteArray formatArgs = QStringLiteral("sample_fmts=s16:sample_rates=%1:channel_layouts=%2")
                                      .arg(m_rate)
                                      .arg(QString::fromLatin1(layoutName))
                                      .toLatin1();
    AVFilterContext* format = nullptr;
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    // The chain stops at the first failure; aformat, linked to the sink, pins the output to s16 at
    // m_rate, so sink frames can be appended as raw bytes.
    bool ok = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", sourceArgs.constData(),
                                           nullptr, m_graph.get()) >= 0 &&
              avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                           m_graph.get()) >= 0 &&
              avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", formatArgs.constData(),
                                           nullptr, m_graph.get()) >= 0 &&
              avfilter_link(format, 0, m_sink, 0) >= 0;
    if (ok) {
        outputs = avfilter_inout_alloc();
        inputs = avfilter_inout_alloc();
        ok = outputs && inputs;
    }
    // outputs names the source's "in" pad and inputs names format's "out" pad, so the parsed
    // atempo chain sits between abuffer and aformat.
    if (ok) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = format;
        ok = avfilter_graph_parse_ptr(m_graph.get(), chain.toLatin1().constData(), &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(m_graph.get(), nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // With no graph and no stretcher, filter() passes samples through, so a failed build plays the
    // sound at its own speed.
    if (!ok) {
        m_graph.reset();
        m_source = m_sink = nullptr;
    }
    return ok;
}

void AudioPipeline::reset(double startSeconds)
{
    if (m_decoder) avcodec_flush_buffers(m_decoder.get());
    // Dropping the resampler makes convert() rebuild it from the next decoded frame; clearing
    // m_decodedUntil to -1 makes untimed frames count from 0.
    m_resampler.reset();
    m_dropUntil = startSeconds;
    m_firstOutput = -1;
    m_decodedUntil.store(-1.0);
    buildTempoGraph();
}

void AudioPipeline::decode(const AVPacket* packet, QByteArray& pcm)
{
    if (!m_decoder) return;
    // A rejected packet ends the call, but a drain (null packet) still collects whatever frames
    // remain.
    if (avcodec_send_packet(m_decoder.get(), packet) < 0 && packet) return;
    AvFramePtr frame(av_frame_alloc());
    while (frame && avcodec_receive_frame(m_decoder.get(), frame.get()) == 0) {
        convert(frame.get(), pcm);
        av_frame_unref(frame.get());
    }
    // After the decoder's last frames, the tempo stage is drained too.
    if (!packet) filter(nullptr, pcm);
}

void AudioPipeline::convert(AVFrame* decoded, QByteArray& pcm)
{
    if (!m_resampler) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_channels);
        SwrContext* swr = nullptr;
        // The resampler takes its input format from the first frame it sees.
        int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_rate, &decoded->ch_layout,
                                      AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        // Mono goes to every output channel at its own level (swresample's
        // default spreads it at -3 dB, quieter than other layouts play).
        if (ret >= 0 && decoded->ch_layout.nb_channels == 1 && m_channels > 1) {
            const std::vector<double> matrix(size_t(m_channels), 1.0);
            ret = swr_set_matrix(swr, matrix.data(), 1);
        }
        // On failure this frame is lost, and the next frame tries to build the resampler again.
        if (ret < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return;
        }
        m_resampler.reset(swr);
    }
    AvFramePtr out(av_frame_alloc());
    if (!out) return;
    out->format = AV_SAMPLE_FMT_S16;
    out->sample_rate = m_rate;
    av_channel_layout_default(&out->ch_layout, m_channels);
    // This is an upper bound that includes samples buffered inside the resampler; swr_convert may
    // return fewer.
    out->nb_samples = int(swr_get_out_samples(m_resampler.get(), decoded->nb_samples));
    if (out->nb_samples <= 0 || av_frame_get_buffer(out.get(), 0) < 0) return;
    const int converted = swr_convert(m_resampler.get(), out->data, out->nb_samples,
                                      const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (converted <= 0) return;
    out->nb_samples = converted;

    // Drop what lies before the position a seek asked for, and after the
    // picture's end.
    const int64_t ts = decoded->best_effort_timestamp;
    const bool timed = ts != AV_NOPTS_VALUE;
    // Untimed frames continue from the end of the last output, or from 0.
    const double start = timed ? ts * av_q2d(m_timeBase) : std::max(0.0, m_decodedUntil.load());
    int skip = 0;
    if (m_dropUntil >= 0) {
        // Samples to skip: a seek to 10.0 s with a frame starting at 9.98 s at 48000 Hz skips
        // lround(0.02*48000) = 960. A frame lying wholly before the position is skipped whole, and
        // m_dropUntil stays set.
        if (timed) skip = int(std::clamp<double>(std::lround((m_dropUntil - start) * m_rate), 0, converted));
        if (skip < converted) {
            // The sound may resume a little after the position a seek asked
            // for (AVI rounds it to whole sound blocks, and MediaSource::seek
            // starts early only where that costs no extra decoding). Silence
            // fills the gap, so the sound keeps its place against the picture.
            const double late = start - m_dropUntil;
            // A frame starting at 10.1 s after a seek to 10.0 s gets 4800 samples (at 48000 Hz) of
            // silence first; the output then counts from 10.0 s.
            if (timed && late > 0 && late < kSeekGapFill) {
                if (m_firstOutput < 0) m_firstOutput = m_dropUntil;
                silence(int(std::lround(late * m_rate)), pcm);
            }
            m_dropUntil = -1;
        }
    }
    int keep = converted;
    // With the end at 60.0 s and a frame starting at 59.99 s, lround(0.01*48000) = 480 samples are
    // kept.
    if (m_endSeconds > 0) keep = int(std::clamp<double>(std::lround((m_endSeconds - start) * m_rate), 0, converted));
    // Nothing of this frame is left, so m_decodedUntil is not moved.
    if (skip >= keep) return;
    if (m_firstOutput < 0) m_firstOutput = start + double(skip) / m_rate;
    m_decodedUntil.store(start + double(keep) / m_rate);
    if (skip > 0) {
        const int frameBytes = 2 * m_channels;
        // s16 interleaved is a single plane of 2*m_channels bytes per sample frame; the kept
        // samples are moved to its start.
        std::memmove(out->data[0], out->data[0] + skip * frameBytes, size_t(keep - skip) * size_t(frameBytes));
    }
    out->nb_samples = keep - skip;
    filter(out.get(), pcm);
}

void AudioPipeline::silence(int samples, QByteArray& pcm)
{
    if (samples <= 0) return;
    AvFramePtr frame(av_frame_alloc());
    if (!frame) return;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = m_rate;
    av_channel_layout_default(&frame->ch_layout, m_channels);
    frame->nb_samples = samples;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return;
    av_samples_set_silence(frame->data, 0, samples, m_channels, AV_SAMPLE_FMT_S16);
    filter(frame.get(), pcm);
}

void AudioPipeline::filter(AVFrame* frame, QByteArray& pcm)
{
    const int frameBytes = 2 * m_channels;
    if (m_stretcher) {
        if (frame)
            m_stretcher->push(reinterpret_cast<const int16_t*>(frame->data[0]), frame->nb_samples, pcm);
        else
            m_stretcher->finish(pcm);
        return;
    }
    if (!m_graph) {
        if (frame) pcm.append(reinterpret_cast<const char*>(frame->data[0]), frame->nb_samples * frameBytes);
        return;
    }
    if (frame) {
        // The pts counts samples in the 1/rate time base given to abuffer.
        frame->pts = m_filterPts;
        m_filterPts += frame->nb_samples;
    }
    // With KEEP_REF the graph takes its own reference and the caller's frame stays valid; a null
    // frame marks the end of input. Then every frame the sink has ready is collected.
    if (av_buffersrc_add_frame_flags(m_source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
    AvFramePtr out(av_frame_alloc());
    while (out && av_buffersink_get_frame(m_sink, out.get()) >= 0) {
        pcm.append(reinterpret_cast<const char*>(out->data[0]), out->nb_samples * frameBytes);
        av_frame_unref(out.get());
    }
}

}  // namespace tolvin::engine
