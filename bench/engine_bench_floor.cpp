/*
 * A plain FFmpeg player that opens a clip, seeks, writes BMP snapshots and plays paced at 1x with
 * sound, as a baseline for the engine's timings. open() must succeed before seek(), snapshot() or
 * play() are used: it sets the stream indexes, decoders and m_origin that the others rely on.
 * Every read goes through next(), which feeds video packets to the video decoder and hands audio
 * packets to decodeSound(). decodeSound() appends resampled sound to m_pcm, which play() drains
 * into the output device and seek() discards. frameTime() and seek() both count time from
 * m_origin, the first decoded frame's stamp.
 */
#include "engine_bench_floor.h"

#include "engine/source/avi_index.h"
#include "engine/source/avi_scan.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tolvin::bench {

namespace {

// Scales by the smaller of the two ratios so the picture fits inside `area` with its aspect kept:
// 640x480 into 960x540 gives min(1.5, 1.125) = 1.125, so 720x540.
QSize fitted(QSize picture, QSize area)
{
    const double scale = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    return QSize(int(std::lround(picture.width() * scale)), int(std::lround(picture.height() * scale)));
}

// Returns null when no decoder exists for the codec, when allocation fails, or when avcodec_open2
// fails (avcodec_free_context nulls the pointer). A thread_count of 0 lets FFmpeg pick the number
// of threads.
AVCodecContext* openDecoder(const AVStream* stream, bool threads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (!decoder) return nullptr;
    avcodec_parameters_to_context(decoder, stream->codecpar);
    if (threads) {
        decoder->thread_count = 0;
        decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
    return decoder;
}

}  // namespace

// Takes the default device's preferred format but forces 16-bit samples, 48000 Hz when the rate is
// unknown, and 1 or 2 channels (a 6-channel device gets 2). An unsupported result comes back
// invalid, and a Floor built with it plays no sound.
QAudioFormat engineSoundFormat()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return {};
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Int16);
    if (format.sampleRate() <= 0) format.setSampleRate(48000);
    format.setChannelCount(std::clamp(format.channelCount(), 1, 2));
    return device.isFormatSupported(format) ? format : QAudioFormat();
}

Floor::Floor(QAudioFormat sound) : m_sound(sound), m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {}

// Frees whatever open() and play() created, so a Floor whose open() failed partway is still torn
// down here.
Floor::~Floor()
{
    if (m_picture[0]) av_freep(&m_picture[0]);
    sws_freeContext(m_playSws);
    sws_freeContext(m_bmpSws);
    swr_free(&m_resampler);
    av_frame_free(&m_audioFrame);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_audioDecoder);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
}

bool Floor::open(const QString& path, Index index)
{
    if (avformat_open_input(&m_format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(m_format, nullptr);
    m_video = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_video < 0) return false;
    // Audio is looked for only when a valid sound format was given; a negative result from
    // av_find_best_stream becomes -1, meaning no sound.
    if (m_sound.isValid())
        m_audio = std::max(-1, av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_video, nullptr, 0));
    // Other streams are discarded so av_read_frame does not hand back their packets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_video && int(i) != m_audio) m_format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* stream = m_format->streams[m_video];
    m_decoder = openDecoder(stream, true);
    if (!m_decoder) return false;
    if (m_audio >= 0) {
        m_audioDecoder = openDecoder(m_format->streams[m_audio], false);
        m_audioFrame = av_frame_alloc();
    }
    m_timeBase = av_q2d(stream->time_base);

    // The walked index has to be added before the first next(), because reading starts there;
    // seeks then land on the key frames the walk found.
    if (index == Index::Walked) {
        const engine::AviLayout layout = engine::readAviLayout(path);
        if (layout.isAvi && !layout.indexTrusted()) {
            const engine::AviWalk walk =
                engine::walkAviChunks(path, layout, m_video, engine::keyFrameRule(stream->codecpar->codec_id));
            engine::addWalkedIndex(m_format, m_video, m_audio, layout, walk);
        }
    }
    // The first frame's stamp becomes the origin, so frameTime() of that frame is 0.
    if (!next()) return false;
    m_origin = m_frame->best_effort_timestamp != AV_NOPTS_VALUE ? m_frame->best_effort_timestamp : 0;
    return true;
}

// With a 1/25 time base, origin 0 and stamp 50, this gives 2.0 s; a frame without a stamp counts
// as 0.
double Floor::frameTime() const
{
    const int64_t ts = m_frame->best_effort_timestamp;
    return ts == AV_NOPTS_VALUE ? 0 : double(ts - m_origin) * m_timeBase;
}

// EAGAIN means the decoder needs another packet. At end of file a null packet puts it in drain
// mode, so the frames it still holds come out before a non-EAGAIN code returns false.
bool Floor::next()
{
    for (;;) {
        const int ret = avcodec_receive_frame(m_decoder, m_frame);
        if (ret == 0) return true;
        if (ret != AVERROR(EAGAIN)) return false;
        if (av_read_frame(m_format, m_packet) < 0) {
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_video) {
            // The first video packet's decode time is kept because seek() passes positions to
            // av_seek_frame as m_firstDts plus an offset.
            if (!m_sawVideo) {
                m_sawVideo = true;
                m_firstDts = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : 0;
            }
            avcodec_send_packet(m_decoder, m_packet);
        } else if (m_packet->stream_index == m_audio) {
            decodeSound(m_packet);
        }
        av_packet_unref(m_packet);
    }
}

// The resampler is built from the first decoded frame's layout, format and rate; if swr_init fails
// it is freed and tried again on the next frame. Output is interleaved 16-bit, 2 bytes per channel
// per sample.
void Floor::decodeSound(const AVPacket* packet)
{
    if (!m_audioDecoder || avcodec_send_packet(m_audioDecoder, packet) < 0) return;
    const int channels = m_sound.channelCount();
    while (avcodec_receive_frame(m_audioDecoder, m_audioFrame) == 0) {
        if (!m_resampler) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            swr_alloc_set_opts2(&m_resampler, &layout, AV_SAMPLE_FMT_S16, m_sound.sampleRate(),
                                &m_audioFrame->ch_layout, AVSampleFormat(m_audioFrame->format),
                                m_audioFrame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (swr_init(m_resampler) < 0) swr_free(&m_resampler);
        }
        if (m_resampler) {
            // The buffer grows by the resampler's upper bound, then shrinks to the samples
            // actually made: stereo at 1115 samples reserves 4460 bytes.
            const int room = swr_get_out_samples(m_resampler, m_audioFrame->nb_samples);
            const qsizetype at = m_pcm.size();
            m_pcm.resize(at + qsizetype(room) * 2 * channels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_pcm.data() + at)};
            const int made =
                swr_convert(m_resampler, out, room, const_cast<const uint8_t**>(m_audioFrame->extended_data),
                            m_audioFrame->nb_samples);
            m_pcm.resize(at + qsizetype(std::max(made, 0)) * 2 * channels);
        }
        av_frame_unref(m_audioFrame);
    }
}

bool Floor::seek(double seconds)
{
    // The 1e-6 covers rounding such as 2.0 / 0.04 giving 49.9999. At 25 fps, 2.5 s gives
    // floor(62.5) = 62 ticks.
    const int64_t target = int64_t(std::floor(seconds / m_timeBase + 1e-6));
    m_pcm.clear();  // the sound buffered for the old position
    // AVSEEK_FLAG_BACKWARD lands on a key frame at or before the target; decoding then continues
    // until a frame's stamp less the origin reaches the target, or a frame has no stamp.
    if (av_seek_frame(m_format, m_video, m_firstDts + target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(m_decoder);
    if (m_audioDecoder) avcodec_flush_buffers(m_audioDecoder);
    while (next()) {
        const int64_t ts = m_frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE || ts - m_origin >= target) return true;
    }
    return false;
}

bool Floor::snapshot(const QString& path)
{
    const AVFrame* f = m_frame;
    // BMP rows are padded to 4 bytes: a width of 1918 gives 5754, rounded up to 5756.
    const int w = f->width, h = f->height, stride = (w * 3 + 3) & ~3;
    if (!m_bmpSws)
        m_bmpSws = sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    if (!m_bmpSws) return false;
    if (m_bmpPixels.size() != size_t(stride) * h) m_bmpPixels.assign(size_t(stride) * h, 0);
    // BMP stores rows bottom-up, so the destination starts at the last row with a negative stride.
    uint8_t* dst[4] = {m_bmpPixels.data() + size_t(stride) * (h - 1)};
    const int dstStride[4] = {-stride};
    sws_scale(m_bmpSws, f->data, f->linesize, 0, h, dst, dstStride);
    // 14 bytes of file header and 40 of info header; put writes little-endian fields: size, pixel
    // offset, header size, width, height, planes, bits per pixel, image size.
    uint8_t header[54] = {'B', 'M'};
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    put(2, uint32_t(54 + m_bmpPixels.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, uint32_t(m_bmpPixels.size()), 4);
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
                    std::fwrite(m_bmpPixels.data(), 1, m_bmpPixels.size(), out) == m_bmpPixels.size();
    return std::fclose(out) == 0 && ok;
}

double Floor::play(double seconds, QSize display)
{
    std::unique_ptr<QAudioSink> sink;
    QIODevice* device = nullptr;
    if (m_audioDecoder) {
        sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_sound);
        // bytesForDuration takes microseconds, so the buffer holds 100 ms.
        sink->setBufferSize(m_sound.bytesForDuration(100000));  // as the engine's
        device = sink->start();
    }
    const int frameBytes = std::max(1, m_sound.bytesPerFrame());
    auto feed = [&] {
        if (!device || m_pcm.isEmpty()) return;
        qint64 n = std::min<qint64>(m_pcm.size(), sink->bytesFree());
        // Only whole sample frames are written: with 4-byte stereo frames, 4002 free bytes become
        // 4000.
        n -= n % frameBytes;
        const qint64 written = n > 0 ? device->write(m_pcm.constData(), n) : 0;
        if (written > 0) m_pcm.remove(0, written);
    };

    const double start = frameTime();
    double played = 0;
    QElapsedTimer wall;
    wall.start();
    while (played < seconds && next()) {
        const AVFrame* f = m_frame;
        const QSize size = fitted(QSize(f->width, f->height), display);
        // The scaler and picture buffer are made once, from the first frame's size and format.
        if (!m_playSws) {
            m_playSws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                                       AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            av_image_alloc(m_picture, m_pictureStride, size.width(), size.height(), AV_PIX_FMT_BGRA, 64);
        }
        sws_scale(m_playSws, f->data, f->linesize, 0, f->height, m_picture, m_pictureStride);
        // Hold the picture until its time, keeping the device fed meanwhile.
        const double due = frameTime() - start;
        for (;;) {
            feed();
            QCoreApplication::processEvents();
            const double left = due - wall.nsecsElapsed() / 1e9;
            if (left <= 0) break;
            // Sleeps at most 5 ms, so the 100 ms device buffer is refilled often enough while a
            // frame waits.
            QThread::usleep((unsigned long)(std::min(left, 0.005) * 1e6));
        }
        // The returned figure is the due time of the last frame shown, not the wall time spent.
        played = due;
    }
    if (sink) sink->stop();
    return played;
}

}  // namespace tolvin::bench
