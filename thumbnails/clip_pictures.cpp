#include "clip_pictures.h"

#include "engine_public.h"
#include "thumbnail_rules.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvin {

namespace {

using namespace engine;

// One video frame as the index names it: where its chunk lies in the file.
struct Frame {
    int64_t pos = 0;  // offset of the chunk header
    uint32_t size = 0;  // data bytes; 0 for a frame the recorder dropped
    bool key = false;
    int64_t index = 0;  // frame number (the stream's time base is one frame)
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Pictures tried around the one asked for when it does not decode.
constexpr int kNeighbours = 4;
// Packets read after a seek before giving up on finding a picture.
constexpr int kMaxPacketsAfterSeek = 2000;

}  // namespace

struct ClipPictures::Impl {
    QString path;
    AvFormatContextPtr format;
    const AVCodec* codec = nullptr;
    AvCodecContextPtr decoder;
    int decoderLevel = -1;
    bool decoderUsed = false;
    int video = -1;
    std::vector<int> videoStreams;  // every video stream, in file order
    double timeBase = 0;
    int64_t lastIndex = -1;  // last frame inside the clip
    double length = 0;
    bool intraOnly = false;
    bool byIndex = false;
    std::vector<Frame> frames;  // AVI: in index order, up to lastIndex
    QFile file;
    AvPacketPtr packet{av_packet_alloc()};
    AvFramePtr frame{av_frame_alloc()};
    FrameConverter converter;
    const std::atomic<bool>* cancel = nullptr;
    ReadDeadline deadline;
    int deadlineMs = 5000;
    // The pictures' full size: the header's where plausible, else the first
    // picture decoded at full size; empty until known.
    QSize pictureSize;

    static int interrupted(void* opaque)
    {
        const auto* self = static_cast<const Impl*>(opaque);
        if (self->cancel && self->cancel->load()) return 1;
        return self->deadline.passed() ? 1 : 0;
    }
    bool stopped() const { return interrupted(const_cast<Impl*>(this)) != 0; }
    void startDeadline() { deadline.start(deadlineMs); }

    bool openFile(QString* error);
    bool findFrames(QString* error);
    AviLayout layout;
    bool ensureDecoder(int level);
    bool readChunk(const Frame& f);
    // Decodes the packet in `packet` alone; true with the picture in `frame`.
    // `clean` tells whether it decoded without errors.
    bool decodeOne(bool* clean);
    bool chunkDecodesClean(const Frame& f);
    bool seekAndDecode(double seconds, bool* clean);
    std::vector<size_t> candidates(double seconds) const;
    QImage toImage(QSize box);
};

ClipPictures::ClipPictures() : d(std::make_unique<Impl>()) {}
ClipPictures::~ClipPictures() = default;

std::unique_ptr<ClipPictures> ClipPictures::open(const QString& path, QString* error, const std::atomic<bool>* cancel,
                                                 int deadlineMs)
{
    std::unique_ptr<ClipPictures> clip(new ClipPictures);
    clip->d->path = path;
    clip->d->cancel = cancel;
    clip->d->deadlineMs = deadlineMs;
    if (!clip->d->packet || !clip->d->frame) {
        if (error) *error = QStringLiteral("記憶體不足");
        return nullptr;
    }
    if (!clip->d->openFile(error) || !clip->d->findFrames(error)) return nullptr;
    clip->d->deadline.clear();
    return clip;
}

double ClipPictures::length() const { return d->length; }

bool ClipPictures::readsByIndex() const { return d->byIndex; }

std::vector<int> ClipPictures::videoStreams() const { return d->videoStreams; }

bool ClipPictures::Impl::openFile(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists()) return fail(QStringLiteral("找不到檔案"));
    // A FIFO or a device would block the open or never end: only plain files are read.
    if (!info.isFile() || (info.isSymLink() && !QFileInfo(info.symLinkTarget()).isFile()))
        return fail(QStringLiteral("不是一般的檔案"));
    if (info.size() == 0) return fail(QStringLiteral("檔案是空的"));
    installFfmpegLogRouting();
    startDeadline();

    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return fail(QStringLiteral("記憶體不足"));
    fmt->interrupt_callback.callback = &Impl::interrupted;
    fmt->interrupt_callback.opaque = this;
    // No stream probe: the container's headers name the codec and the size,
    // which is all a reduced picture needs; an AVI is not even probed for.
    layout = readAviLayout(path);
    const AVInputFormat* avi = layout.isAvi ? av_find_input_format("avi") : nullptr;
    const int ret = avformat_open_input(&fmt, QFile::encodeName(path).constData(), avi, nullptr);
    if (ret < 0) return fail(QStringLiteral("無法開啟影片：%1").arg(avErrorText(ret)));
    format.reset(fmt);
    video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video < 0 || !codec) return fail(QStringLiteral("影片中沒有可以解碼的畫面"));
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStreams.push_back(int(i));
        if (int(i) != video) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* stream = fmt->streams[video];
    // A header size that is not plausible is left to the pictures to tell.
    forgetImplausiblePictureSize(stream->codecpar);
    if (stream->codecpar->width > 0) pictureSize = QSize(stream->codecpar->width, stream->codecpar->height);
    timeBase = av_q2d(stream->time_base);
    if (!(timeBase > 0)) return fail(QStringLiteral("影片沒有時間基準"));
    intraOnly = keyFrameRule(stream->codecpar->codec_id) == KeyFrameRule::Every;
    file.setFileName(path);  // opened by the first picture read from it
    return true;
}

// The frames and the length by the video control's rule (MediaSource's
// findLength): an AVI's trusted index, else its walked chunks less a last
// intra picture that does not decode; other containers' headers.
bool ClipPictures::Impl::findFrames(QString* error)
{
    AVStream* stream = format->streams[video];
    const bool avi = layout.isAvi && size_t(video) < layout.streams.size() && layout.streams[size_t(video)].isVideo();
    if (!avi) {
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            length = double(stream->duration) * timeBase;
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            length = double(format->duration) / AV_TIME_BASE;
        lastIndex = length > 0 ? std::max<int64_t>(0, std::llround(length / timeBase) - 1) : INT64_MAX;
        byIndex = false;
        return true;
    }

    const int entries = avformat_index_get_entries_count(stream);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
    if (layout.indexTrusted() && last && last->pos + last->size <= layout.fileSize) {
        frames.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(stream, i);
            frames.push_back(
                {e->pos, uint32_t(std::max(e->size, 0)), (e->flags & AVINDEX_KEYFRAME) != 0, e->timestamp});
        }
        lastIndex = last->timestamp;
    } else {
        const AviWalk walk =
            walkAviChunks(path, layout, video, keyFrameRule(stream->codecpar->codec_id), [this] { return !stopped(); });
        if (stopped()) {
            if (error) *error = QStringLiteral("讀取影片太久");
            return false;
        }
        const auto& chunks = walk.chunks[size_t(video)];
        if (chunks.empty()) {
            if (error) *error = QStringLiteral("影片中沒有完整的畫面");
            return false;
        }
        // The walked index serves FFmpeg's own seeks too, should a chunk
        // not read as the walk found it.
        addWalkedIndex(format.get(), video, -1, layout, walk);
        frames.reserve(chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i)
            frames.push_back({chunks[i].pos, chunks[i].size, chunks[i].key, int64_t(i)});
        // The last complete chunk may still hold a damaged picture; where
        // frames stand alone, step back to one that decodes.
        int64_t lastGood = int64_t(frames.size()) - 1;
        if (intraOnly) {
            for (int64_t i = lastGood; i >= 0 && i > lastGood - 5; --i) {
                if (chunkDecodesClean(frames[size_t(i)])) {
                    lastGood = i;
                    break;
                }
            }
        }
        lastIndex = lastGood;
        frames.resize(size_t(lastGood + 1));
    }
    length = double(lastIndex + 1) * timeBase;
    byIndex = true;
    return true;
}

bool ClipPictures::Impl::ensureDecoder(int level)
{
    if (decoder && decoderLevel == level) return true;
    decoder.reset(avcodec_alloc_context3(codec));
    decoderLevel = -1;
    decoderUsed = false;
    const AVStream* stream = format->streams[video];
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return false;
    // One thread: the work runs at low priority beside the player, and one
    // picture gains nothing from frame threads.
    decoder->thread_count = 1;
    decoder->lowres = std::min(level, int(codec->max_lowres));
    decoder->pkt_timebase = stream->time_base;
    limitPictureSize(decoder.get());
    if (!intraOnly) {
        decoder->skip_frame = AVDISCARD_NONKEY;
        // Deblocking is invisible once the picture is scaled down.
        decoder->skip_loop_filter = AVDISCARD_ALL;
        decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    }
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        decoder.reset();
        return false;
    }
    decoderLevel = level;
    return true;
}

bool ClipPictures::Impl::readChunk(const Frame& f)
{
    if (f.size == 0 || f.size > kMaxAviChunk) return false;
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    unsigned char head[8];
    if (!file.seek(f.pos) || file.read(reinterpret_cast<char*>(head), 8) != 8) return false;
    // The index must point at a data chunk of this size; anything else is
    // left to FFmpeg's own reading.
    const bool data = isDigit(head[0]) && isDigit(head[1]) && head[2] == 'd' && (head[3] == 'c' || head[3] == 'b');
    const uint32_t size =
        uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    if (!data || size != f.size) return false;
    av_packet_unref(packet.get());
    if (av_new_packet(packet.get(), int(f.size)) < 0) return false;
    if (file.read(reinterpret_cast<char*>(packet->data), f.size) != qint64(f.size)) return false;
    packet->stream_index = video;
    packet->pts = packet->dts = f.index;
    if (f.key) packet->flags |= AV_PKT_FLAG_KEY;
    return true;
}

bool ClipPictures::Impl::decodeOne(bool* clean)
{
    if (decoderUsed) avcodec_flush_buffers(decoder.get());
    decoderUsed = true;
    av_frame_unref(frame.get());
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) return false;
    avcodec_send_packet(decoder.get(), nullptr);  // drain: the one picture comes out now
    if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) return false;
    if (clean) *clean = frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
    return true;
}

bool ClipPictures::Impl::chunkDecodesClean(const Frame& f)
{
    // An eighth of the size parses and checks the same data; a picture that
    // scale refuses (lossless JPEG) is decided at full size.
    for (int level : {3, 0}) {
        bool clean = false;
        if (ensureDecoder(level) && readChunk(f) && decodeOne(&clean) && clean) return true;
        if (codec->max_lowres == 0) break;
    }
    return false;
}

std::vector<size_t> ClipPictures::Impl::candidates(double seconds) const
{
    std::vector<size_t> out;
    if (frames.empty()) return out;
    const int64_t target =
        std::clamp<int64_t>(int64_t(std::floor(std::max(seconds, 0.0) / timeBase + 1e-6)), 0, lastIndex);
    // The entry of the last frame at or before the target.
    const auto after =
        std::upper_bound(frames.begin(), frames.end(), target, [](int64_t t, const Frame& f) { return t < f.index; });
    const size_t at = after == frames.begin() ? 0 : size_t(after - frames.begin()) - 1;
    auto usable = [this](size_t i) { return frames[i].size > 0 && (intraOnly || frames[i].key); };
    // Backwards from the target, then forwards.
    std::vector<size_t> before;
    for (size_t i = at + 1; i-- > 0 && before.size() < size_t(kNeighbours);)
        if (usable(i)) before.push_back(i);
    std::vector<size_t> later;
    for (size_t i = at + 1; i < frames.size() && later.size() < size_t(kNeighbours); ++i)
        if (usable(i)) later.push_back(i);
    // Key frames: the nearer of the two around the target comes first.
    if (!intraOnly && !before.empty() && !later.empty() &&
        frames[later.front()].index - target < target - frames[before.front()].index)
        std::swap(before, later);
    out = before;
    out.insert(out.end(), later.begin(), later.end());
    return out;
}

bool ClipPictures::Impl::seekAndDecode(double seconds, bool* clean)
{
    const AVStream* stream = format->streams[video];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t ts = start + int64_t(std::llround(std::max(seconds, 0.0) / timeBase));
    if (av_seek_frame(format.get(), video, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format.get(), video, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (decoderUsed) avcodec_flush_buffers(decoder.get());
    decoderUsed = true;
    av_frame_unref(frame.get());
    for (int packets = 0; packets < kMaxPacketsAfterSeek && !stopped(); ++packets) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            avcodec_send_packet(decoder.get(), nullptr);
            break;
        }
        const bool ours = packet->stream_index == video;
        if (ours) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (ours && avcodec_receive_frame(decoder.get(), frame.get()) == 0) break;
    }
    if (!frame->buf[0] && avcodec_receive_frame(decoder.get(), frame.get()) < 0) return false;
    if (clean) *clean = frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
    return true;
}

QImage ClipPictures::Impl::toImage(QSize box)
{
    const AVStream* stream = format->streams[video];
    if (pictureSize.isEmpty() && decoderLevel == 0) pictureSize = QSize(frame->width, frame->height);
    const AVRational sar = av_guess_sample_aspect_ratio(format.get(), const_cast<AVStream*>(stream), frame.get());
    const QSize display = displaySizeFor(frame->width, frame->height, sar);
    QSize out = fitInside(display, box);
    if (out.width() > frame->width || out.height() > frame->height)
        out = fitInside(display, QSize(frame->width, frame->height));
    // A copy of its own: the converter lends pictures from a pool it reuses.
    return converter.toImage(frame.get(), out).copy();
}

QImage ClipPictures::picture(double seconds, QSize box, QString* error)
{
    Impl& m = *d;
    m.startDeadline();
    // Full size until the pictures' size is known (level 0 for an empty size).
    const int level = reducedDecodeLevel(m.pictureSize, box, m.codec->max_lowres);
    auto fail = [&](const QString& text) {
        m.deadline.clear();
        if (error) *error = text;
        return QImage();
    };
    if (!m.ensureDecoder(level) && !m.ensureDecoder(0)) return fail(QStringLiteral("無法開啟解碼器"));

    bool haveDamaged = false;
    QImage damaged;
    bool clean = false;
    if (m.byIndex) {
        bool readFailed = false;
        for (size_t i : m.candidates(seconds)) {
            if (m.stopped()) return fail(QStringLiteral("讀取影片太久"));
            if (!m.readChunk(m.frames[i])) {
                readFailed = true;
                continue;
            }
            if (!m.decodeOne(&clean)) continue;
            if (clean) {
                m.deadline.clear();
                return m.toImage(box);
            }
            if (!haveDamaged) {
                damaged = m.toImage(box);
                haveDamaged = !damaged.isNull();
            }
        }
        if (haveDamaged) {
            m.deadline.clear();
            return damaged;
        }
        if (!readFailed) return fail(QStringLiteral("畫面無法解碼"));
    }
    // Other containers, or chunks not where the index says: FFmpeg seeks.
    if (m.seekAndDecode(seconds, &clean)) {
        m.deadline.clear();
        return m.toImage(box);
    }
    return fail(m.stopped() ? QStringLiteral("讀取影片太久") : QStringLiteral("畫面無法解碼"));
}

}  // namespace tolvin
