/*
 * Turns a clip's sound packets into device-ready PCM and plays it. AudioPipeline decodes each
 * packet, resamples it to interleaved s16 at the output rate and channels, trims samples before a
 * seek target and after the picture's end, and passes the rest through a tempo stage: none at
 * speed 1, a TempoStretcher up to twice the speed, an atempo filter graph above that. The
 * resulting PCM is appended to a PcmBuffer under a seek serial, and AudioOutput drains that buffer
 * into a push-mode QAudioSink from a 10 ms timer and on readyRead. The gain is applied as bytes
 * are read, and the sink's processed time, carried across stops by an offset, is the audio clock.
 */
#include "audio.h"

#include "volume_curve.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace tolvin::engine {

// Only a name in this engine for volumeCurveGain(); the mapping itself lives in volume_curve.h.
double volumeToGain(int volume) { return volumeCurveGain(volume); }

void applyGain(int16_t* samples, qint64 count, double gain)
{
    // Gains of 1 or more leave the samples untouched: nothing is ever amplified, so no sample can
    // overflow.
    if (gain >= 1.0) return;
    if (gain <= 0.0) {
        std::memset(samples, 0, size_t(count) * sizeof(int16_t));
        return;
    }
    // Fixed point: the gain as a 16.16 factor, so each sample costs a multiply and a shift.
    // Example: gain 0.5 gives scale 32768, and a sample of 1000 becomes (1000 * 32768) >> 16 =
    // 500.
    const int scale = int(std::lround(gain * 65536.0));
    for (qint64 i = 0; i < count; ++i) samples[i] = int16_t((int32_t(samples[i]) * scale) >> 16);
}

// ---- AudioPipeline ------------------------------------------------------

bool AudioPipeline::open(const AVStream* stream, int rate, int channels, QString* error)
{
    // Fills `error` when one is given and yields false, so each failure below is a single return.
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return fail(QStringLiteral("No decoder for the clip's sound"));
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
        return fail(QStringLiteral("Out of memory"));
    // The packets' time base is given to the decoder before it is opened, so decoded frames'
    // timestamps are in stream units, which convert() turns into seconds through m_timeBase.
    m_decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0) return fail(QStringLiteral("Cannot open the sound decoder"));
    m_timeBase = stream->time_base;
    m_rate = rate;
    m_channels = channels;
    // The tempo stage is built last, once the rate and channels it needs are stored; its success
    // is open()'s result.
    return buildTempoGraph();
}

void AudioPipeline::setTempo(double tempo)
{
    // Speeds outside 0.25 .. 4 are clamped; an unchanged tempo keeps the current stage and
    // everything it has buffered.
    tempo = std::clamp(tempo, 0.25, 4.0);
    if (tempo == m_tempo) return;
    m_tempo = tempo;
    buildTempoGraph();
}

// Leaves exactly one of three states, which filter() tells apart: neither stretcher nor graph
// (pass-through), a stretcher only, or a graph only.
bool AudioPipeline::buildTempoGraph()
{
    m_graph.reset();
    m_source = m_sink = nullptr;
    // The graph's timestamps restart at zero, because filter() numbers frames by their sample
    // count from here.
    m_filterPts = 0;
    // Speed 1, or a pipeline not opened yet (rate 0), needs no stage; filter() then appends
    // samples as they are.
    if (m_tempo == 1.0 || m_rate <= 0) {
        m_stretcher.reset();
        return true;
    }
    if (m_tempo <= kStretcherTempoMax) {
        // Same tempo as before, as after a seek: the stretcher is only cleared, not made again.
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
    // Example: tempo 3 gives the chain "atempo=3.000000".
    chain += QStringLiteral("atempo=%1").arg(rest, 0, 'f', 6);

    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph) return false;
    // The default layout for m_channels as FFmpeg's text name, which both argument strings below
    // need; the layout itself is released at once.
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // abuffer takes s16 at the device rate with a 1/rate time base, so one pts step is one sample,
    // as filter() counts them in m_filterPts.
    const QByteArray sourceArgs = QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=s16:channel_layout=%2")
                                      .arg(m_rate)
                                      .arg(QString::fromLatin1(layoutName))
                                      .toLatin1();
    // aformat pins the graph's output to the same s16 format, rate and layout, so each sink frame
    // can be appended to pcm as raw bytes.
    const QByteArray formatArgs = QStringLiteral("sample_fmts=s16:sample_rates=%1:channel_layouts=%2")
                                .arg(m_rate)
                                .arg(QString::fromLatin1(layoutName))
                                .toLatin1();
    AVFilterContext* format = nullptr;
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    // Creates the source, sink and format filters and links format to sink; the chained && stops
    // at the first failure.
    bool ok = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", sourceArgs.constData(),
                                           nullptr, m_graph.get()) >= 0
              && avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                              m_graph.get()) >= 0
              && avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                              formatArgs.constData(), nullptr, m_graph.get()) >= 0
              && avfilter_link(format, 0, m_sink, 0) >= 0;
    if (ok) {
        outputs = avfilter_inout_alloc();
        inputs = avfilter_inout_alloc();
        ok = outputs && inputs;
    }
    if (ok) {
        // For the parse, `outputs` is the source's open output, labelled in, and `inputs` the
        // format filter's open input, labelled out, so the atempo text is linked between them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = format;
        ok = avfilter_graph_parse_ptr(m_graph.get(), chain.toLatin1().constData(), &inputs, &outputs, nullptr) >= 0
             && avfilter_graph_config(m_graph.get(), nullptr) >= 0;
    }
    // Freed on every path, also when only one of the two was allocated.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // A failed build leaves neither graph nor stretcher, so filter() passes samples through at
    // normal speed.
    if (!ok) {
        m_graph.reset();
        m_source = m_sink = nullptr;
    }
    return ok;
}

// Used after a seek: the decoder is flushed and the resampler dropped (rebuilt from the next
// frame), samples before startSeconds are marked for dropping, and the tempo stage is rebuilt at
// the same tempo.
void AudioPipeline::reset(double startSeconds)
{
    if (m_decoder) avcodec_flush_buffers(m_decoder.get());
    m_resampler.reset();
    m_dropUntil = startSeconds;
    // -1 also makes convert() place an untimed first frame at 0 s.
    m_decodedUntil.store(-1.0);
    buildTempoGraph();
}

void AudioPipeline::decode(const AVPacket* packet, QByteArray& pcm)
{
    if (!m_decoder) return;
    // A refused packet ends the call; a null packet (drain) carries on even if refused, so frames
    // still held come out and the tempo stage is drained too.
    if (avcodec_send_packet(m_decoder.get(), packet) < 0 && packet) return;
    AvFramePtr frame(av_frame_alloc());
    // Converts every frame the decoder has ready; the loop ends when it asks for more input or has
    // nothing left.
    while (frame && avcodec_receive_frame(m_decoder.get(), frame.get()) == 0) {
        convert(frame.get(), pcm);
        av_frame_unref(frame.get());
    }
    if (!packet) filter(nullptr, pcm);
}

void AudioPipeline::convert(AVFrame* decoded, QByteArray& pcm)
{
    // Made from the first decoded frame's layout, format and rate; if that fails, this frame is
    // dropped and the next one tries again.
    if (!m_resampler) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_channels);
        SwrContext* swr = nullptr;
        const int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_rate, &decoded->ch_layout,
                                            AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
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
    // Room for what this frame can produce, including samples the resampler still holds back.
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
    // Clip time of the frame's first sample; a frame without a timestamp is taken to follow what
    // was last produced.
    const double start = timed ? ts * av_q2d(m_timeBase) : std::max(0.0, m_decodedUntil.load());
    int skip = 0;
    if (m_dropUntil >= 0) {
        // Samples before m_dropUntil are skipped. Example at 48000 Hz: a frame starting at 9.98 s
        // with m_dropUntil 10.0 skips lround(0.02 * 48000) = 960 samples.
        if (timed) skip = int(std::clamp<double>(std::lround((m_dropUntil - start) * m_rate), 0, converted));
        // The drop ends with the first frame that reaches past the target; an untimed frame has
        // skip 0 and ends it too.
        if (skip < converted) {
            // The sound may resume a little after the position a seek asked
            // for (AVI rounds it to whole sound blocks, and MediaSource::seek
            // starts early only where that costs no extra decoding). Silence
            // fills the gap, so the sound keeps its place against the picture.
            const double late = start - m_dropUntil;
            // Example: sound resuming at 10.1 s after a seek to 10.0 s gets 4800 silent samples at
            // 48000 Hz first; a gap of 0.25 s or more gets none.
            if (timed && late > 0 && late < kSeekGapFill) silence(int(std::lround(late * m_rate)), pcm);
            m_dropUntil = -1;
        }
    }
    int keep = converted;
    // Example: with m_endSeconds 20.0, a frame starting at 19.99 s keeps lround(0.01 * 48000) =
    // 480 samples at 48000 Hz.
    if (m_endSeconds > 0) keep = int(std::clamp<double>(std::lround((m_endSeconds - start) * m_rate), 0, converted));
    // Nothing left between skip and keep: the whole frame is dropped and m_decodedUntil stays
    // where it was.
    if (skip >= keep) return;
    m_decodedUntil.store(start + double(keep) / m_rate);
    if (skip > 0) {
        // Interleaved s16 is 2 bytes per channel per sample; the kept samples move to the buffer's
        // start, because filter() reads from data[0].
        const int frameBytes = 2 * m_channels;
        std::memmove(out->data[0], out->data[0] + skip * frameBytes, size_t(keep - skip) * size_t(frameBytes));
    }
    out->nb_samples = keep - skip;
    filter(out.get(), pcm);
}

// The silence goes through the tempo stage like decoded sound, so its length changes with the
// speed as the sound's does.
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
    // The stretcher writes its output into pcm itself; a null frame makes it finish what it holds.
    if (m_stretcher) {
        if (frame) m_stretcher->push(reinterpret_cast<const int16_t*>(frame->data[0]), frame->nb_samples, pcm);
        else m_stretcher->finish(pcm);
        return;
    }
    if (!m_graph) {
        if (frame) pcm.append(reinterpret_cast<const char*>(frame->data[0]), frame->nb_samples * frameBytes);
        return;
    }
    if (frame) {
        // Timestamps count samples, matching the source's 1/rate time base.
        frame->pts = m_filterPts;
        m_filterPts += frame->nb_samples;
    }
    // KEEP_REF leaves the frame with its caller; a null frame tells the graph the stream has
    // ended.
    if (av_buffersrc_add_frame_flags(m_source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
    AvFramePtr out(av_frame_alloc());
    // Takes every frame the graph has ready; the loop ends when it needs more input.
    while (out && av_buffersink_get_frame(m_sink, out.get()) >= 0) {
        pcm.append(reinterpret_cast<const char*>(out->data[0]), out->nb_samples * frameBytes);
        av_frame_unref(out.get());
    }
}

// ---- PcmBuffer ------------------------------------------------------------

PcmBuffer::PcmBuffer(QObject* parent) : QIODevice(parent) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

PcmBuffer::~PcmBuffer() = default;

void PcmBuffer::append(const QByteArray& pcm, quint64 serial)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Sound of any serial but the current one was decoded for a position already left, and is
        // dropped.
        if (serial != m_serial || pcm.isEmpty()) return;
        // Compacts once at least half the array has been read, so removals stay in proportion to
        // what was appended. Example: with 600 of 1000 bytes read, those 600 are removed and
        // m_read restarts at 0.
        if (m_read > 0 && m_read * 2 >= m_data.size()) {
            m_data.remove(0, m_read);
            m_read = 0;
        }
        // Past 16 MiB unread the whole block is refused, never cut, so the buffer holds no partial
        // append.
        if (m_data.size() - m_read + pcm.size() > kLimit) return;
        // A wake-up is needed only when the buffer was empty or a read found nothing.
        wake = m_starved || m_data.size() == m_read;
        m_data.append(pcm);
        m_starved = false;
    }
    // A device that found the buffer empty stopped pulling until told.
    if (wake) emit readyRead();
}

// Dropping the bytes and switching the serial under one lock means no append of the old serial can
// land between the two.
void PcmBuffer::restart(quint64 serial)
{
    std::lock_guard lock(m_mutex);
    m_data.clear();
    m_read = 0;
    m_serial = serial;
}

void PcmBuffer::follow(quint64 serial)
{
    std::lock_guard lock(m_mutex);
    m_serial = serial;
}

// The serial stays, so later appends must still carry the current one.
QByteArray PcmBuffer::takeAll()
{
    std::lock_guard lock(m_mutex);
    QByteArray rest = m_data.mid(m_read);
    m_data.clear();
    m_read = 0;
    return rest;
}

qint64 PcmBuffer::bytesAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_data.size() - m_read;
}

void PcmBuffer::setLowWater(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_lowWater = bytes;
}

// Replaces any earlier callback, whoever set it.
void PcmBuffer::setOnLow(const void* owner, std::function<void()> onLow)
{
    std::lock_guard lock(m_callbackMutex);
    m_onLowOwner = owner;
    m_onLow = std::move(onLow);
}

void PcmBuffer::clearOnLow(const void* owner)
{
    std::lock_guard lock(m_callbackMutex);
    if (m_onLowOwner != owner) return;
    m_onLowOwner = nullptr;
    m_onLow = {};
}

bool PcmBuffer::isLow() const
{
    std::lock_guard lock(m_mutex);
    return m_data.size() - m_read < m_lowWater;
}

void PcmBuffer::setTap(std::function<void(const char*, qint64)> tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

qint64 PcmBuffer::readData(char* data, qint64 maxSize)
{
    bool low = false;
    qint64 n = 0;
    {
        std::lock_guard lock(m_mutex);
        // Rounded down to an even byte count, so no 16-bit sample is split between reads.
        n = std::min<qint64>(maxSize, m_data.size() - m_read) & ~qint64(1);
        if (n <= 0) {
            // An empty read marks the buffer starved, so the next append emits readyRead().
            m_starved = true;
            n = 0;
        } else {
            std::memcpy(data, m_data.constData() + m_read, size_t(n));
            m_read += n;
            // The gain scales the copy handed out: buffered bytes stay unscaled, so a volume
            // change reaches even sound already buffered.
            applyGain(reinterpret_cast<int16_t*>(data), n / 2, m_gain.load());
            if (m_tap) m_tap(data, n);
        }
        // Measured after this read, under the lock, from the bytes still unread.
        low = m_data.size() - m_read < m_lowWater;
    }
    // The callback runs without m_mutex, so it may append to or ask this buffer; m_callbackMutex
    // makes clearOnLow() wait while it runs.
    if (low) {
        std::lock_guard lock(m_callbackMutex);
        if (m_onLow) m_onLow();
    }
    return n;
}

// ---- AudioOutput ------------------------------------------------------------

AudioOutput::AudioOutput()
{
    // Without a default device, or with a format it will not take, m_sink stays null and the
    // methods below return early.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    m_format = device.preferredFormat();
    // Int16 to match the pipeline's s16; the device's own rate is kept, or 48000 Hz when it gives
    // none, with one or two channels.
    m_format.setSampleFormat(QAudioFormat::Int16);
    if (m_format.sampleRate() <= 0) m_format.setSampleRate(48000);
    m_format.setChannelCount(std::clamp(m_format.channelCount(), 1, 2));
    if (!device.isFormatSupported(m_format)) return;
    // Example for the low-water mark: at 48000 Hz stereo, 250 ms is 12000 frames of 4 bytes, 48000
    // bytes.
    m_buffer = std::make_unique<PcmBuffer>();
    // Keep a quarter second decoded beyond what the device holds.
    m_buffer->setLowWater(m_format.bytesForDuration(250000));
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    m_feedTimer = std::make_unique<QTimer>();
    m_feedTimer->setTimerType(Qt::PreciseTimer);
    m_feedTimer->setInterval(kFeedMs);
    QObject::connect(m_feedTimer.get(), &QTimer::timeout, [this] { feed(); });
    // Appends come from the decoder thread; the write happens here (queued).
    QObject::connect(m_buffer.get(), &QIODevice::readyRead, m_buffer.get(), [this] { feed(); });
}

AudioOutput::~AudioOutput()
{
    if (!m_sink) return;
    m_feedTimer->stop();
    // The sink's stop may run queued events: no feed() may reach this half-gone object.
    QObject::disconnect(m_buffer.get(), &QIODevice::readyRead, m_buffer.get(), nullptr);
    // Cleared before the sink stops, so a feed() reached during the stop returns at once.
    m_device = nullptr;
    m_sink->stop();
}

bool AudioOutput::deviceAvailable() { return !QMediaDevices::defaultAudioOutput().isNull(); }

void AudioOutput::play()
{
    if (!m_sink) return;
    // A suspended sink resumes with what it held; a stopped one starts anew with a fresh device;
    // an active or idle one needs nothing.
    if (m_sink->state() == QAudio::SuspendedState) {
        m_sink->resume();
    } else if (m_sink->state() == QAudio::StoppedState) {
        // Asked for on every start: some back ends shrink it to what the
        // server granted last time. 100 ms keeps the clock close to what is heard.
        m_sink->setBufferSize(m_format.bytesForDuration(100000));
        m_device = m_sink->start();
        if (!m_device) return;
    } else {
        return;
    }
    // Writes at once instead of waiting for the first timer tick.
    feed();
    m_feedTimer->start();
}

void AudioOutput::pause()
{
    // A sink never started is left alone; the timer stops first, so no write reaches the
    // suspending sink.
    if (!m_sink || m_sink->state() == QAudio::StoppedState) return;
    m_feedTimer->stop();
    m_sink->suspend();
}

void AudioOutput::stop(quint64 serial)
{
    if (!m_sink) return;
    // Stores the clock before the sink stops; with m_lastUsecs 0, seconds() returns this offset
    // while stopped and adds the new processed time after the next start, so the clock goes on
    // instead of jumping back.
    m_offset = seconds();
    m_lastUsecs = 0;
    m_feedTimer->stop();
    m_buffer->restart(serial);
    // Suspended first: the sink waits for the server to confirm that it
    // plays nothing more of what it holds (up to 100 ms). A bare stop only
    // asks for the stream's end, and a busy server went on playing the old
    // position's sound for several milliseconds after the call returned.
    if (m_sink->state() == QAudio::ActiveState || m_sink->state() == QAudio::IdleState) m_sink->suspend();
    m_sink->stop();
    m_device = nullptr;
    // Cleared again after the sink has stopped, so the buffer is empty on return whatever was
    // appended while the stop ran.
    m_buffer->restart(serial);
}

void AudioOutput::feed()
{
    if (!m_device) return;
    const QAudio::State state = m_sink->state();
    // Only a running sink takes writes; suspended and stopped ones are skipped.
    if (state != QAudio::IdleState && state != QAudio::ActiveState) return;
    const int frameBytes = m_format.bytesPerFrame();
    // Whole frames only. Example: 4-byte stereo frames and 1002 bytes free give 1000.
    const qint64 room = m_sink->bytesFree() / frameBytes * frameBytes;
    if (room <= 0) return;
    // The chunk only grows, so steady feeding allocates once.
    if (m_chunk.size() < room) m_chunk.resize(room);
    // read() goes through readData(), which applies the gain and may run the low-water callback.
    const qint64 n = m_buffer->read(m_chunk.data(), room);
    if (n > 0) m_device->write(m_chunk.constData(), n);
}

double AudioOutput::seconds()
{
    if (!m_sink) return 0;
    // While stopped the sink is not asked; the last stored reading stands, which is 0 right after
    // stop().
    const qint64 usecs = m_sink->state() == QAudio::StoppedState ? m_lastUsecs : m_sink->processedUSecs();
    m_lastUsecs = usecs;
    // std::max keeps the clock from ever moving back, even when a reading comes out smaller.
    m_lastValue = std::max(m_lastValue, m_offset + usecs * 1e-6);
    return m_lastValue;
}

// An underrun only means the buffer ran dry, a pause in the sound, so it does not count as
// failure.
bool AudioOutput::failed() const { return m_sink && m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError; }

}  // namespace tolvin::engine
