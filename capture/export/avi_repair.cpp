// repairClip(): rebuilds a cut AVI recording. The header lists before the
// movi data are copied with their lengths corrected (and any OpenDML super
// index, which would point at data that is not there, blanked to JUNK); the
// movi list receives every complete data chunk, unchanged, up to the player's
// last frame; an idx1 index closes the file.

#include "export_work.h"
#include "output_file.h"
#include "work_common.h"

#include "engine/avi_scan.h"
#include "engine/media_source.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvin {

namespace {

using engine::AviChunk;

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16
           | uint32_t(uint8_t(s[3])) << 24;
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

// Corrects the header bytes (everything between "AVI " and the movi list):
// avih total frames and its has-index flag, each strh length, dmlh total
// frames; 'indx' chunks become JUNK.
void patchHeader(QByteArray& header, int64_t begin, int64_t end, uint32_t videoFrames,
                 const std::vector<StreamTotals>& streams, int& streamNumber)
{
    int64_t pos = begin;
    while (pos + 8 <= end) {
        char* p = header.data() + pos;
        const uint32_t id = le32(p);
        const uint32_t size = le32(p + 4);
        const int64_t dataEnd = std::min<int64_t>(pos + 8 + int64_t(size), end);
        if (id == fourcc("LIST") && pos + 12 <= end) {
            const uint32_t type = le32(p + 8);
            if (type == fourcc("hdrl") || type == fourcc("strl") || type == fourcc("odml"))
                patchHeader(header, pos + 12, dataEnd, videoFrames, streams, streamNumber);
            if (type == fourcc("strl")) ++streamNumber;
        } else if (id == fourcc("avih") && size >= 20 && dataEnd - pos >= 28) {
            put32(p + 8 + 16, videoFrames);
            put32(p + 8 + 12, le32(p + 8 + 12) | 0x10);  // AVIF_HASINDEX
        } else if (id == fourcc("strh") && size >= 36 && dataEnd - pos >= 44) {
            if (size_t(streamNumber) < streams.size()) put32(p + 8 + 32, streams[size_t(streamNumber)].length);
        } else if (id == fourcc("dmlh") && size >= 4 && dataEnd - pos >= 12) {
            put32(p + 8, videoFrames);
        } else if (id == fourcc("indx")) {
            std::memcpy(p, "JUNK", 4);
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
}

struct Placed {
    AviChunk chunk;
    int stream = 0;
};

}  // namespace

bool clipNeedsRepair(const QString& clip)
{
    const engine::AviLayout layout = engine::readAviLayout(clip);
    return layout.isAvi && layout.moviData >= 0 && !layout.indexTrusted();
}

WorkResult repairClip(const QString& clip, const QString& out, const WorkControl& control)
{
    const engine::AviLayout layout = engine::readAviLayout(clip);
    if (!layout.isAvi || layout.moviData < 0) return failed(QStringLiteral("這個檔案不是可以修復的 AVI 影片"));
    if (layout.indexTrusted()) return failed(QStringLiteral("這個影片的索引完整，不需要修復"));

    // The player's own count of frames: the copy holds exactly these.
    QString error;
    const auto source = engine::MediaSource::open(clip, false, kOpenDeadlineMs, &error);
    if (!source) return failed(QStringLiteral("無法開啟影片：%1").arg(error));
    const double frameTime = source->timeOf(1);
    const int64_t frames = std::llround(source->duration() / frameTime);

    int video = -1;
    for (size_t i = 0; i < layout.streams.size(); ++i) {
        if (layout.streams[i].isVideo()) {
            video = int(i);
            break;
        }
    }
    if (video < 0) return failed(QStringLiteral("這個影片沒有畫面"));
    const engine::AviWalk walk = engine::walkAviChunks(clip, layout, video, keyFrameRuleFor(clip, video), [&] {
        return !(control.cancelled && control.cancelled());
    });
    if (isCancelled(control)) return cancelledResult();
    const auto& videoChunks = walk.chunks[size_t(video)];
    if (int64_t(videoChunks.size()) < frames || frames <= 0)
        return failed(QStringLiteral("影片的資料塊與播放長度不符"));
    // Chunks after the last frame the player shows are left out.
    const int64_t limit = size_t(frames) < videoChunks.size() ? videoChunks[size_t(frames)].pos : INT64_MAX;

    std::vector<Placed> placed;
    std::vector<StreamTotals> totals(layout.streams.size());
    for (size_t s = 0; s < walk.chunks.size(); ++s) {
        for (const AviChunk& chunk : walk.chunks[s]) {
            if (chunk.pos >= limit) break;
            placed.push_back({chunk, int(s)});
            const uint32_t sampleSize = layout.streams[s].sampleSize;
            if (layout.streams[s].isAudio() && sampleSize) totals[s].length += chunk.size / sampleSize;
            else ++totals[s].length;
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.chunk.pos < b.chunk.pos; });

    QFile in(clip);
    if (!in.open(QIODevice::ReadOnly)) return failed(QStringLiteral("無法讀取影片：%1").arg(in.errorString()));
    const int64_t headerEnd = layout.moviData - 12;  // where the movi LIST starts
    if (headerEnd < 12 || headerEnd > (64 << 20)) return failed(QStringLiteral("影片的檔頭損壞"));
    in.seek(0);
    QByteArray header = in.read(headerEnd);
    if (header.size() != headerEnd) return failed(QStringLiteral("無法讀取影片的檔頭"));
    int streamNumber = 0;
    patchHeader(header, 12, headerEnd, uint32_t(frames), totals, streamNumber);

    int64_t moviBytes = 4;
    for (const Placed& p : placed) moviBytes += 8 + int64_t(p.chunk.size) + (p.chunk.size & 1);
    const int64_t idx1Bytes = 8 + 16 * int64_t(placed.size());
    const int64_t total = headerEnd + 8 + moviBytes + idx1Bytes;
    if (total > int64_t(UINT32_MAX)) return failed(QStringLiteral("影片太大，無法寫成一個 AVI 檔"));
    put32(header.data() + 4, uint32_t(total - 8));

    OutputFile file;
    if (!file.create(out, &error)) return failed(error);
    QFile dst(file.temporaryPath());
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(QStringLiteral("無法寫入輸出檔：%1").arg(dst.errorString()));
    auto write = [&](const char* data, int64_t n) { return dst.write(data, n) == n; };
    bool good = write(header.constData(), header.size()) && write("LIST", 4)
                && write(le32Bytes(uint32_t(moviBytes)).constData(), 4) && write("movi", 4);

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
            if (control.progress) control.progress(double(copied) / double(toCopy));
        }
        const AviChunk& c = placed[i].chunk;
        const int64_t n = 8 + int64_t(c.size);
        buffer.resize(n + (c.size & 1));
        if (!in.seek(c.pos) || in.read(buffer.data(), n) != n) {
            dst.close();
            return failed(QStringLiteral("無法讀取影片：%1").arg(in.errorString()));
        }
        if (c.size & 1) buffer[qsizetype(n)] = '\0';
        good = write(buffer.constData(), buffer.size());
        char entry[16];
        std::memcpy(entry, buffer.constData(), 4);
        put32(entry + 4, c.key ? 0x10u : 0u);  // AVIIF_KEYFRAME
        put32(entry + 8, uint32_t(offset));
        put32(entry + 12, c.size);
        index.append(entry, 16);
        offset += buffer.size();
        copied += buffer.size();
    }
    good = good && write(index.constData(), index.size()) && dst.flush();
    if (!good) return failed(QStringLiteral("無法寫入輸出檔：%1").arg(dst.errorString()));
    dst.close();
    if (control.progress) control.progress(1.0);
    if (!file.commit(&error)) return failed(error);
    return {WorkResult::Status::Done, {}};
}

}  // namespace tolvin
