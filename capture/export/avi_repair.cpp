// repairClip(): rebuilds a cut AVI recording. The header lists before the
// movi data are copied with their lengths corrected (and any OpenDML super
// index, which would point at data that is not there, blanked to JUNK; any
// damaged chunk size set to the true one); the movi list receives every
// data chunk the walk finds, unchanged, up to the last picture that decodes,
// and the recorder's telemetry chunks among them (and any top-level ones
// after the movi list, moved to its end), unchanged and left out of the
// index; an idx1 index of the streams' chunks closes the file.

#include "export_work.h"
#include "output_file.h"
#include "work_common.h"

#include "engine_public.h"

#include "input_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvin {

namespace {

using engine::AviChunk;

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint32_t le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xff);
}

QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    put32(b.data(), v);
    return b;
}

struct StreamTotals {
    uint32_t length = 0;  // strh dwLength of the copy
};

// The header sub-chunks a repair knows; a damaged size is corrected to end
// where the next of them starts.
bool isHeaderChunkId(uint32_t id)
{
    for (const char* known :
         {"LIST", "JUNK", "avih", "strh", "strf", "strd", "strn", "indx", "vprp", "dmlh", "IDIT", "ISFT"})
        if (id == le32(known)) return true;
    return false;
}

// The true size of the chunk at `pos` whose size runs past `end`, its list's
// end: up to the next known header chunk inside the list that fits in it,
// else to the list's end.
uint32_t trueSize(const QByteArray& header, int64_t pos, int64_t end)
{
    for (int64_t next = pos + 8; next + 8 <= end; next += 2) {
        const char* p = header.constData() + next;
        if (isHeaderChunkId(le32(p)) && next + 8 + int64_t(le32(p + 4)) <= end) return uint32_t(next - pos - 8);
    }
    return uint32_t(end - pos - 8);
}

// Corrects the header bytes (everything between "AVI " and the movi list):
// avih total frames and its has-index flag, each strh length, dmlh total
// frames, a chunk size that runs past its list (damage: the copy gets the
// true one); 'indx' chunks become JUNK.
void patchHeader(QByteArray& header, int64_t begin, int64_t end, uint32_t videoFrames,
                 const std::vector<StreamTotals>& streams, int& streamNumber)
{
    int64_t pos = begin;
    while (pos + 8 <= end) {
        char* p = header.data() + pos;
        const uint32_t id = le32(p);
        uint32_t size = le32(p + 4);
        if (pos + 8 + int64_t(size) > end) {
            size = trueSize(header, pos, end);
            put32(p + 4, size);
        }
        const int64_t dataEnd = pos + 8 + int64_t(size);
        if (id == fourcc("LIST") && pos + 12 <= end) {
            const uint32_t type = le32(p + 8);
            if (type == fourcc("hdrl") || type == fourcc("strl") || type == fourcc("odml"))
                patchHeader(header, pos + 12, dataEnd, videoFrames, streams, streamNumber);
            if (type == fourcc("strl")) ++streamNumber;
        } else if (id == fourcc("avih") && size >= 20) {
            put32(p + 8 + 16, videoFrames);
            put32(p + 8 + 12, le32(p + 8 + 12) | 0x10);  // AVIF_HASINDEX
        } else if (id == fourcc("strh") && size >= 36) {
            if (size_t(streamNumber) < streams.size()) put32(p + 8 + 32, streams[size_t(streamNumber)].length);
        } else if (id == fourcc("dmlh") && size >= 4) {
            put32(p + 8, videoFrames);
        } else if (id == fourcc("indx")) {
            std::memcpy(p, "JUNK", 4);
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
}

struct Placed {
    AviChunk chunk;
    int stream = 0;  // -1: telemetry, left out of idx1
};

// A text stream's chunk ("02tx"): its stream number, else -1.
int textStreamOf(uint32_t id)
{
    const int c0 = int(id & 0xff) - '0', c1 = int((id >> 8) & 0xff) - '0';
    if (c0 < 0 || c0 > 9 || c1 < 0 || c1 > 9 || (id >> 16) != (fourcc("00tx") >> 16)) return -1;
    return c0 * 10 + c1;
}

}  // namespace

bool clipNeedsRepair(const QString& clip)
{
    const InputFile in(clip);  // never waits on a FIFO
    if (!in.isOpen()) return false;
    const engine::AviLayout layout = engine::readAviLayout(in.reopenPath());
    return layout.isAvi && layout.moviData >= 0 && !layout.indexTrusted();
}

WorkResult repairClip(const QString& clip, const QString& out, const WorkControl& control)
{
    engine::installFfmpegLogRouting();
    const InputFile in(clip);
    if (!in.isOpen()) return failed(QStringLiteral("無法讀取影片：%1").arg(in.errorText()));
    const QString reader = in.reopenPath();  // this same file, for the readers that open by name
    const engine::AviLayout layout = engine::readAviLayout(reader);
    if (!layout.isAvi || layout.moviData < 0) return failed(QStringLiteral("這個檔案不是可以修復的 AVI 影片"));
    if (layout.indexTrusted()) return failed(QStringLiteral("這個影片的索引完整，不需要修復"));

    int video = -1;
    for (size_t i = 0; i < layout.streams.size(); ++i) {
        if (layout.streams[i].isVideo()) {
            video = int(i);
            break;
        }
    }
    if (video < 0) return failed(QStringLiteral("這個影片沒有畫面"));
    QString error;
    const engine::AvFormatContextPtr format = openInput(in, &error);
    if (!format) return failed(error);
    avformat_find_stream_info(format.get(), nullptr);
    if (unsigned(video) >= format->nb_streams || format->streams[video]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return failed(QStringLiteral("這個影片沒有畫面"));
    const AVCodecParameters* codec = format->streams[video]->codecpar;

    auto keepGoing = [&] { return !isCancelled(control); };
    auto progress = [&](double fraction) {
        if (control.progress) control.progress(fraction);
    };
    progress(0);
    const engine::AviWalk walk =
        engine::walkAviChunks(reader, layout, video, keyFrameRuleFor(codec->codec_id), keepGoing);
    if (isCancelled(control)) return cancelledResult();
    progress(0.1);
    const auto& videoChunks = walk.chunks[size_t(video)];
    // The copy ends with the last picture that decodes, whatever the codec.
    const int64_t frames = engine::decodablePictures(in, videoChunks, codec, keepGoing);
    if (frames < 0 || isCancelled(control)) return cancelledResult();
    if (frames == 0) return failed(QStringLiteral("影片中沒有可以解碼的畫面"));
    progress(0.2);
    // Chunks after the last picture kept are left out.
    const int64_t limit = size_t(frames) < videoChunks.size() ? videoChunks[size_t(frames)].pos : INT64_MAX;

    std::vector<Placed> placed;
    std::vector<StreamTotals> totals(layout.streams.size());
    for (size_t s = 0; s < walk.chunks.size(); ++s) {
        for (const AviChunk& chunk : walk.chunks[s]) {
            if (chunk.pos >= limit) break;
            placed.push_back({chunk, int(s)});
            const uint32_t sampleSize = layout.streams[s].sampleSize;
            if (layout.streams[s].isAudio() && sampleSize)
                totals[s].length += chunk.size / sampleSize;
            else
                ++totals[s].length;
        }
    }
    // The recorder's telemetry among the pictures kept, and any after the
    // movi list, goes into the copy unchanged (the walk does not list it as
    // stream data).
    const engine::AviStreamInfo& videoInfo = layout.streams[size_t(video)];
    const double frameSeconds = videoInfo.rate && videoInfo.scale ? double(videoInfo.scale) / videoInfo.rate : 0;
    const engine::TelemetryPtr telemetry =
        engine::readClipTelemetry(reader, layout, &walk, video, frameSeconds, keepGoing);
    if (isCancelled(control)) return cancelledResult();
    for (const telemetry::TelemetryChunk& t : telemetry->chunks) {
        const bool topLevel = std::any_of(layout.topChunks.begin(), layout.topChunks.end(),
                                          [&](const engine::AviOtherChunk& c) { return c.pos == t.pos; });
        if (t.pos < layout.moviData || (t.pos >= limit && !topLevel)) continue;
        placed.push_back({{t.pos, t.size, false}, -1});
        const int text = textStreamOf(t.id);
        if (text >= 0 && size_t(text) < totals.size()) ++totals[size_t(text)].length;
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.chunk.pos < b.chunk.pos; });

    const int64_t headerEnd = layout.moviData - 12;  // where the movi LIST starts
    if (headerEnd < 12 || headerEnd > (64 << 20)) return failed(QStringLiteral("影片的檔頭損壞"));
    QByteArray header(qsizetype(headerEnd), '\0');
    if (!in.readAt(0, header.data(), headerEnd)) return failed(QStringLiteral("無法讀取影片的檔頭"));
    int streamNumber = 0;
    patchHeader(header, 12, headerEnd, uint32_t(frames), totals, streamNumber);

    int64_t moviBytes = 4;
    for (const Placed& p : placed) moviBytes += 8 + int64_t(p.chunk.size) + (p.chunk.size & 1);
    const int64_t indexed = std::count_if(placed.begin(), placed.end(), [](const Placed& p) { return p.stream >= 0; });
    const int64_t idx1Bytes = 8 + 16 * indexed;
    const int64_t total = headerEnd + 8 + moviBytes + idx1Bytes;
    if (total > int64_t(UINT32_MAX)) return failed(QStringLiteral("影片太大，無法寫成一個 AVI 檔"));
    put32(header.data() + 4, uint32_t(total - 8));

    OutputFile file;
    if (!file.create(out, &error)) return failed(error);
    QString writeError;
    auto write = [&](const char* data, int64_t n) { return file.file().write(data, n, &writeError); };
    bool good = write(header.constData(), header.size()) && write("LIST", 4) &&
                write(le32Bytes(uint32_t(moviBytes)).constData(), 4) && write("movi", 4);

    QByteArray index;
    index.reserve(int(idx1Bytes));
    index.append("idx1").append(le32Bytes(uint32_t(idx1Bytes - 8)));
    int64_t offset = 4;  // idx1 offsets count from the 'movi' type
    QByteArray buffer;
    int64_t copied = 0;
    const int64_t toCopy = std::max<int64_t>(1, moviBytes);
    for (size_t i = 0; good && i < placed.size(); ++i) {
        if (i % 16 == 0) {
            if (isCancelled(control)) return cancelledResult();
            progress(0.2 + 0.4 * double(copied) / double(toCopy));
        }
        const AviChunk& c = placed[i].chunk;
        const int64_t n = 8 + int64_t(c.size);
        buffer.resize(n + (c.size & 1));
        if (!in.readAt(c.pos, buffer.data(), n))
            return failed(QStringLiteral("無法讀取影片：讀取錯誤或檔案已變短（%1 位元組處）").arg(c.pos));
        if (c.size & 1) buffer[qsizetype(n)] = '\0';
        good = write(buffer.constData(), buffer.size());
        offset += buffer.size();
        copied += buffer.size();
        if (placed[i].stream < 0) continue;
        char entry[16];
        std::memcpy(entry, buffer.constData(), 4);
        put32(entry + 4, c.key ? 0x10u : 0u);  // AVIIF_KEYFRAME
        put32(entry + 8, uint32_t(offset - buffer.size()));
        put32(entry + 12, c.size);
        index.append(entry, 16);
    }
    good = good && write(index.constData(), index.size());
    if (!good) return failed(QStringLiteral("無法寫入輸出檔：%1").arg(writeError));
    return commitOutput(file, clip, control, 0.6);
}

}  // namespace tolvin
