// The "原始畫質" export: the clip's video and sound packets copied unchanged
// into MKV or AVI, from the key frame at or before the stretch's start to the
// frame shown at its end. A recording cut short gets the index the player
// builds from its chunks first, so the start is found without reading the
// file up to it. The whole clip's SHA-256 is taken on a thread of its own
// while the copy runs; only the copy's own digest is taken after it.

#include "stretch_export.h"

#include "digest_thread.h"
#include "output_file.h"
#include "telemetry_carry.h"
#include "work_common.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolvin {

namespace {

// Index entries for a cut AVI, as the player makes them: frame numbers for
// the video, byte (or chunk) counts for the sound.
void addWalkedIndex(AVFormatContext* format, const QString& clip, int video, int audio, const WorkControl& control)
{
    const engine::AviLayout layout = engine::readAviLayout(clip);
    if (!layout.isAvi || layout.indexTrusted() || size_t(video) >= layout.streams.size()) return;
    AVStream* stream = format->streams[video];
    const engine::AviWalk walk = engine::walkAviChunks(clip, layout, video, keyFrameRuleFor(stream->codecpar->codec_id),
                                                       [&] { return !isCancelled(control); });
    const auto& chunks = walk.chunks[size_t(video)];
    for (size_t i = 0; i < chunks.size(); ++i)
        av_add_index_entry(stream, chunks[i].pos, int64_t(i), int(chunks[i].size), 0,
                           chunks[i].key ? AVINDEX_KEYFRAME : 0);
    if (audio >= 0 && size_t(audio) < walk.chunks.size()) {
        const uint32_t sampleSize = layout.streams[size_t(audio)].sampleSize;
        int64_t cumulative = 0;
        for (const engine::AviChunk& chunk : walk.chunks[size_t(audio)]) {
            if (chunk.size || !sampleSize)
                av_add_index_entry(format->streams[audio], chunk.pos, cumulative, int(chunk.size), 0, AVINDEX_KEYFRAME);
            cumulative += sampleSize ? chunk.size : 1;
        }
    }
}

// True when the video's pictures are stored in another order than shown:
// the header says so, or a decoder fed the first packets finds out.
bool videoReorders(AVFormatContext* format, int video)
{
    const AVCodecParameters* par = format->streams[video]->codecpar;
    if (par->video_delay > 0) return true;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (!descriptor || !(descriptor->props & AV_CODEC_PROP_REORDER)) return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    engine::AvCodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0) return false;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
    engine::AvPacketPtr packet(av_packet_alloc());
    engine::AvFramePtr frame(av_frame_alloc());
    for (int seen = 0; seen < 48 && av_read_frame(format, packet.get()) >= 0;) {
        if (packet->stream_index == video) {
            ++seen;
            avcodec_send_packet(decoder.get(), packet.get());
            while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) av_frame_unref(frame.get());
        }
        av_packet_unref(packet.get());
        if (decoder->has_b_frames > 0) break;
    }
    return decoder->has_b_frames > 0;
}

int64_t packetTime(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }

// The progress of the work, its parts weighed by the bytes each goes
// through: the copy of the stretch and the clip's digest beside it, then the
// copy's digest. Called on the working thread only; never goes down.
class CopyProgress {
public:
    // `clipBytes`: the clip's size; `stretchShare`: the part of the clip's
    // length the copy holds (0..1).
    CopyProgress(const WorkControl& control, const DigestThread& digest, double clipBytes, double stretchShare)
        : m_control(control),
          m_digest(digest)
    {
        const double copyBytes = std::max(1.0, clipBytes * std::clamp(stretchShare, 0.0, 1.0));
        const double total = 2 * copyBytes + std::max(0.0, clipBytes);
        m_copyWeight = copyBytes / total;
        m_digestWeight = std::max(0.0, clipBytes) / total;
    }
    // The copy has reached `fraction` of the stretch.
    void copied(double fraction)
    {
        m_copied = std::max(m_copied, std::clamp(fraction, 0.0, 1.0));
        report();
    }
    void report()
    {
        m_reported = std::max(m_reported, m_copyWeight * m_copied + m_digestWeight * m_digest.fraction());
        if (m_control.progress) m_control.progress(m_reported);
    }
    // Where the copy's own digest starts: the copy and the clip's digest done.
    double besideDone() const { return m_copyWeight + m_digestWeight; }

private:
    const WorkControl& m_control;
    const DigestThread& m_digest;
    double m_copyWeight = 0;
    double m_digestWeight = 0;
    double m_copied = 0;
    double m_reported = 0;
};

}  // namespace

WorkResult copyStretch(const ExportRequest& request, const char* formatName, const WorkControl& control)
{
    QString error;
    // The player's view of the clip: its length and frame grid.
    const auto source = engine::MediaSource::open(request.clip, false, kOpenDeadlineMs, &error);
    if (!source) return failed(QStringLiteral("無法開啟影片：%1").arg(error));
    QString note;
    if (const std::optional<WorkResult> refused = checkStretch(request, source->duration(), &note)) return *refused;
    const int64_t firstWanted = source->indexAt(request.from);
    const int64_t lastWanted = source->indexAt(request.to);
    const double endSeconds = source->timeOf(lastWanted + 1);

    const InputFile clip(request.clip);
    if (!clip.isOpen()) return failed(QStringLiteral("無法開啟影片：%1").arg(clip.errorText()));
    // The same file as `clip`, read whole while the copy goes on.
    DigestThread digest(clip.reopenPath());
    CopyProgress progress(control, digest, double(clip.sizeAtOpen()),
                          (std::min(request.to, source->duration()) - request.from) / source->duration());
    engine::AvFormatContextPtr in = openInput(clip, &error);
    if (!in) return failed(error);
    AVFormatContext* raw = in.get();
    avformat_find_stream_info(raw, nullptr);
    int ret = 0;
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return failed(QStringLiteral("這個影片沒有畫面"));
    int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio < 0) audio = -1;
    // AVI keeps no presentation times; pictures that are shown in another
    // order than stored (B-frames) cannot be given them without decoding.
    if (QByteArray(formatName) == "matroska" && QByteArray(raw->iformat->name) == "avi" && videoReorders(raw, video))
        return failed(QStringLiteral("這個影片的畫面不是依顯示順序存放，原始畫質請匯出為 .avi"));
    addWalkedIndex(raw, clip.reopenPath(), video, audio, control);
    if (isCancelled(control)) return cancelledResult();

    AVStream* vin = raw->streams[video];
    const int64_t base = vin->start_time != AV_NOPTS_VALUE ? vin->start_time : 0;
    const int64_t fromTs = base + firstWanted;
    const int64_t toTs = base + lastWanted;
    int64_t keyTs = base;
    const int entry = av_index_search_timestamp(vin, fromTs, AVSEEK_FLAG_BACKWARD);
    if (entry >= 0) keyTs = avformat_index_get_entry(vin, entry)->timestamp;
    if (av_seek_frame(raw, video, keyTs, AVSEEK_FLAG_BACKWARD) < 0) {
        if (av_seek_frame(raw, video, base, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
            avformat_seek_file(raw, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
            return failed(QStringLiteral("無法在影片中定位"));
        keyTs = base;  // read from the start: the first key frame met starts the copy
    }

    OutputFile file;
    if (!file.create(request.out, &error)) return failed(error);
    AvOutputPtr out = openOutput(formatName, file.file(), &error);
    if (!out) return failed(error);
    int map[2] = {video, audio};
    AVStream* outStreams[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (map[i] < 0) continue;
        AVStream* s = avformat_new_stream(out.get(), nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, raw->streams[map[i]]->codecpar) < 0)
            return failed(QStringLiteral("記憶體不足"));
        s->codecpar->codec_tag = 0;  // the muxer picks its own tag for the codec
        if (avformat_query_codec(out->oformat, s->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            return failed(QStringLiteral("這個檔案格式放不下影片的編碼"));
        s->time_base = raw->streams[map[i]]->time_base;
        s->avg_frame_rate = raw->streams[map[i]]->avg_frame_rate;
        s->r_frame_rate = raw->streams[map[i]]->r_frame_rate;
        s->sample_aspect_ratio = raw->streams[map[i]]->sample_aspect_ratio;
        outStreams[i] = s;
    }
    ret = avformat_write_header(out.get(), nullptr);
    if (ret < 0) return failed(QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(ret)));
    // An AVI copy keeps the recorder's telemetry of the stretch.
    std::optional<TelemetryCarry> carry;
    if (QByteArray(formatName) == "avi" && !source->telemetry()->chunks.empty()) {
        carry.emplace(clip, engine::readAviLayout(clip.reopenPath()), *source->telemetry(), keyTs - base, lastWanted,
                      int(out->nb_streams));
        if (carry->empty()) carry.reset();
    }

    const double keySeconds = double(keyTs - base) * av_q2d(vin->time_base);
    engine::AvPacketPtr packet(av_packet_alloc());
    bool started = false;  // the first key frame has been copied
    bool videoDone = false;
    bool audioDone = audio < 0;
    int64_t lastAudioOut = INT64_MIN;
    int64_t lastVideoIn = INT64_MIN;
    bool readFailed = false;
    while (!(videoDone && audioDone)) {
        if (isCancelled(control)) return cancelledResult();
        ret = av_read_frame(raw, packet.get());
        if (ret < 0) {
            // The end of the file, or a read that failed (a pulled card) or
            // found the file shorter than at the start.
            readFailed =
                (ret != AVERROR_EOF) || (raw->pb && raw->pb->error < 0) || clip.currentSize() < clip.sizeAtOpen();
            break;
        }
        const int which = packet->stream_index == video ? 0 : packet->stream_index == audio ? 1 : -1;
        const int64_t ts = packetTime(packet.get());
        bool keep = false;
        if (which == 0 && ts != AV_NOPTS_VALUE) {
            lastVideoIn = std::max(lastVideoIn, ts);
            if (ts > toTs)
                videoDone = true;
            else if (!started)
                started = (packet->flags & AV_PKT_FLAG_KEY) && ts >= keyTs;
            keep = started && ts <= toTs;
            if (keep) progress.copied(lastWanted > firstWanted ? double(ts - fromTs) / double(toTs - fromTs) : 0.0);
        } else if (which == 1 && ts != AV_NOPTS_VALUE) {
            const AVStream* ain = raw->streams[audio];
            const double seconds =
                double(ts - (ain->start_time != AV_NOPTS_VALUE ? ain->start_time : 0)) * av_q2d(ain->time_base);
            if (seconds >= endSeconds)
                audioDone = true;
            else
                keep = seconds >= keySeconds;
        }
        if (keep) {
            // The picture's number in the clip's file order.
            const int64_t frame = (packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts) - base;
            const AVStream* sin = raw->streams[packet->stream_index];
            const int64_t shift = which == 0 ? keyTs
                                             : av_rescale_q(keyTs - base, vin->time_base, sin->time_base) +
                                                   (sin->start_time != AV_NOPTS_VALUE ? sin->start_time : 0);
            if (packet->pts == AV_NOPTS_VALUE && which == 0) packet->pts = packet->dts;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
            if (which == 1) {
                // Sound without decode times keeps its order by presentation.
                if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
                if (packet->dts <= lastAudioOut)
                    keep = false;
                else
                    lastAudioOut = packet->dts;
            }
            if (keep && which == 0 && carry && !carry->writeBefore(out.get(), frame, &error)) return failed(error);
            if (keep) {
                packet->stream_index = outStreams[which]->index;
                packet->pos = -1;
                av_packet_rescale_ts(packet.get(), sin->time_base, outStreams[which]->time_base);
                ret = av_interleaved_write_frame(out.get(), packet.get());
                if (ret < 0) return failed(QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(ret)));
            }
        }
        av_packet_unref(packet.get());
    }
    // A read that failed before the stretch's last picture leaves the copy
    // short: a failure, never a shorter file.
    if (readFailed && !videoDone && lastVideoIn < toTs) {
        const double at = lastVideoIn == INT64_MIN ? 0.0 : double(lastVideoIn - base) * av_q2d(vin->time_base);
        return failed(readFailure(at));
    }
    if (!started) return failed(QStringLiteral("這段影片沒有可以複製的畫面"));
    if (carry && !carry->writeRest(out.get(), &error)) return failed(error);
    ret = av_write_trailer(out.get());
    if (ret < 0) return failed(QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(ret)));
    out.reset();
    if (carry) {
        QString lost;
        if (!carry->finish(file.file(), &lost, &error)) return failed(error);
        if (!lost.isEmpty()) note = note.isEmpty() ? lost : note + QStringLiteral("；") + lost;
    }
    progress.copied(1.0);
    while (!digest.waitFor(50)) {
        if (isCancelled(control)) return cancelledResult();
        progress.report();
    }
    // The digest holds the clip as it was read: one cut short since then
    // fails the work as a read of it would; one that grew is read again whole.
    const int64_t sizeNow = clip.currentSize();
    if (sizeNow < std::max(clip.sizeAtOpen(), digest.size()))
        return failed(QStringLiteral("讀取影片時發生錯誤：影片在匯出時變短了（檔案可能被截斷，或記憶卡已移除）"));
    const QString clipSha256 = digest.sha256();
    if (clipSha256.isEmpty()) return failed(QStringLiteral("無法讀取影片以計算校驗值：%1").arg(digest.error()));
    if (sizeNow == digest.size()) file.setSourceSha256(clipSha256);
    return commitOutput(file, request.clip, control, progress.besideDone(), note);
}

}  // namespace tolvin
