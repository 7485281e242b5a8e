/*
 * Carries the telemetry chunks of an AVI clip into a stream-copied AVI output. The constructor
 * picks the chunks whose picturesBefore falls in the copied range. For each text stream those
 * chunks belong to, it fetches the strl header chunks once from the clip and gives the stream a
 * new number after the muxer's streams, then sorts the chunks. During muxing, writeBefore and then
 * writeRest flush the muxer's queue and append raw chunks to the output's I/O, advancing the
 * shared m_next. After the trailer, finish reads the output back and puts the new strl lists into
 * a hdrl JUNK chunk.
 */
#include "telemetry_carry.h"

#include "engine_public.h"

#include "error_texts.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace tolvin {

namespace {

// Little-endian 32-bit read; the caller must make sure four bytes are readable at p.
uint32_t le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xff);
}

// Packs a fourcc in the same byte order le32 reads it, so id("LIST") equals le32 of the bytes
// "LIST" in the file.
constexpr uint32_t id(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// RIFF chunk layout: fourcc, little-endian size of the unpadded data, the data, then one zero byte
// when the size is odd; for example, 5 data bytes give 8+5+1 = 14 bytes.
QByteArray chunk(const char* fourcc, const QByteArray& data)
{
    QByteArray out(fourcc, 4);
    out.append(4, '\0');
    put32(out.data() + 4, uint32_t(data.size()));
    out += data;
    if (data.size() & 1) out.append('\0');
    return out;
}

// The stream number of a text stream's chunk ("02tx"), or -1.
int textStreamOf(uint32_t fourcc)
{
    const char c0 = char(fourcc & 0xff), c1 = char((fourcc >> 8) & 0xff);
    // The first two characters must be digits and the upper two bytes must match "tx"; for
    // example, "12tx" gives 12 and "0Atx" gives -1.
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9' || (fourcc >> 16) != (id("00tx") >> 16)) return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

// Calls `visit(pos, id, size)` for each chunk in header[begin, end), stopping
// at one that does not fit.
template <typename Visit>
void forEachChunk(const QByteArray& header, int64_t begin, int64_t end, Visit visit)
{
    // The clamp keeps a truncated header from being read past its end.
    end = std::min<int64_t>(end, header.size());
    for (int64_t pos = begin; pos + 8 <= end;) {
        const uint32_t size = le32(header.constData() + pos + 4);
        // A declared size running past `end` stops the walk, so a corrupt or truncated header
        // yields fewer chunks rather than an over-read.
        if (pos + 8 + int64_t(size) > end) return;
        visit(pos, le32(header.constData() + pos), size);
        // Skips the pad byte of an odd-sized chunk.
        pos += 8 + int64_t(size) + (size & 1);
    }
}

// Start and end of the data of the hdrl list in `header` (from the file's
// start); false when there is none.
bool findHdrl(const QByteArray& header, int64_t* begin, int64_t* end)
{
    bool found = false;
    // The walk starts at 12, past the RIFF id, size and form type; only the first hdrl LIST is
    // taken, and begin skips its id, size and "hdrl" type.
    forEachChunk(header, 12, header.size(), [&](int64_t pos, uint32_t fourcc, uint32_t size) {
        if (!found && fourcc == id("LIST") && size >= 4 && le32(header.constData() + pos + 8) == id("hdrl")) {
            *begin = pos + 12;
            *end = pos + 8 + int64_t(size);
            found = true;
        }
    });
    return found;
}

// The strh, strf, strd and strn chunks of stream `stream`'s strl list.
QByteArray streamHeaders(const QByteArray& header, int stream)
{
    int64_t begin = 0, end = 0;
    if (!findHdrl(header, &begin, &end)) return {};
    QByteArray out;
    int number = 0;
    forEachChunk(header, begin, end, [&](int64_t pos, uint32_t fourcc, uint32_t size) {
        // Streams are numbered by their order among strl lists, so the counter only advances on
        // strl lists.
        if (fourcc != id("LIST") || size < 4 || le32(header.constData() + pos + 8) != id("strl")) return;
        if (number++ != stream) return;
        forEachChunk(header, pos + 12, pos + 8 + int64_t(size), [&](int64_t sub, uint32_t subId, uint32_t subSize) {
            // Each copy includes its pad byte so that the concatenated chunks stay even-aligned.
            if (subId == id("strh") || subId == id("strf") || subId == id("strd") || subId == id("strn"))
                out += header.mid(qsizetype(sub), qsizetype(8 + subSize + (subSize & 1)));
        });
    });
    return out;
}

}  // namespace

TelemetryCarry::TelemetryCarry(const InputFile& clip, const engine::AviLayout& layout,
                               const telemetry::Telemetry& telemetry, int64_t firstPicture, int64_t lastPicture,
                               int outputStreams)
    : m_clip(clip)
{
    QByteArray header;
    for (const telemetry::TelemetryChunk& c : telemetry.chunks) {
        // Example: with firstPicture 10 and lastPicture 19, chunks with picturesBefore 11..20 are
        // due and one at 10 is not; with firstPicture 0, every chunk up to 20 is due.
        const bool due = (c.picturesBefore > firstPicture || firstPicture == 0) && c.picturesBefore <= lastPicture + 1;
        if (!due) continue;
        Carried carried{c, -1};
        const int source = textStreamOf(c.id);
        if (source >= 0) {
            auto it = std::find_if(m_textStreams.begin(), m_textStreams.end(),
                                   [&](const TextStream& s) { return s.source == source; });
            if (it == m_textStreams.end()) {
                // Only the part before the movi data is read, lazily and under 64 MiB; a failed
                // read leaves it empty, so streamHeaders finds nothing.
                if (header.isEmpty() && layout.moviData > 12 && layout.moviData < (64 << 20)) {
                    header.resize(qsizetype(layout.moviData - 12));
                    if (!clip.readAt(0, header.data(), header.size())) header.clear();
                }
                const QByteArray headers = streamHeaders(header, source);
                // A text chunk whose stream has no headers, or whose new number would pass 99 (two
                // digits in the fourcc), is dropped entirely.
                if (headers.isEmpty() || outputStreams + int(m_textStreams.size()) > 99) continue;
                m_textStreams.push_back({source, headers, 0});
                it = m_textStreams.end() - 1;
            }
            ++it->chunks;
            // The output number is the muxer's stream count plus the index; with two muxer
            // streams, the first text stream becomes "02tx".
            carried.textStream = outputStreams + int(it - m_textStreams.begin());
        }
        m_chunks.push_back(carried);
    }
    // Top-level chunks after the index come last; the rest keep file order.
    std::stable_sort(m_chunks.begin(), m_chunks.end(), [](const Carried& a, const Carried& b) {
        return a.chunk.picturesBefore < b.chunk.picturesBefore ||
               (a.chunk.picturesBefore == b.chunk.picturesBefore && a.chunk.pos < b.chunk.pos);
    });
}

bool TelemetryCarry::writeChunk(AVFormatContext* out, const Carried& carried, QString* error)
{
    const telemetry::TelemetryChunk& c = carried.chunk;
    QByteArray bytes(qsizetype(8 + c.size + (c.size & 1)), '\0');
    // Rechecks the id and size against the scan, so a clip changed since then fails instead of
    // copying wrong bytes; the pad byte stays zero.
    if (!m_clip.readAt(c.pos, bytes.data(), 8 + int64_t(c.size)) || le32(bytes.constData()) != c.id ||
        le32(bytes.constData() + 4) != c.size) {
        *error = QStringLiteral("無法讀取影片的遙測資料：讀取錯誤或檔案已變更（%1 位元組處）").arg(c.pos);
        return false;
    }
    if (carried.textStream >= 0) {
        bytes[0] = char('0' + carried.textStream / 10);
        bytes[1] = char('0' + carried.textStream % 10);
    }
    // avio_write returns nothing, so failure is read from pb->error.
    avio_write(out->pb, reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
    if (out->pb->error < 0) {
        *error = QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(out->pb->error));
        return false;
    }
    return true;
}

bool TelemetryCarry::writeBefore(AVFormatContext* out, int64_t frame, QString* error)
{
    // Returns without flushing the muxer when nothing is due.
    if (m_next >= m_chunks.size() || m_chunks[m_next].chunk.picturesBefore > frame) return true;
    // The pictures given to the muxer so far go in first.
    const int ret = av_interleaved_write_frame(out, nullptr);
    if (ret < 0) {
        *error = QStringLiteral("無法寫入輸出檔：%1").arg(engine::avErrorText(ret));
        return false;
    }
    // m_next is not advanced past a failed chunk.
    for (; m_next < m_chunks.size() && m_chunks[m_next].chunk.picturesBefore <= frame; ++m_next)
        if (!writeChunk(out, m_chunks[m_next], error)) return false;
    return true;
}

// INT64_MAX makes every remaining chunk due.
bool TelemetryCarry::writeRest(AVFormatContext* out, QString* error) { return writeBefore(out, INT64_MAX, error); }

bool TelemetryCarry::finish(SafeFile& file, QString* note, QString* error)
{
    if (m_textStreams.empty()) return true;
    // Only the first 1 MiB is read back, and hdrl must lie within it; a shorter file is cut to
    // what was read.
    QByteArray header(1 << 20, '\0');
    ssize_t got;
    do {
        got = ::pread(file.handle(), header.data(), size_t(header.size()), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        *error = QStringLiteral("無法讀回輸出檔：%1").arg(errorText(errno));
        return false;
    }
    header.truncate(qsizetype(got));
    int64_t begin = 0, end = 0;
    int64_t avih = -1;
    int64_t junk = -1;
    uint32_t junkSize = 0;
    QByteArray lists;
    for (TextStream& s : m_textStreams) {
        QByteArray headers = s.headers;
        // strh dwLength: the chunks this copy holds; dwStart 0.
        forEachChunk(headers, 0, headers.size(), [&](int64_t pos, uint32_t fourcc, uint32_t size) {
            // dwStart sits at offset 28 and dwLength at 32 of strh's data; a size of at least 36
            // keeps both inside it.
            if (fourcc == id("strh") && size >= 36) {
                put32(headers.data() + pos + 8 + 28, 0);
                put32(headers.data() + pos + 8 + 32, s.chunks);
            }
        });
        lists += chunk("LIST", QByteArray("strl") + headers);
    }
    if (findHdrl(header, &begin, &end)) {
        forEachChunk(header, begin, end, [&](int64_t pos, uint32_t fourcc, uint32_t size) {
            // If several avih or fitting JUNK chunks occur, the last one seen is used.
            if (fourcc == id("avih") && size >= 28) avih = pos;
            const int64_t space = 8 + int64_t(size);
            // A JUNK chunk fits when it matches the lists exactly or leaves at least 8 bytes for a
            // new JUNK header; with 300 bytes of lists, sizes 292 and 300 fit, while 295 (3 spare
            // bytes) does not.
            if (fourcc == id("JUNK") && (space == lists.size() || space >= lists.size() + 8)) {
                junk = pos;
                junkSize = size;
            }
        });
    }
    // This is not an error: the output stays as it is, the text chunks read as padding, and only
    // the note is set.
    if (avih < 0 || junk < 0) {
        *note = QStringLiteral("文字串流中的遙測資料無法放入這個輸出檔");
        return true;
    }
    const int64_t space = 8 + int64_t(junkSize);
    QByteArray patch = lists;
    // Refills the spare bytes with a zeroed JUNK chunk, so the hdrl size and later offsets are
    // unchanged.
    if (space > lists.size()) patch += chunk("JUNK", QByteArray(qsizetype(space - lists.size() - 8), '\0'));
    char streams[4];
    // Offset 24 of avih's data is dwStreams; it grows by the number of added text streams.
    put32(streams, le32(header.constData() + avih + 8 + 24) + uint32_t(m_textStreams.size()));
    QString why;
    if (!file.writeAt(junk, patch.constData(), patch.size(), &why) || !file.writeAt(avih + 8 + 24, streams, 4, &why)) {
        *error = QStringLiteral("無法寫入輸出檔：%1").arg(why);
        return false;
    }
    return true;
}

}  // namespace tolvin
