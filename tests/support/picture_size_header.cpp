/*
 * Rewrites the picture size an AVI declares, in memory or while copying a file.
 * setHeaderPictureSize() checks the RIFF form, has walk() find the body of the main header and of
 * the first video stream's format, then overwrites width and height in both. walk() recurses into
 * LIST chunks and carries each strh's stream kind to the strf after it through a flag shared
 * across its recursion.
 */
#include "picture_size_header.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace tolvin::test {

namespace {

// Reads four bytes as a little-endian unsigned value, highest byte shifted in first: bytes 01 02
// 00 00 give 0x0201, which is 513. The caller keeps at + 4 within data.
uint32_t le32(const QByteArray& data, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(data[at + i]);
    return v;
}

void putLe32(QByteArray& data, qsizetype at, int32_t value)
{
    const auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xff);
}

bool isTag(const QByteArray& data, qsizetype at, const char* tag)
{
    return at + 4 <= data.size() && std::memcmp(data.constData() + at, tag, 4) == 0;
}

struct Found {
    qsizetype avih = -1;  // data of the main header
    qsizetype videoStrf = -1;  // data of the first video stream's format
};

// Walks the chunks in [begin, end), descending into LISTs (not into movi).
void walk(const QByteArray& data, qsizetype begin, qsizetype end, Found& found, bool& inVideoStream)
{
    qsizetype at = begin;
    while (at + 8 <= end) {
        const qsizetype size = qsizetype(le32(data, at + 4));
        const qsizetype body = at + 8;
        // A chunk whose declared size runs past the enclosing range ends the walk at this level.
        if (body + size > end) return;
        if (isTag(data, at, "LIST") && size >= 4) {
            if (!isTag(data, body, "movi")) {
                // Each stream list starts as not video, so a strf counts only after a vids strh in
                // the same list.
                if (isTag(data, body, "strl")) inVideoStream = false;
                walk(data, body + 4, body + size, found, inVideoStream);
            }
        } else if (isTag(data, at, "avih") && size >= 40) {
            found.avih = body;
        } else if (isTag(data, at, "strh") && size >= 4) {
            inVideoStream = isTag(data, body, "vids");
        } else if (isTag(data, at, "strf") && size >= 12 && inVideoStream && found.videoStrf < 0) {
            found.videoStrf = body;
        }
        // Chunk bodies are padded to even length: a 5-byte body puts the next chunk at body + 6.
        at = body + size + (size & 1);
    }
}

}  // namespace

bool setHeaderPictureSize(QByteArray& avi, int32_t width, int32_t height)
{
    if (!isTag(avi, 0, "RIFF") || !isTag(avi, 8, "AVI ")) return false;
    Found found;
    bool inVideoStream = false;
    walk(avi, 12, avi.size(), found, inVideoStream);
    if (found.avih < 0 || found.videoStrf < 0) return false;
    // Offsets 32 and 36 of avih and 4 and 8 of the BITMAPINFOHEADER hold the declared width and
    // height.
    putLe32(avi, found.avih + 32, width);
    putLe32(avi, found.avih + 36, height);
    putLe32(avi, found.videoStrf + 4, width);
    putLe32(avi, found.videoStrf + 8, height);
    return true;
}

bool copyWithHeaderPictureSize(const QString& source, const QString& target, int32_t width, int32_t height)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray data = in.readAll();
    if (!setHeaderPictureSize(data, width, height)) return false;
    QFile out(target);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size();
}

const std::vector<HeaderPictureSize>& lyingHeaderPictureSizes()
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    static const std::vector<HeaderPictureSize> sizes{
        {65535, 65535, "65535x65535"},
        {kMax, kMax, "(2^31-1)x(2^31-1)"},
        {-320, 240, "negative width"},
        {1, 100000, "1x100000"},
        {0, 0, "0x0"},
    };
    return sizes;
}

}  // namespace tolvin::test
