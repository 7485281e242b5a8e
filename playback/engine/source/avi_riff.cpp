#include "engine/source/avi_riff.h"

#include <algorithm>
#include <cstring>

namespace tolvin::engine {

namespace {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kRiff = fourcc('R', 'I', 'F', 'F');
constexpr uint32_t kList = fourcc('L', 'I', 'S', 'T');
constexpr uint32_t kAvi = fourcc('A', 'V', 'I', ' ');
constexpr uint32_t kAvix = fourcc('A', 'V', 'I', 'X');
constexpr uint32_t kHdrl = fourcc('h', 'd', 'r', 'l');
constexpr uint32_t kStrl = fourcc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = fourcc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = fourcc('s', 't', 'r', 'f');
constexpr uint32_t kIndx = fourcc('i', 'n', 'd', 'x');
constexpr uint32_t kVprp = fourcc('v', 'p', 'r', 'p');
constexpr uint32_t kMovi = fourcc('m', 'o', 'v', 'i');
constexpr uint32_t kRec = fourcc('r', 'e', 'c', ' ');
constexpr uint32_t kIdx1 = fourcc('i', 'd', 'x', '1');
constexpr uint32_t kJunk = fourcc('J', 'U', 'N', 'K');
constexpr uint32_t kVids = fourcc('v', 'i', 'd', 's');
constexpr uint32_t kAuds = fourcc('a', 'u', 'd', 's');

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Random-access reads through a one-page window: walking a chunk header
// costs one read (which often holds a small chunk and the header after it
// too), never a whole frame. A read is one AviBytes::readAt() call.
class WindowReader {
public:
    explicit WindowReader(AviBytes& file) : m_file(file) {}
    int64_t size() const { return m_file.size(); }

    // Copies `n` bytes at `pos` into `out`; false when they are not all in the file.
    bool read(int64_t pos, int n, unsigned char* out)
    {
        if (pos < 0 || n < 0 || pos + n > size()) return false;
        if (pos < m_windowPos || pos + n > m_windowPos + m_windowLength) {
            if (!fill(pos, std::max(n, kWindow))) return false;
        }
        std::memcpy(out, m_window.data() + (pos - m_windowPos), size_t(n));
        return true;
    }

private:
    // One page: a chunk header with a small chunk (sound) and the header
    // after it, or the start of a frame. Larger windows cost more in copying
    // than they save in reads (measured by bench/avi_walk_bench).
    static constexpr int kWindow = 4096;

    bool fill(int64_t pos, int n)
    {
        const int64_t want = std::min<int64_t>(n, size() - pos);
        if (m_window.size() < size_t(want)) m_window.resize(size_t(want));
        if (!m_file.readAt(pos, m_window.data(), want)) {
            m_windowLength = 0;
            m_windowPos = 0;
            return false;
        }
        m_windowPos = pos;
        m_windowLength = want;
        return true;
    }

    AviBytes& m_file;
    std::vector<unsigned char> m_window;
    int64_t m_windowPos = 0;
    int64_t m_windowLength = 0;
};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A FourCC made of letters, digits and spaces: a chunk some writer put there on purpose.
bool isPlausibleFourcc(const unsigned char* p)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = p[i];
        if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '_')) return false;
    }
    return true;
}

// Parses one strl list's contents into `info`.
void readStreamList(WindowReader& in, int64_t pos, int64_t end, AviStreamInfo& info, bool& hasIndx)
{
    unsigned char h[8];
    uint16_t blockAlign = 0;
    while (pos + 8 <= end && in.read(pos, 8, h)) {
        const uint32_t id = le32(h);
        const uint32_t size = le32(h + 4);
        if (id == kStrh && size >= 48) {
            unsigned char s[48];
            if (in.read(pos + 8, 48, s)) {
                info.type = le32(s);
                info.handler = le32(s + 4);
                info.scale = le32(s + 20);
                info.rate = le32(s + 24);
                info.start = le32(s + 28);
                info.sampleSize = le32(s + 44);
            }
        } else if (id == kStrf && size >= 14) {
            unsigned char s[20];
            if (in.read(pos + 8, 14, s)) blockAlign = le16(s + 12);
            // A video stream's BITMAPINFOHEADER: its size and codec.
            if (info.isVideo() && size >= 20 && in.read(pos + 8, 20, s)) {
                info.width = int32_t(le32(s + 4));
                info.height = int32_t(le32(s + 8));
                info.compression = le32(s + 16);
            }
        } else if (id == kIndx) {
            hasIndx = true;
        } else if (id == kVprp && size > 36) {
            unsigned char s[36];
            if (in.read(pos + 8, 36, s)) {
                info.aspectDen = le16(s + 20);
                info.aspectNum = le16(s + 22);
                info.activeWidth = le32(s + 24);
                info.activeHeight = le32(s + 28);
            }
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    // FFmpeg reads PCM by block: a sample size that disagrees with the block
    // alignment is replaced by it.
    if (info.isAudio() && info.sampleSize && blockAlign && info.sampleSize != blockAlign) info.sampleSize = blockAlign;
}

bool isDataChunk(const unsigned char* h, size_t streams)
{
    if (!isDigit(h[0]) || !isDigit(h[1])) return false;
    const size_t stream = size_t((h[0] - '0') * 10 + (h[1] - '0'));
    return stream < streams && ((h[2] == 'd' && (h[3] == 'c' || h[3] == 'b')) || (h[2] == 'w' && h[3] == 'b'));
}

// True when `h` (with `available` bytes, at file offset `pos`) starts a chunk
// the walk takes up again after damage: a data chunk of one of the streams or
// an idx1, ix## or JUNK chunk whose data lies in the file, or a movi, rec or
// AVIX list. Any other four letters are too likely to be picture data.
bool isResyncPoint(const unsigned char* h, int64_t available, int64_t pos, int64_t fileSize, size_t streams)
{
    if (available < 8) return false;
    const uint32_t id = le32(h);
    const bool fits = pos + 8 + int64_t(le32(h + 4)) <= fileSize;
    if (isDataChunk(h, streams) || id == kIdx1 || id == kJunk ||
        (h[0] == 'i' && h[1] == 'x' && isDigit(h[2]) && isDigit(h[3])))
        return fits;
    if ((id == kList || id == kRiff) && available >= 12) {
        const uint32_t type = le32(h + 8);
        return type == kMovi || type == kRec || type == kAvix;
    }
    return false;
}

// How far past a damaged chunk the walk looks for the next one: more than
// any picture a recorder writes. A stretch of 64 KiB holding only zero bytes
// is space never written (a file made long in advance): nothing follows it.
constexpr int64_t kResyncReach = 8 << 20;
constexpr int kResyncBlock = 64 << 10;

// The offset of the first resync point after `from`, or -1 when there is
// none within reach (FFmpeg's AVI reader resynchronises the same way, a byte
// at a time).
int64_t findResyncPoint(WindowReader& in, int64_t from, size_t streams)
{
    const int64_t fileSize = in.size();
    std::vector<unsigned char> block(size_t(kResyncBlock) + 12);
    for (int64_t start = from; start + 8 <= fileSize && start - from < kResyncReach; start += kResyncBlock) {
        // 12 bytes more than a block, so that a header across its end is seen whole.
        const int n = int(std::min<int64_t>(kResyncBlock + 12, fileSize - start));
        if (!in.read(start, n, block.data())) return -1;
        const int scanned = std::min(n, kResyncBlock);
        if (std::all_of(block.begin(), block.begin() + scanned, [](unsigned char c) { return c == 0; })) return -1;
        for (int i = 0; i < scanned; ++i) {
            if (isResyncPoint(block.data() + i, n - i, start + i, fileSize, streams)) return start + i;
        }
    }
    return -1;
}

// Finds a NAL unit of type 5 (IDR slice) or 7 (sequence parameter set).
bool h264StartsKeyFrame(const unsigned char* p, int n)
{
    for (int i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1f;
            if (type == 5 || type == 7) return true;
            if (type == 1) return false;  // a non-IDR slice comes first
            i += 2;
        }
    }
    return false;
}

// Finds the first VOP start code and reads its coding type (00 = intra).
bool mpeg4StartsKeyFrame(const unsigned char* p, int n)
{
    for (int i = 0; i + 4 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xb6) return (p[i + 4] & 0xc0) == 0;
    }
    return false;
}

}  // namespace

bool AviStreamInfo::isVideo() const { return type == kVids; }
bool AviStreamInfo::isAudio() const { return type == kAuds; }

bool AviLayout::indexTrusted() const
{
    return isAvi && moviData >= 0 && riffEnd <= fileSize && moviEnd <= fileSize && (hasIdx1 || hasOdmlIndex);
}

AviLayout readAviLayout(AviBytes& file)
{
    AviLayout layout;
    WindowReader in(file);
    layout.fileSize = in.size();
    unsigned char h[12];
    if (!in.read(0, 12, h) || le32(h) != kRiff || le32(h + 8) != kAvi) return layout;
    layout.isAvi = true;
    layout.riffEnd = 8 + int64_t(le32(h + 4));

    // Top-level chunks of the first RIFF. Its claimed size may be stale (0 in
    // a never-finished header), so only the file's end or the next RIFF bounds
    // the search.
    int64_t pos = 12;
    while (pos + 8 <= layout.fileSize && in.read(pos, 8, h)) {
        const uint32_t id = le32(h);
        const uint32_t size = le32(h + 4);
        if (id == kRiff) break;
        if (id == kList && in.read(pos + 8, 4, h + 8)) {
            const uint32_t type = le32(h + 8);
            const int64_t listEnd = std::min(pos + 8 + int64_t(size), layout.fileSize);
            if (type == kHdrl) {
                int64_t p = pos + 12;
                unsigned char c[12];
                while (p + 8 <= listEnd && in.read(p, 8, c)) {
                    const uint32_t cid = le32(c);
                    const uint32_t csize = le32(c + 4);
                    if (cid == kList && in.read(p + 8, 4, c + 8) && le32(c + 8) == kStrl) {
                        AviStreamInfo info;
                        readStreamList(in, p + 12, std::min(p + 8 + int64_t(csize), listEnd), info,
                                       layout.hasOdmlIndex);
                        layout.streams.push_back(info);
                    }
                    p += 8 + int64_t(csize) + (csize & 1);
                }
            } else if (type == kMovi && layout.moviData < 0) {
                layout.moviData = pos + 12;
                layout.moviEnd = pos + 8 + int64_t(size);
                // A never-finished header leaves the movi size 0: the data
                // then runs to the end of the file and nothing follows it.
                if (size < 4) break;
            }
        } else if (id == kIdx1) {
            layout.hasIdx1 = pos + 8 + int64_t(size) <= layout.fileSize;
            if (layout.hasIdx1) layout.idx1Pos = pos;
        } else if (id != kList && pos + 8 + int64_t(size) <= layout.fileSize) {
            layout.topChunks.push_back({id, pos, size, 0});
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    return layout;
}

AviWalk walkAviChunks(AviBytes& file, const AviLayout& layout, int videoStream, KeyFrameRule rule,
                      const std::function<bool()>& keepGoing)
{
    AviWalk walk;
    walk.chunks.resize(layout.streams.size());
    if (!layout.isAvi || layout.moviData < 0) return walk;
    WindowReader in(file);
    const int64_t fileSize = in.size();

    int64_t pos = layout.moviData;
    unsigned char h[12];
    // A chunk that cannot be where it is (garbage instead of a header, a
    // size that runs past the end of the file): the walk goes on at the next
    // chunk found after it. Only a cut at the end leaves nothing to find.
    auto resync = [&] {
        pos = findResyncPoint(in, pos + 1, walk.chunks.size());
        return pos >= 0;
    };
    for (uint32_t chunks = 1;; ++chunks) {
        if (keepGoing && chunks % 4096 == 0 && !keepGoing()) break;
        if (pos + 8 > fileSize) {
            walk.reachedFileEnd = true;
            break;
        }
        if (!in.read(pos, 8, h)) break;
        const uint32_t id = le32(h);
        const uint32_t size = le32(h + 4);
        if (id == kList || id == kRiff) {
            if (!in.read(pos + 8, 4, h + 8)) break;
            const uint32_t type = le32(h + 8);
            if (type == kMovi || type == kRec || type == kAvix) {
                pos += 12;  // step into the list: its chunks follow
                continue;
            }
        } else if (isDataChunk(h, walk.chunks.size())) {
            const int stream = (h[0] - '0') * 10 + (h[1] - '0');
            if (pos + 8 + int64_t(size) > fileSize) {  // cut in the middle of its data, or a damaged size
                if (resync()) continue;
                break;
            }
            AviChunk chunk{pos, size, true};
            if (stream == videoStream) {
                auto& list = walk.chunks[size_t(stream)];
                switch (rule) {
                case KeyFrameRule::Every:
                    break;
                case KeyFrameRule::First:
                    chunk.key = list.empty();
                    break;
                case KeyFrameRule::H264:
                case KeyFrameRule::Mpeg4: {
                    unsigned char head[256];
                    const int n = int(std::min<uint32_t>(size, sizeof head));
                    chunk.key =
                        in.read(pos + 8, n, head) &&
                        (rule == KeyFrameRule::H264 ? h264StartsKeyFrame(head, n) : mpeg4StartsKeyFrame(head, n));
                    if (list.empty() && size > 0) chunk.key = true;  // decoding has to start somewhere
                    break;
                }
                }
            }
            walk.chunks[size_t(stream)].push_back(chunk);
        } else if (!isPlausibleFourcc(h) || pos + 8 + int64_t(size) > fileSize) {
            if (resync()) continue;  // garbage where a chunk header should be
            break;
        }
        if (id != kList && id != kRiff && !(isDigit(h[0]) && isDigit(h[1]) && (h[2] == 'd' || h[2] == 'w')) &&
            pos + 8 + int64_t(size) <= fileSize) {
            const size_t pictures =
                size_t(videoStream) < walk.chunks.size() ? walk.chunks[size_t(videoStream)].size() : 0;
            walk.others.push_back({id, pos, size, int64_t(pictures)});
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    return walk;
}

}  // namespace tolvin::engine
