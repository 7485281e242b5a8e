/*
 * Builds test AVIs from an existing AVI: keeps every top-level chunk before the movi list, splits
 * movi into its chunks, then writes movi anew with telemetry chunks after given pictures while
 * rebuilding idx1 from what is written. The placement decides whether inserts sit in movi (indexed
 * or not) or after idx1, or whether idx1 is left out while the RIFF size still counts it. le32 and
 * setLe32 read and patch size fields in place, and chunk adds the pad byte RIFF needs.
 */
#include "telemetry_avi.h"

#include <QFile>

#include <cstring>

namespace tolvin::test {

namespace {

// No bounds check: the caller must ensure at + 4 <= d.size().
uint32_t le32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void setLe32(QByteArray& d, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) d[at + i] = char((value >> (8 * i)) & 0xff);
}

// The size field excludes the pad, and odd data gains a zero byte so the next chunk starts at an
// even offset.
QByteArray chunk(const QByteArray& id, const QByteArray& data)
{
    QByteArray out = id.left(4);
    putLe(out, uint32_t(data.size()), 4);
    out += data;
    if (data.size() & 1) out += '\0';
    return out;
}

struct Piece {
    QByteArray id;
    QByteArray data;
};

}  // namespace

// "?" is reached only for a value outside the enum.
const char* placementName(Placement placement)
{
    switch (placement) {
    case Placement::InMovi:
        return "in movi";
    case Placement::InMoviUnindexed:
        return "in movi, not indexed";
    case Placement::AfterIdx1:
        return "after idx1";
    case Placement::NoIdx1:
        return "without idx1";
    }
    return "?";
}

// Writes the low `bytes` bytes, least significant first; putBe writes the same bytes most
// significant first. For example, 2026 in 2 bytes is EA 07 here and 07 EA there.
void putLe(QByteArray& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

void putBe(QByteArray& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xff);
}

// memcpy takes the double's bit pattern without conversion, then writes it little-endian.
void putDouble(QByteArray& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putLe(out, bits, 8);
}

void putFloat(QByteArray& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putLe(out, bits, 4);
}

QByteArray buildTelemetryAvi(const QByteArray& source, const std::vector<TelemetryInsert>& inserts, Placement placement,
                             bool userTextStream)
{
    // Top level: everything before the movi list is kept as it is.
    qsizetype pos = 12;
    // Scans top-level chunks from offset 12 (past "RIFF", size and form type). Each step skips the
    // 8-byte header, the data and any pad byte.
    qsizetype moviList = -1;
    while (pos + 12 <= source.size()) {
        const uint32_t size = le32(source, pos + 4);
        if (source.mid(pos, 4) == "LIST" && source.mid(pos + 8, 4) == "movi") {
            moviList = pos;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    // An empty result means the source has no movi list.
    if (moviList < 0) return {};
    QByteArray head = source.left(moviList);
    std::vector<Piece> movi;
    // The list's size counts from offset moviList + 8, so it covers the 'movi' tag. Children are
    // kept without their pad bytes.
    for (qsizetype p = moviList + 12, end = moviList + 8 + le32(source, moviList + 4); p + 8 <= end;) {
        const uint32_t size = le32(source, p + 4);
        movi.push_back({source.mid(p, 4), source.mid(p + 8, size)});
        p += 8 + size + (size & 1);
    }

    if (userTextStream) {
        // A third stream list at the end of hdrl; avih counts it.
        QByteArray strh("txts");
        strh += "USER";
        putLe(strh, 0, 4);  // flags
        putLe(strh, 0, 4);  // priority, language
        putLe(strh, 0, 4);  // initial frames
        putLe(strh, 1, 4);  // scale
        putLe(strh, 10, 4);  // rate
        putLe(strh, 0, 4);  // start
        putLe(strh, 3, 4);  // length
        putLe(strh, 0, 4);  // buffer size
        putLe(strh, 0xffffffffu, 4);  // quality
        putLe(strh, 0, 4);  // sample size
        putLe(strh, 0, 8);  // frame rectangle
        QByteArray strl("strl");
        strl += chunk("strh", strh) + chunk("strf", QByteArray(8, '\0'));
        const QByteArray list = chunk("LIST", strl);
        // hdrl is taken to be the first list, at 12, with its size at 16. avih data starts at 32,
        // and dwStreams is its seventh dword (+24). The RIFF size is set later, once the whole
        // file is built.
        const qsizetype hdrlEnd = 12 + 8 + le32(head, 16);
        head.insert(hdrlEnd, list);
        setLe32(head, 16, le32(head, 16) + uint32_t(list.size()));
        setLe32(head, 32 + 24, le32(head, 32 + 24) + 1);  // avih dwStreams
    }

    // movi anew, with the inserts after their pictures.
    const bool inMovi = placement != Placement::AfterIdx1;
    // body begins with the 'movi' tag, so each idx1 offset is body.size() before the chunk is
    // appended, counted from that tag.
    QByteArray body("movi");
    QByteArray index;
    // An idx1 entry is id, flags, offset and data size, 16 bytes in all.
    auto add = [&](const QByteArray& id, const QByteArray& data, bool indexed, uint32_t flags) {
        if (indexed) {
            index += id.left(4);
            putLe(index, flags, 4);
            putLe(index, uint32_t(body.size()), 4);  // from the 'movi' tag
            putLe(index, uint32_t(data.size()), 4);
        }
        body += chunk(id, data);
    };
    // Only InMovi lists the inserts in idx1; InMoviUnindexed places them without entries.
    auto addInserts = [&](int pictures) {
        if (!inMovi) return;
        for (const TelemetryInsert& insert : inserts)
            if (insert.afterPicture == pictures) add(insert.id, insert.data, placement == Placement::InMovi, 0);
    };
    int pictures = 0;
    // Inserts with afterPicture 0 come before the first picture.
    addInserts(0);
    for (const Piece& piece : movi) {
        // Picture chunks (ending "dc" or "db") get 0x10, the key-frame flag, in idx1; other chunks
        // get 0.
        const bool picture = piece.id.endsWith("dc") || piece.id.endsWith("db");
        add(piece.id, piece.data, true, picture ? 0x10 : 0);
        if (picture) addInserts(++pictures);
    }
    QByteArray file = head + chunk("LIST", body);
    // With idx1, the RIFF size counts everything after its own 8 bytes, including AfterIdx1
    // inserts. Without it, the size still counts an idx1 chunk (8 + index size) that the file
    // lacks.
    if (placement != Placement::NoIdx1) {
        file += chunk("idx1", index);
        if (!inMovi)
            for (const TelemetryInsert& insert : inserts) file += chunk(insert.id, insert.data);
        setLe32(file, 4, uint32_t(file.size() - 8));
    } else {
        // Sizes written before the recording was cut: they claim an index
        // that never came.
        setLe32(file, 4, uint32_t(file.size() - 8 + 8 + index.size()));
    }
    return file;
}

// Uses the default userTextStream (false). True only when every built byte is written and flushed.
bool addTelemetryInPlace(const QString& path, const std::vector<TelemetryInsert>& inserts, Placement placement)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray plain = file.readAll();
    file.close();
    const QByteArray built = buildTelemetryAvi(plain, inserts, placement);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(built) == built.size() && file.flush();
}

}  // namespace tolvin::test
