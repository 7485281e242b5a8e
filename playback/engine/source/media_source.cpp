#include "engine/source/media_source.h"

#include "engine/decode/picture_size.h"
#include "engine/source/avi_index.h"
#include "engine/source/avi_scan.h"
#include "engine/source/clip_tail.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

extern "C" {
#include <libavutil/avutil.h>
}

namespace tolvin::engine {

namespace {

constexpr int64_t kUnknown = INT64_MIN;
constexpr size_t kEarlyAudioLimit = 256;

std::shared_future<TelemetryPtr> readyTelemetry(TelemetryPtr telemetry)
{
    std::promise<TelemetryPtr> promise;
    promise.set_value(std::move(telemetry));
    return promise.get_future().share();
}

}  // namespace

std::unique_ptr<MediaSource> MediaSource::open(const QString& path, bool withAudio, int deadlineMs, QString* error,
                                               const std::atomic<bool>* cancel, LengthCheck lengthCheck,
                                               int videoStream)
{
    installFfmpegLogRouting();
    std::unique_ptr<MediaSource> source(new MediaSource);
    source->m_telemetry = readyTelemetry(std::make_shared<const telemetry::Telemetry>());
    source->m_cancel = cancel;
    source->m_lengthCheck = std::move(lengthCheck);
    const bool opened = source->openImpl(path, withAudio, deadlineMs, error, videoStream);
    source->m_cancel = nullptr;  // read only while opening
    if (!opened) return nullptr;
    return source;
}

MediaSource::~MediaSource()
{
    // Each stops at its next chunk: the check is joined here, the
    // telemetry's future waits for its read.
    m_telemetryStop->store(true);
    m_lastPictureCheck.reset();
}

TelemetryPtr MediaSource::telemetryIfRead() const
{
    return m_telemetry.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? m_telemetry.get() : nullptr;
}

void MediaSource::startTelemetryRead(const AviLayout& layout, const AviWalk* walk)
{
    // The file the source holds open, by a name that opens it again: never
    // another file put in its place (a FIFO would block the read, and the
    // source's end with it). m_input outlives the read (see the header).
    const QString path = m_input.reopenPath();
    std::optional<AviWalk> ownWalk;
    if (walk) ownWalk = *walk;
    try {
        m_telemetry = std::async(std::launch::async, [path, layout, ownWalk = std::move(ownWalk), video = m_video,
                                                      frame = m_timeBase, stop = m_telemetryStop] {
                          return readClipTelemetry(path, layout, ownWalk ? &*ownWalk : nullptr, video, frame,
                                                   [&stop] { return !stop->load(); });
                      }).share();
    } catch (const std::system_error&) {
        m_telemetry = readyTelemetry(std::make_shared<const telemetry::Telemetry>());  // no thread to be had
    }
}

int MediaSource::interrupted(void* opaque)
{
    const auto* self = static_cast<const MediaSource*>(opaque);
    if (self->m_abort.load() || (self->m_cancel && self->m_cancel->load())) return 1;
    return self->m_deadline.passed() ? 1 : 0;
}

bool MediaSource::openImpl(const QString& path, bool withAudio, int deadlineMs, QString* error, int videoStream)
{
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("沒有指定檔案"));
    // Only a regular file, never waited on (a FIFO would block every read);
    // FFmpeg and the chunk walk then read this same file by its descriptor.
    m_input = InputFile(path);
    if (!m_input.isOpen()) return fail(m_input.errorText());
    if (m_input.sizeAtOpen() == 0) return fail(QStringLiteral("檔案是空的"));
    const QString reader = m_input.reopenPath();

    m_deadline.start(deadlineMs);
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return fail(QStringLiteral("記憶體不足"));
    format->interrupt_callback.callback = &MediaSource::interrupted;
    format->interrupt_callback.opaque = this;
    int ret = avformat_open_input(&format, QFile::encodeName(reader).constData(), nullptr, nullptr);
    if (ret < 0) return fail(QStringLiteral("無法開啟影片：%1").arg(avErrorText(ret)));  // format freed
    m_format.reset(format);
    // A header's picture size is not trusted: probing finds it in the pictures.
    for (unsigned i = 0; i < format->nb_streams; ++i) forgetImplausiblePictureSize(format->streams[i]->codecpar);
    // Missing details are not fatal as long as a video decoder can be opened.
    avformat_find_stream_info(format, nullptr);

    const AVCodec* codec = nullptr;
    if (videoStream < 0) {
        m_video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    } else if (unsigned(videoStream) < format->nb_streams &&
               format->streams[videoStream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        m_video = videoStream;
        codec = avcodec_find_decoder(format->streams[videoStream]->codecpar->codec_id);
    } else {
        m_video = -1;
    }
    if (m_video < 0 || !codec) return fail(QStringLiteral("檔案中沒有可以解碼的影片"));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* other = format->streams[i];
        if (int(i) != m_video && other->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(other->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_otherVideo.push_back(int(i));
    }
    if (withAudio) m_audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, m_video, nullptr, 0);
    if (m_audio < 0) m_audio = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != m_video && int(i) != m_audio) format->streams[i]->discard = AVDISCARD_ALL;
    }

    AVStream* stream = format->streams[m_video];
    // The header's size was forgotten above where implausible: a size past
    // the limit here is what probing decoded from the pictures themselves.
    const AVCodecParameters* par = stream->codecpar;
    if (par->width > kMaxPictureSide || par->height > kMaxPictureSide)
        return fail(QStringLiteral("畫面大小 %1×%2 超過可以播放的 %3×%3")
                        .arg(par->width)
                        .arg(par->height)
                        .arg(kMaxPictureSide));
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
        return fail(QStringLiteral("記憶體不足"));
    // One thread per core, frame threads where the codec has them. FFmpeg's
    // own choice is one more than the cores: on 2 cores that third H.264
    // frame thread held 9 MiB more of 1080p pictures while playing, and seeks
    // and steps were no faster with it.
    m_decoder->thread_count = std::max(1, QThread::idealThreadCount());
    m_decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    m_decoder->pkt_timebase = stream->time_base;
    limitPictureSize(m_decoder.get());
    ret = avcodec_open2(m_decoder.get(), codec, nullptr);
    if (ret < 0) return fail(QStringLiteral("無法開啟影片的解碼器：%1").arg(avErrorText(ret)));

    m_timeBase = av_q2d(stream->time_base);
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        m_frameTicks = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
    if (m_timeBase <= 0) return fail(QStringLiteral("影片沒有時間基準，無法播放"));

    if (!findLength(reader, error)) return false;

    m_packet.reset(av_packet_alloc());
    if (!m_packet) return fail(QStringLiteral("記憶體不足"));
    m_origin = kUnknown;
    m_lastOut = kUnknown;
    DecodedFrame first;
    if (!next(first, {})) {
        return fail(m_abort.load() || interrupted(this) ? QStringLiteral("開啟影片花了太久的時間")
                                                        : QStringLiteral("影片沒有任何可以解碼的畫面"));
    }
    m_deadline.clear();
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, first.frame.get());
    // The first decoded picture sets the size, whatever the header named.
    m_displaySize = displaySizeFor(first.frame->width, first.frame->height, sar);
    m_first = std::move(first);
    // The check of the last pictures starts once the clip can be shown, so
    // that it takes no time from the open.
    if (!m_lastPicturesToCheck.empty()) {
        m_lastPictureCheck =
            std::make_unique<LastPictureCheck>(m_input, std::move(m_lastPicturesToCheck), stream->codecpar,
                                               [this](int64_t found) { applyLastPictures(found); });
        m_lastPicturesToCheck.clear();
        if (!m_lastPictureCheck->running()) m_lengthFinal = true;
    }
    return true;
}

bool MediaSource::findLength(const QString& path, QString* error)
{
    AVStream* stream = m_format->streams[m_video];
    const AviLayout layout = readAviLayout(path);
    const bool avi =
        layout.isAvi && size_t(m_video) < layout.streams.size() && layout.streams[size_t(m_video)].isVideo() &&
        (m_audio < 0 || (size_t(m_audio) < layout.streams.size() && layout.streams[size_t(m_audio)].isAudio()));
    if (!avi) {
        // Other containers carry their length in their headers.
        double length = 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            length = stream->duration * m_timeBase;
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            length = m_format->duration / double(AV_TIME_BASE);
        // A length beyond what a frame index can count is damage, not a clip.
        if (!(length / m_timeBase < 1e18)) length = 0;
        m_duration = length;
        if (length > 0) m_lastIndex = std::max<int64_t>(0, int64_t(std::llround(length / m_timeBase)) - m_frameTicks);
        if (length <= 0) {
            if (error) *error = QStringLiteral("無法得知影片的長度");
            return false;
        }
        return true;
    }

    // AVI: one index unit per frame. The index is the truth when it is whole;
    // a recording cut short has none (or a stale one), and its length is what
    // the chunks on disk hold.
    m_frameTicks = 1;
    const int entries = avformat_index_get_entries_count(stream);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
    if (layout.indexTrusted() && last && last->pos + last->size <= layout.fileSize) {
        m_lastIndex = last->timestamp;
        startTelemetryRead(layout, nullptr);
    } else {
        const AVCodecID codec = stream->codecpar->codec_id;
        const AviWalk walk =
            walkAviChunks(path, layout, m_video, keyFrameRule(codec), [this] { return !interrupted(this); });
        const auto& video = walk.chunks[size_t(m_video)];
        if (video.empty()) {
            if (error) *error = QStringLiteral("影片中沒有完整的畫面");
            return false;
        }
        // Give FFmpeg the index the file lacks, so seeks jump straight to
        // the chunk instead of reading the file up to it.
        addWalkedIndex(m_format.get(), m_video, m_audio, layout, walk);
        startTelemetryRead(layout, &walk);
        // The last complete chunks may still hold damaged pictures; for
        // codecs whose pictures stand alone, the clip ends at the last one
        // that decodes (clip_tail.h says why other codecs are checked only
        // by a repair).
        int64_t pictures = int64_t(video.size());
        m_lengthInFrames = true;
        if (isIntraOnlyCodec(codec) && m_lengthCheck.inBackground) {
            // Shown and played with every complete chunk until the check
            // ends; its result only ever shortens that.
            m_lastIndex = pictures - 1;
            m_lengthFinal = false;
            m_lastPicturesToCheck = video;  // checked once the first frame is decoded
            return true;
        }
        if (isIntraOnlyCodec(codec)) {
            pictures = decodablePictures(m_input, video, stream->codecpar, [this] { return !interrupted(this); });
            if (pictures < 0) {
                if (error) *error = QStringLiteral("開啟影片花了太久的時間");
                return false;
            }
            if (pictures == 0) {
                if (error) *error = QStringLiteral("影片沒有任何可以解碼的畫面");
                return false;
            }
        }
        m_lastIndex = pictures - 1;
    }
    m_lengthInFrames = true;
    return true;
}

void MediaSource::applyLastPictures(int64_t pictures)
{
    // The first frame was shown already: the clip keeps at least that one.
    const int64_t last = std::max<int64_t>(pictures, 1) - 1;
    if (last < m_lastIndex.load()) m_lastIndex.store(last);
    m_lengthFinal = true;
    if (m_lengthCheck.finished) m_lengthCheck.finished();
}

AVStream* MediaSource::audioStream() const { return m_audio >= 0 ? m_format->streams[m_audio] : nullptr; }

int64_t MediaSource::indexAt(double seconds) const
{
    if (!(seconds > 0)) return 0;  // also not a number
    // Beyond the last frame (up to infinity): the last frame, before any
    // conversion that could overflow.
    const int64_t lastIndex = m_lastIndex.load();
    if (seconds / m_timeBase >= double(lastIndex)) return lastIndex;
    int64_t ticks = int64_t(std::floor(seconds / m_timeBase + 1e-6));
    ticks -= ticks % m_frameTicks;
    return std::min(ticks, lastIndex);
}

double MediaSource::stepFrom(double seconds, int frames) const
{
    const int64_t index = indexAt(seconds) + int64_t(frames) * m_frameTicks;
    return timeOf(std::clamp<int64_t>(index, 0, m_lastIndex.load()));
}

bool MediaSource::receive(DecodedFrame& out)
{
    AvFramePtr frame(av_frame_alloc());
    if (!frame) return false;
    for (;;) {
        const int ret = avcodec_receive_frame(m_decoder.get(), frame.get());
        if (ret < 0) {
            if (ret == AVERROR_EOF) m_ended = true;
            return false;
        }
        int64_t ts = frame->best_effort_timestamp;
        if (m_origin == kUnknown) {
            // AVI packets carry decode times only; a decoder that reorders
            // hands its first frame out stamped `has_b_frames` later.
            const AVStream* stream = m_format->streams[m_video];
            if (m_packetsLackPts)
                m_origin = m_firstDts + m_decoder->has_b_frames;
            else if (stream->start_time != AV_NOPTS_VALUE)
                m_origin = stream->start_time;
            else
                m_origin = ts != AV_NOPTS_VALUE ? ts : 0;
            if (ts == AV_NOPTS_VALUE) ts = m_origin;  // a clip too short for the decoder to stamp its frame
            // A damaged stream may hand its first frame out earlier than that:
            // the first frame shown is the clip's start.
            if (ts < m_origin) m_origin = ts;
            m_seekBase = m_packetsLackPts ? m_firstDts : m_origin;
        }
        if (ts == AV_NOPTS_VALUE) {
            // Frames flushed out at the end come without time stamps: they
            // follow the previous frame, or the key frame a seek started from.
            if (m_lastTimestamp != AV_NOPTS_VALUE)
                ts = m_lastTimestamp + m_frameTicks;
            else if (m_resumeIndex != kUnknown)
                ts = m_origin + m_resumeIndex;
            else {
                av_frame_unref(frame.get());
                continue;
            }
        }
        m_lastTimestamp = ts;
        int64_t index = std::max<int64_t>(0, ts - m_origin);  // nothing is shown before the clip's start
        if (m_lastOut != kUnknown && index <= m_lastOut) index = m_lastOut + m_frameTicks;
        if (index > m_lastIndex) {
            m_ended = true;  // beyond the clip's true end (a cut, damaged chunk)
            return false;
        }
        m_lastOut = index;
        out.frame = std::move(frame);
        out.index = index;
        out.duration = out.frame->pkt_duration > 0 ? out.frame->pkt_duration : m_frameTicks;
        return true;
    }
}

bool MediaSource::next(DecodedFrame& out, const AudioPacketSink& audio)
{
    if (m_hasPending) {
        out = std::move(m_pending);
        m_hasPending = false;
        return true;
    }
    while (!m_ended && !m_abort.load()) {
        if (receive(out)) return true;
        if (m_ended) break;
        if (m_inputEnded) {  // flushed and drained
            m_ended = true;
            break;
        }
        AVPacket* packet = m_packet.get();
        const int ret = readPacket(packet);
        if (ret < 0) {
            m_inputEnded = true;
            // The end of the input: the file's, or a read that failed (a
            // pulled card) or found the file shorter than at the open.
            const AVIOContext* io = m_format->pb;
            if ((ret != AVERROR_EOF && ret != AVERROR_EXIT) || (io && io->error < 0 && io->error != AVERROR_EXIT) ||
                m_input.currentSize() < m_input.sizeAtOpen())
                m_inputFailed = true;
            if (m_skipped) avcodec_send_packet(m_decoder.get(), m_skipped.get());
            m_skipped.reset();
            avcodec_send_packet(m_decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == m_video) {
            if (m_origin == kUnknown && !m_sawVideoPacket) {
                m_sawVideoPacket = true;
                m_firstDts = packet->dts != AV_NOPTS_VALUE ? packet->dts : 0;
                m_packetsLackPts = packet->pts == AV_NOPTS_VALUE;
            }
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const int64_t at = stamp != AV_NOPTS_VALUE ? stamp - m_seekBase : kUnknown;
            if (m_skipBefore != kUnknown && at != kUnknown &&
                at + std::max<int64_t>(packet->duration, m_frameTicks) <= m_skipBefore) {
                // Before the seek's target: kept, not decoded, unless the
                // next picture starts after the target (a dropped frame) and
                // this one is what is shown there.
                m_skipped.reset(av_packet_clone(packet));
            } else {
                if (m_skipped && at != kUnknown && at > m_skipBefore)
                    avcodec_send_packet(m_decoder.get(), m_skipped.get());
                m_skipped.reset();
                avcodec_send_packet(m_decoder.get(), packet);  // damaged data is skipped by the decoder
            }
        } else if (packet->stream_index == m_audio) {
            if (audio)
                audio(packet);
            else if (m_earlyAudio.size() < kEarlyAudioLimit)
                m_earlyAudio.emplace_back(av_packet_clone(packet));
        }
        av_packet_unref(packet);
    }
    return false;
}

int MediaSource::readPacket(AVPacket* packet)
{
    if (!m_packetsAhead.empty()) {
        av_packet_move_ref(packet, m_packetsAhead.front().get());
        m_packetsAhead.pop_front();
        return 0;
    }
    if (m_readAheadEnded) return AVERROR_EOF;
    return av_read_frame(m_format.get(), packet);
}

bool MediaSource::readAhead(const AudioPacketSink& audio)
{
    if (m_readAheadEnded || m_inputEnded || m_abort.load() || m_packetsAhead.size() >= kMaxPacketsAhead) return false;
    AvPacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    if (av_read_frame(m_format.get(), packet.get()) < 0) {
        m_readAheadEnded = true;
        return false;
    }
    if (packet->stream_index == m_audio) {
        if (audio) audio(packet.get());
    } else if (packet->stream_index == m_video) {
        m_packetsAhead.push_back(std::move(packet));
    }
    return true;
}

bool MediaSource::seek(double seconds, DecodedFrame& out, const AudioPacketSink& audio,
                       const std::function<bool()>& cancelled)
{
    m_packetsAhead.clear();
    m_readAheadEnded = false;
    const int64_t target = indexAt(seconds);
    m_hasPending = false;
    m_pending = {};
    // The demuxer places the sound by rounding the seek's time to the sound's
    // own units. Where those are whole blocks (IMA ADPCM: 46-93 ms), it may
    // start after the block that holds the target, and that sound would be
    // missing; half a block earlier it never does. That costs nothing where
    // every picture stands alone (the pictures before the target are then
    // skipped undecoded) or where decoding starts from the same key frame
    // anyway; elsewhere the sound keeps its place by silence (AudioPipeline).
    const AVCodecDescriptor* codec = avcodec_descriptor_get(m_decoder->codec_id);
    const bool intraOnly = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
    AVStream* stream = m_format->streams[m_video];
    int64_t from = target;
    if (audio && m_audio >= 0) {
        const double unit = av_q2d(m_format->streams[m_audio]->time_base);
        const int64_t early = std::max<int64_t>(0, target - int64_t(std::ceil(unit / 2 / m_timeBase)));
        if (unit > 0.001 &&
            (intraOnly || av_index_search_timestamp(stream, m_seekBase + early, AVSEEK_FLAG_BACKWARD) ==
                              av_index_search_timestamp(stream, m_seekBase + target, AVSEEK_FLAG_BACKWARD)))
            from = early;
    }
    m_skipBefore = intraOnly ? target : kUnknown;
    struct SkipEnds {
        int64_t& skip;
        AvPacketPtr& skipped;
        ~SkipEnds()
        {
            skip = kUnknown;
            skipped.reset();
        }
    } skipEnds{m_skipBefore, m_skipped};
    int ret = av_seek_frame(m_format.get(), m_video, m_seekBase + from, AVSEEK_FLAG_BACKWARD);
    if (ret < 0) ret = av_seek_frame(m_format.get(), m_video, m_seekBase, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (ret < 0) return false;
    avcodec_flush_buffers(m_decoder.get());
    // Where decoding resumes: the key frame at or before the target.
    m_resumeIndex = kUnknown;
    const int entry = av_index_search_timestamp(stream, m_seekBase + from, AVSEEK_FLAG_BACKWARD);
    if (entry >= 0) m_resumeIndex = avformat_index_get_entry(stream, entry)->timestamp - m_seekBase;
    m_inputEnded = false;
    m_ended = false;
    m_lastTimestamp = AV_NOPTS_VALUE;
    m_lastOut = kUnknown;

    DecodedFrame previous;
    bool hasPrevious = false;
    for (;;) {
        if (cancelled && cancelled()) return false;
        DecodedFrame frame;
        if (!next(frame, audio)) {
            if (!hasPrevious) return false;
            out = std::move(previous);
            return true;
        }
        if (frame.index <= target) {
            if (frame.index + frame.duration > target) {
                out = std::move(frame);
                return true;
            }
            previous = std::move(frame);
            hasPrevious = true;
            continue;
        }
        // Decoded past the target: the frame before it is the one shown at
        // the target; keep this one for the next call.
        if (!hasPrevious) {
            out = std::move(frame);
            return true;
        }
        out = std::move(previous);
        m_pending = std::move(frame);
        m_hasPending = true;
        return true;
    }
}

}  // namespace tolvin::engine
