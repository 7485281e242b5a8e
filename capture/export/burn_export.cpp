// The "加上時間" export: the stretch decoded by the player's own engine (so it
// starts and ends on the frames the player shows there), the recording date
// and time drawn into the bottom-right corner by libavfilter's drawtext (and
// after it the speed, when the recorder wrote GPS fixes with one: each frame
// carries its text as frame metadata, which drawtext reads), the picture
// encoded by libx264 and the sound by FFmpeg's AAC encoder, in MP4. Masks are
// painted into each decoded picture before the filter, so they and the time
// share the one pass.

#include "stretch_export.h"

#include "burn_speed.h"
#include "mask_store.h"
#include "output_file.h"
#include "work_common.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvin {

namespace {

// Deleter that lets m_fifo free its FIFO with av_audio_fifo_free when it is reset or the job ends.
struct AudioFifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// Decodes the frames after the current one (up to `last`) on its own thread,
// with the sound packets read on the way, a few frames ahead of the caller.
class DecodeAhead {
public:
    // Stops once `last` is queued, or when destroyed.
    DecodeAhead(engine::MediaSource& source, int64_t last) : m_source(source), m_last(last), m_thread([this] { run(); })
    {}
    // Sets m_stop under the lock and wakes run(), which leaves its wait for room at the next
    // check; join() then waits for the thread to end, so the source is no longer read once this
    // returns.
    ~DecodeAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next frame and the sound read before it; false at the end.
    bool next(engine::DecodedFrame& frame, std::deque<engine::AvPacketPtr>& audio)
    {
        // Waits until a frame is queued or run() has finished. The sound packets are handed over
        // before the empty check, so the packets read after the last frame still reach the caller
        // when this returns false.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_items.empty() || m_done; });
        for (auto& packet : m_audio) audio.push_back(std::move(packet));
        m_audio.clear();
        if (m_items.empty()) return false;
        frame = std::move(m_items.front());
        m_items.pop_front();
        // Wakes run() if it is waiting for the queue to drop below kAhead.
        m_changed.notify_all();
        return true;
    }

private:
    // run() pauses once this many decoded frames are waiting, so at most four sit in the queue
    // while the caller filters and encodes.
    static constexpr size_t kAhead = 4;

    // Each turn decodes one frame outside the lock, so the caller can take frames meanwhile, then
    // queues it under the lock. It stops at the source's end, at a frame past m_last (not queued),
    // after queuing a frame at or past m_last, or on m_stop; m_done then lets next() report the
    // end.
    void run()
    {
        for (;;) {
            engine::DecodedFrame frame;
            std::vector<engine::AvPacketPtr> audio;
            // Every sound packet met while decoding is cloned into a new reference owned here.
            const bool got = m_source.next(frame, [&](const AVPacket* p) { audio.emplace_back(av_packet_clone(p)); });
            std::unique_lock lock(m_mutex);
            for (auto& packet : audio) m_audio.push_back(std::move(packet));
            // A frame past m_last is dropped, but the sound read on the way to it is already
            // queued.
            if (!got || frame.index > m_last) break;
            const bool last = frame.index >= m_last;
            m_items.push_back(std::move(frame));
            m_changed.notify_all();
            if (last) break;
            // Waits for room or for the destructor's stop request.
            m_changed.wait(lock, [this] { return m_items.size() < kAhead || m_stop; });
            if (m_stop) break;
        }
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    engine::MediaSource& m_source;
    const int64_t m_last;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<engine::DecodedFrame> m_items;
    std::vector<engine::AvPacketPtr> m_audio;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is ready
};

// The progress of decoding and encoding; the rest goes to the digests.
constexpr double kEncodeShare = 0.98;

// Joins a label and FFmpeg's text for `code`, as "編碼失敗：" followed by that text.
QString ffmpegFailure(const QString& what, int code)
{
    return QStringLiteral("%1：%2").arg(what, engine::avErrorText(code));
}

// One export run. run() opens the clip, creates the output, then openVideo() and openAudio() (both
// need m_out), writes the header, sends each frame through sendVideo() and takeAudio(), and
// finally flushes both encoders. The request and control are held by reference and must outlive
// the job.
class BurnJob {
public:
    BurnJob(const ExportRequest& request, const WorkControl& control) : m_request(request), m_control(control) {}
    WorkResult run();

private:
    bool openVideo(const AVFrame* first, QString* error);
    bool openAudio(QString* error);
    bool sendVideo(AVFrame* frame, QString* error);
    bool drainVideo(bool flushing, QString* error);
    bool writeEncoded(AVCodecContext* encoder, AVStream* stream, QString* error);
    bool takeAudio(QString* error);
    bool encodeAudio(bool flushing, QString* error);

    const ExportRequest& m_request;
    const WorkControl& m_control;
    std::unique_ptr<engine::MediaSource> m_source;
    // One tick per frame: a frame's pts is its frame index.
    AVRational m_videoTb{1, 1};
    // Index of the stretch's first frame; drainVideo() subtracts it so the output starts at pts 0.
    int64_t m_firstIndex = 0;
    double m_startSeconds = 0;
    double m_endSeconds = 0;
    // The recording start as wall-clock seconds, filled by wallClockSeconds() and used as
    // drawtext's gmtime base.
    qint64 m_epoch = 0;
    bool m_burnSpeed = false;  // the clip has GPS speed: each frame gets kSpeedKey
    std::optional<ClipMasks> m_masks;  // the boxes to hide, when asked for

    AvOutputPtr m_out;
    engine::AvFilterGraphPtr m_graph;
    AVFilterContext* m_bufferIn = nullptr;
    AVFilterContext* m_bufferOut = nullptr;
    engine::AvCodecContextPtr m_videoEncoder;
    AVStream* m_videoStream = nullptr;

    AVStream* m_audioIn = nullptr;
    engine::AvCodecContextPtr m_audioDecoder;
    engine::AvCodecContextPtr m_audioEncoder;
    engine::SwrContextPtr m_resampler;
    std::unique_ptr<AVAudioFifo, AudioFifoFree> m_fifo;
    AVStream* m_audioStream = nullptr;
    std::deque<engine::AvPacketPtr> m_audioPackets;
    int64_t m_audioNext = -1;  // output sample number of the next sample into the FIFO
    // Samples already taken from the FIFO into encoder frames; also the pts of the next sound
    // frame, since the sound time base counts samples.
    int64_t m_audioWritten = 0;
    int64_t m_audioEnd = 0;  // output samples in the stretch
};

// The frame metadata holding the speed text burned after the time.
constexpr char kSpeedKey[] = "tolvin_speed";

// Builds buffer → drawtext → buffersink from the first decoded frame's size, format and aspect,
// then opens libx264 at the size the sink gives. Must run after m_out exists and before the header
// is written.
bool BurnJob::openVideo(const AVFrame* first, QString* error)
{
    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph) return *error = QStringLiteral("記憶體不足"), false;
    // An unknown aspect (numerator 0) is taken as square pixels.
    const AVRational sar = first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
    // The source's parameters: pix_fmt is the numeric AVPixelFormat, and the time base is
    // m_videoTb so pts values are frame indexes.
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                .arg(first->width)
                                .arg(first->height)
                                .arg(first->format)
                                .arg(m_videoTb.num)
                                .arg(m_videoTb.den)
                                .arg(sar.num)
                                .arg(sar.den)
                                .toLatin1();
    int ret = avfilter_graph_create_filter(&m_bufferIn, avfilter_get_by_name("buffer"), "in", args.constData(), nullptr,
                                           m_graph.get());
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("無法建立濾鏡"), ret), false;
    ret = avfilter_graph_create_filter(&m_bufferOut, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       m_graph.get());
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("無法建立濾鏡"), ret), false;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    // The sink only accepts yuv420p, so graph configuration has to convert to the format the
    // encoder is given.
    av_opt_set_int_list(m_bufferOut, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);

    const AVFilter* drawtext = avfilter_get_by_name("drawtext");
    AVFilterContext* text = drawtext ? avfilter_graph_alloc_filter(m_graph.get(), drawtext, "time") : nullptr;
    if (!text) return *error = QStringLiteral("這個系統的 FFmpeg 沒有 drawtext 濾鏡"), false;
    // The frame's time stamp is its clip time; gmtime of the wall-clock start
    // (held as UTC) plus that time gives the recording time, seconds floored.
    // A hair added so that whole-second frame times never fall just short.
    const QByteArray expansion = QStringLiteral("%{pts:gmtime:%1.0001:%Y-%m-%d %H\\:%M\\:%S}").arg(m_epoch).toLatin1() +
                                 (m_burnSpeed ? QByteArray("%{metadata:") + kSpeedKey + "}" : QByteArray());
    // Scaled with picture height: at 1080 lines the font is 49 px and the margin 18 px; small
    // pictures keep at least 12 and 4.
    const int fontSize = std::max(12, first->height / 22);
    const int margin = std::max(4, first->height / 60);
    // A fixed-width font keeps the text width, and so its right-aligned place, steady while the
    // digits change.
    av_opt_set(text, "font", "monospace", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "text", expansion.constData(), AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "fontcolor", "white", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "fontsize", QByteArray::number(fontSize).constData(), AV_OPT_SEARCH_CHILDREN);
    // White text on a filled black box, its border growing with the font size.
    av_opt_set(text, "box", QByteArray::number(1).constData(), AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "boxcolor", "black", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "boxborderw", QByteArray::number(std::max(2, fontSize / 5)).constData(), AV_OPT_SEARCH_CHILDREN);
    // Bottom-right, inset by margin plus the box border: at 1080 lines the border is 9 and the
    // inset 27, leaving the box edge 18 px from the picture edge.
    av_opt_set(text, "x", QByteArray("w-tw-" + QByteArray::number(margin + fontSize / 5)).constData(),
               AV_OPT_SEARCH_CHILDREN);
    av_opt_set(text, "y", QByteArray("h-th-" + QByteArray::number(margin + fontSize / 5)).constData(),
               AV_OPT_SEARCH_CHILDREN);
    // All options were set above, so none are passed here; a failure is reported as a possible
    // font problem.
    ret = avfilter_init_str(text, nullptr);
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("無法準備時間文字（字型？）"), ret), false;
    // Source to text to sink; configuring the graph settles the formats between them.
    if ((ret = avfilter_link(m_bufferIn, 0, text, 0)) < 0 || (ret = avfilter_link(text, 0, m_bufferOut, 0)) < 0 ||
        (ret = avfilter_graph_config(m_graph.get(), nullptr)) < 0)
        return *error = ffmpegFailure(QStringLiteral("無法建立濾鏡"), ret), false;

    // libx264 is looked up by name because an FFmpeg build may not include it.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return *error = QStringLiteral("這個系統的 FFmpeg 沒有 libx264 編碼器"), false;
    m_videoEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = m_videoEncoder.get();
    // Size taken from the configured sink, the frames the encoder will really receive.
    enc->width = av_buffersink_get_w(m_bufferOut);
    enc->height = av_buffersink_get_h(m_bufferOut);
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->sample_aspect_ratio = sar;
    // Same time base as the filter, so filtered pts go to the encoder unscaled; a 1/30 base gives
    // a framerate of 30.
    enc->time_base = m_videoTb;
    enc->framerate = av_inv_q(m_videoTb);
    // Zero lets libavcodec choose the thread count.
    enc->thread_count = 0;
    // Formats such as MP4 need the codec headers in extradata rather than in the stream.
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    ret = avcodec_open2(enc, codec, &options);
    av_dict_free(&options);
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("無法開啟 H.264 編碼器"), ret), false;
    m_videoStream = avformat_new_stream(m_out.get(), nullptr);
    if (!m_videoStream || avcodec_parameters_from_context(m_videoStream->codecpar, enc) < 0)
        return *error = QStringLiteral("記憶體不足"), false;
    // The muxer may change the stream's time base when the header is written, so writeEncoded()
    // rescales each packet.
    m_videoStream->time_base = enc->time_base;
    m_videoStream->sample_aspect_ratio = sar;
    return true;
}

// Sound is optional: a noSound request, no sound stream, no decoder or AAC encoder, or a decoder
// that will not open all leave m_audioIn null and the export goes on silent. Failures after that
// point end the export.
bool BurnJob::openAudio(QString* error)
{
    m_audioIn = m_request.noSound ? nullptr : m_source->audioStream();
    if (!m_audioIn) return true;
    const AVCodec* decoder = avcodec_find_decoder(m_audioIn->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!decoder || !encoder) {
        m_audioIn = nullptr;  // sound that cannot be decoded is left out
        return true;
    }
    m_audioDecoder.reset(avcodec_alloc_context3(decoder));
    if (!m_audioDecoder || avcodec_parameters_to_context(m_audioDecoder.get(), m_audioIn->codecpar) < 0)
        return *error = QStringLiteral("記憶體不足"), false;
    m_audioDecoder->pkt_timebase = m_audioIn->time_base;
    if (avcodec_open2(m_audioDecoder.get(), decoder, nullptr) < 0 || m_audioDecoder->sample_rate <= 0) {
        m_audioIn = nullptr;
        return true;
    }
    m_audioEncoder.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* enc = m_audioEncoder.get();
    // Planar float, the sample format FFmpeg's AAC encoder takes.
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = m_audioDecoder->sample_rate;
    // Mono stays mono and anything wider becomes stereo through the resampler; 64 kbit/s per
    // channel, so stereo is 128000.
    const int channels = std::clamp(m_audioDecoder->ch_layout.nb_channels, 1, 2);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->bit_rate = 64000 * channels;
    // One tick per sample, so m_audioWritten serves directly as the frame pts.
    enc->time_base = AVRational{1, enc->sample_rate};
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(enc, encoder, nullptr);
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("無法開啟 AAC 編碼器"), ret), false;
    SwrContext* swr = nullptr;
    // Converts from the decoder's layout and format to the encoder's at the same sample rate.
    ret = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &m_audioDecoder->ch_layout,
                              m_audioDecoder->sample_fmt, m_audioDecoder->sample_rate, 0, nullptr);
    m_resampler.reset(swr);
    if (ret < 0 || swr_init(swr) < 0) return *error = QStringLiteral("無法轉換聲音格式"), false;
    // Starts with room for four encoder frames; writes grow it when more is queued.
    m_fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, channels, enc->frame_size * 4));
    m_audioStream = avformat_new_stream(m_out.get(), nullptr);
    if (!m_fifo || !m_audioStream || avcodec_parameters_from_context(m_audioStream->codecpar, enc) < 0)
        return *error = QStringLiteral("記憶體不足"), false;
    m_audioStream->time_base = enc->time_base;
    // Uses the stretch bounds run() sets before calling this: a 10 s stretch at 48000 Hz ends at
    // sample 480000.
    m_audioEnd = int64_t(std::llround((m_endSeconds - m_startSeconds) * enc->sample_rate));
    return true;
}

// Collects every packet the encoder has ready; EAGAIN (wants more input) and EOF (fully flushed)
// both end the loop as success.
bool BurnJob::writeEncoded(AVCodecContext* encoder, AVStream* stream, QString* error)
{
    engine::AvPacketPtr packet(av_packet_alloc());
    for (;;) {
        const int ret = avcodec_receive_packet(encoder, packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return *error = ffmpegFailure(QStringLiteral("編碼失敗"), ret), false;
        packet->stream_index = stream->index;
        // Every picture lasts one frame; without a duration MP4's edit list
        // would end at the last picture's start and hide it.
        if (packet->duration <= 0 && encoder == m_videoEncoder.get()) packet->duration = 1;
        // From the encoder's time base to the stream's, which the muxer may have changed.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        // Interleaved writing buffers packets so the sound and picture streams come out ordered by
        // time.
        const int written = av_interleaved_write_frame(m_out.get(), packet.get());
        if (written < 0) return *error = ffmpegFailure(QStringLiteral("無法寫入輸出檔"), written), false;
    }
}

// Moves every frame the filter has ready into the encoder. With `flushing`, after the graph has
// seen its end, it also sends the encoder's end and writes the packets it still holds.
bool BurnJob::drainVideo(bool flushing, QString* error)
{
    engine::AvFramePtr filtered(av_frame_alloc());
    for (;;) {
        const int ret = av_buffersink_get_frame(m_bufferOut, filtered.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) return *error = ffmpegFailure(QStringLiteral("濾鏡失敗"), ret), false;
        // The pts stays the clip frame index through drawtext, for the clock, and starts at zero
        // only here: with first index 450, frame 450 becomes pts 0.
        filtered->pts -= m_firstIndex;
        // Clears the source's picture type so the encoder is not asked to follow it.
        filtered->pict_type = AV_PICTURE_TYPE_NONE;
        const int sent = avcodec_send_frame(m_videoEncoder.get(), filtered.get());
        av_frame_unref(filtered.get());
        if (sent < 0) return *error = ffmpegFailure(QStringLiteral("編碼失敗"), sent), false;
        if (!writeEncoded(m_videoEncoder.get(), m_videoStream, error)) return false;
    }
    if (flushing) {
        avcodec_send_frame(m_videoEncoder.get(), nullptr);
        return writeEncoded(m_videoEncoder.get(), m_videoStream, error);
    }
    return true;
}

bool BurnJob::sendVideo(AVFrame* frame, QString* error)
{
    // KEEP_REF gives the graph its own reference, leaving the caller's frame valid after the call.
    const int ret = av_buffersrc_add_frame_flags(m_bufferIn, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) return *error = ffmpegFailure(QStringLiteral("濾鏡失敗"), ret), false;
    return drainVideo(false, error);
}

// Cuts the FIFO into frames of the encoder's frame size (1024 samples for AAC); a shorter last
// frame is sent only when flushing, followed by the encoder's end.
bool BurnJob::encodeAudio(bool flushing, QString* error)
{
    AVCodecContext* enc = m_audioEncoder.get();
    // An encoder reporting no fixed frame size gets frames of 1024 samples.
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (flushing && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        engine::AvFramePtr frame(av_frame_alloc());
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return *error = QStringLiteral("記憶體不足"), false;
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), n);
        frame->pts = m_audioWritten;
        m_audioWritten += n;
        const int ret = avcodec_send_frame(enc, frame.get());
        if (ret < 0) return *error = ffmpegFailure(QStringLiteral("聲音編碼失敗"), ret), false;
        if (!writeEncoded(enc, m_audioStream, error)) return false;
    }
    if (flushing) {
        avcodec_send_frame(enc, nullptr);
        return writeEncoded(enc, m_audioStream, error);
    }
    return true;
}

// Decodes the sound packets met so far and queues the samples that fall in
// the stretch, placed by their time stamps relative to its first frame.
bool BurnJob::takeAudio(QString* error)
{
    // Without a sound stream, the collected packets are discarded so the queue does not grow.
    if (!m_audioIn) {
        m_audioPackets.clear();
        return true;
    }
    engine::AvFramePtr decoded(av_frame_alloc());
    const int rate = m_audioEncoder->sample_rate;
    // Time stamps are taken relative to the sound stream's own start time when it has one.
    const int64_t audioBase = m_audioIn->start_time != AV_NOPTS_VALUE ? m_audioIn->start_time : 0;
    while (!m_audioPackets.empty()) {
        engine::AvPacketPtr packet = std::move(m_audioPackets.front());
        m_audioPackets.pop_front();
        if (avcodec_send_packet(m_audioDecoder.get(), packet.get()) < 0) continue;  // damaged sound is skipped
        while (avcodec_receive_frame(m_audioDecoder.get(), decoded.get()) == 0) {
            const int64_t ts = decoded->best_effort_timestamp;
            // The position comes from the first decoded frame with a time stamp; later frames
            // follow it by sample count, not by their own stamps. Example: a stamp 0.5 s before
            // the stretch at 48000 Hz gives -24000, so 24000 samples are skipped.
            if (m_audioNext < 0 && ts != AV_NOPTS_VALUE) {
                const double seconds = double(ts - audioBase) * av_q2d(m_audioIn->time_base) - m_startSeconds;
                // A time stamp a day away is damage: such sound is placed at the start.
                m_audioNext = std::abs(seconds) < 86400 ? int64_t(std::llround(seconds * rate)) : 0;
            }
            // Sound without any time stamp starts at the stretch's first sample.
            if (m_audioNext < 0 && ts == AV_NOPTS_VALUE) m_audioNext = 0;
            // Convert, then keep the part inside [0, end).
            const int capacity = swr_get_out_samples(m_resampler.get(), decoded->nb_samples);
            engine::AvFramePtr converted(av_frame_alloc());
            converted->nb_samples = capacity;
            converted->format = m_audioEncoder->sample_fmt;
            converted->sample_rate = rate;
            av_channel_layout_copy(&converted->ch_layout, &m_audioEncoder->ch_layout);
            if (capacity <= 0 || av_frame_get_buffer(converted.get(), 0) < 0) {
                av_frame_unref(decoded.get());
                continue;
            }
            const int got = swr_convert(m_resampler.get(), converted->data, capacity,
                                        const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
            av_frame_unref(decoded.get());
            if (got <= 0) continue;
            // `skip` drops samples before the stretch, `keep` stops at m_audioEnd: at -500 with
            // 1024 converted, 500 are skipped and 524 kept; at 479500 with an end of 480000, 500
            // are kept.
            int64_t skip = std::max<int64_t>(0, -m_audioNext);
            int64_t keep = std::min<int64_t>(got, m_audioEnd - m_audioNext) - skip;
            // A chunk whose first kept sample would land before what is already queued is dropped
            // whole, so the queued sound never runs backward.
            if (m_audioNext + skip < m_audioWritten + av_audio_fifo_size(m_fifo.get())) keep = 0;  // overlap: drop
            if (keep > 0) {
                // A gap before the first kept samples is filled with silence.
                const int64_t queued = m_audioWritten + av_audio_fifo_size(m_fifo.get());
                const int64_t gap = m_audioNext + skip - queued;
                // Only gaps under ten seconds are filled (480000 samples at 48000 Hz); a longer
                // gap leaves the samples right after those queued.
                if (gap > 0 && gap < rate * 10) {
                    engine::AvFramePtr silence(av_frame_alloc());
                    silence->nb_samples = int(gap);
                    silence->format = m_audioEncoder->sample_fmt;
                    silence->sample_rate = rate;
                    av_channel_layout_copy(&silence->ch_layout, &m_audioEncoder->ch_layout);
                    if (av_frame_get_buffer(silence.get(), 0) < 0) return *error = QStringLiteral("記憶體不足"), false;
                    av_samples_set_silence(silence->data, 0, int(gap), silence->ch_layout.nb_channels,
                                           AVSampleFormat(silence->format));
                    av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(silence->data), int(gap));
                }
                // Planar channels: each plane pointer moves past the skipped samples, e.g. 500
                // float samples is 2000 bytes.
                uint8_t* planes[AV_NUM_DATA_POINTERS];
                const int bytes = av_get_bytes_per_sample(m_audioEncoder->sample_fmt);
                for (int c = 0; c < converted->ch_layout.nb_channels; ++c)
                    planes[c] = converted->data[c] + skip * bytes;
                av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), int(keep));
            }
            // Advances by every converted sample, kept or not, so the next chunk's position
            // follows on.
            m_audioNext += got;
            // Encodes whole frames as soon as they are ready, keeping the FIFO short.
            if (!encodeAudio(false, error)) return false;
        }
    }
    return true;
}

WorkResult BurnJob::run()
{
    QString error;
    m_source = engine::MediaSource::open(m_request.clip, true, kOpenDeadlineMs, &error);
    if (!m_source) return failed(QStringLiteral("無法開啟影片：%1").arg(error));
    // Masks are loaded only when the request names a mask file.
    if (!m_request.masks.isEmpty()) {
        m_masks = loadMasks(m_request.masks, m_request.clip, &error);
        if (!m_masks) return failed(QStringLiteral("遮蔽無法使用：%1").arg(error));
    }
    QString note;
    // checkStretch() may refuse the stretch; its `note` is passed on to commitOutput().
    if (const std::optional<WorkResult> refused = checkStretch(m_request, m_source->duration(), &note)) return *refused;
    const QString start = recordingStartOf(m_request.clip, m_source->duration(), m_request.recordingStart);
    // Without a recording start there is no time to draw, so the export fails.
    if (!wallClockSeconds(start, &m_epoch)) return failed(QStringLiteral("不知道這個影片的錄影時間"));
    m_burnSpeed = hasBurnableSpeed(*m_source->telemetry());
    const double frameTime = m_source->timeOf(1);
    // The time of frame 1 is used as one frame's length; av_d2q turns 0.0333… into a fraction
    // close to 1/30.
    m_videoTb = av_d2q(frameTime, 1 << 30);
    m_source->takeEarlyAudio();
    const int64_t lastWanted = m_source->indexAt(m_request.to);

    // Collects the sound packets read while seeking, for takeAudio().
    auto audioSink = [this](const AVPacket* p) { m_audioPackets.emplace_back(av_packet_clone(p)); };
    auto cancelled = [this] { return isCancelled(m_control); };
    engine::DecodedFrame frame;
    // Decodes the frame at `from` into `frame`; a failed seek is a cancel if one was asked for,
    // else a failure.
    if (!m_source->seek(m_request.from, frame, audioSink, cancelled)) {
        if (isCancelled(m_control)) return cancelledResult();
        return failed(QStringLiteral("無法解碼開始時間的畫面"));
    }
    m_firstIndex = frame.index;
    // The mask file's picture size must equal the decoded picture size.
    if (m_masks && m_masks->picture != QSize(frame.frame->width, frame.frame->height))
        return failed(QStringLiteral("遮蔽無法使用：遮蔽檔的畫面大小（%1 x %2）與影片的（%3 x %4）不同")
                          .arg(m_masks->picture.width())
                          .arg(m_masks->picture.height())
                          .arg(frame.frame->width)
                          .arg(frame.frame->height));
    m_startSeconds = m_source->timeOf(m_firstIndex);
    // Adds one frame so the last frame's whole length counts: last frame at 10.0 s, 30 fps, ends
    // at 10.0333 s.
    m_endSeconds = m_source->timeOf(lastWanted) + frameTime;
    // Sound read before the first frame while seeking belongs before the stretch
    // unless it reaches into it; takeAudio() trims by time stamp.

    OutputFile file;
    // The output file exists before the muxer, which writes into it; both stream setups need
    // m_out.
    if (!file.create(m_request.out, &error)) return failed(error);
    m_out = openOutput("mp4", file.file(), &error);
    if (!m_out) return failed(error);
    if (!openVideo(frame.frame.get(), &error) || !openAudio(&error)) return failed(error);
    // Written only after both streams have been added.
    int ret = avformat_write_header(m_out.get(), nullptr);
    if (ret < 0) return failed(ffmpegFailure(QStringLiteral("無法寫入輸出檔"), ret));

    // At least one frame long, so a one-frame stretch still divides by a positive span.
    const double span = std::max(frameTime, m_endSeconds - m_startSeconds);
    // The frames after the first are decoded on a thread of their own, a few
    // ahead of the filter and the encoder.
    DecodeAhead ahead(*m_source, lastWanted);
    for (;;) {
        if (isCancelled(m_control)) return cancelledResult();
        if (m_masks) {
            const std::vector<QRect> boxes = boxesAt(*m_masks, frame.index);
            // Making the frame writable lets the boxes be painted into it before it enters the
            // filter.
            if (!boxes.empty() && (av_frame_make_writable(frame.frame.get()) < 0 ||
                                   !hideInFrame(frame.frame.get(), boxes, m_request.maskLook)))
                return failed(QStringLiteral("這個影片的畫面格式無法加上遮蔽"));
        }
        // pts is the frame index in m_videoTb, so drawtext's gmtime sees the clip time: index
        // times frame length plus m_epoch.
        frame.frame->pts = frame.index;
        if (m_burnSpeed) {
            // The speed at this frame's clip time goes into frame metadata under kSpeedKey, which
            // the %{metadata:} expansion reads.
            const QString speed = burnedSpeedText(*m_source->telemetry(), m_source->timeOf(frame.index));
            av_dict_set(&frame.frame->metadata, kSpeedKey, speed.toLatin1().constData(), 0);
        }
        // The picture first, then the sound packets read up to it.
        if (!sendVideo(frame.frame.get(), &error) || !takeAudio(&error)) return failed(error);
        if (m_control.progress)
            m_control.progress(kEncodeShare *
                               std::clamp((m_source->timeOf(frame.index) - m_startSeconds) / span, 0.0, 1.0));
        // The stretch ends with the frame at lastWanted.
        if (frame.index >= lastWanted) break;
        // Replaces `frame` with the next one and appends its sound to m_audioPackets; the graph
        // keeps its own reference to the frame just sent.
        if (!ahead.next(frame, m_audioPackets)) {
            // Frames the clip holds but the reading could not reach: a
            // failure, never a shorter file.
            if (m_source->inputFailed()) return failed(readFailure(m_source->timeOf(frame.index)));
            break;
        }
    }
    // Sound read after the last frame is decoded and trimmed too.
    if (!takeAudio(&error)) return failed(error);
    // A null frame ends the filter's input; drainVideo(true) then flushes the graph and the
    // encoder. When adding the null frame fails no text was set, hence the fallback message.
    ret = av_buffersrc_add_frame_flags(m_bufferIn, nullptr, 0);
    if (ret < 0 || !drainVideo(true, &error)) return failed(error.isEmpty() ? QStringLiteral("濾鏡失敗") : error);
    // The sound encoder exists only when openAudio() kept a sound stream.
    if (m_audioStream && !encodeAudio(true, &error)) return failed(error);
    ret = av_write_trailer(m_out.get());
    if (ret < 0) return failed(ffmpegFailure(QStringLiteral("無法寫入輸出檔"), ret));
    // The muxer is released before commitOutput() handles the file.
    m_out.reset();
    return commitOutput(file, m_request.clip, m_control, kEncodeShare, note);
}

}  // namespace

// Runs one burn export for `request`, reporting through `control`.
WorkResult burnStretch(const ExportRequest& request, const WorkControl& control)
{
    BurnJob job(request, control);
    return job.run();
}

}  // namespace tolvin
