#include "fast_thumbnail.h"

#include "mjpeg_picture.h"
#include "picture_fit.h"
#include "picture_resample.h"
#include "png_file.h"
#include "thumbnail_keys.h"

#include "engine/source/avi_riff.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvin::fast {

namespace {

using engine::AviLayout;
using engine::AviStreamInfo;

constexpr uint32_t kMaxChunk = 256u << 20;  // larger chunks are damage, not pictures
constexpr int kMaxLevel = 3;  // the DCT scaling goes down to 1/8

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The clip, read with pread(): plain reads rather than a mapping, so that a
// card pulled meanwhile fails a read instead of killing the process.
class FileBytes : public engine::AviBytes {
public:
    FileBytes(int fd, int64_t size) : m_fd(fd), m_size(size) {}
    int64_t size() const override { return m_size; }
    bool readAt(int64_t offset, void* to, int64_t n) override
    {
        if (offset < 0 || n < 0 || offset > m_size || n > m_size - offset) return false;
        auto* out = static_cast<uint8_t*>(to);
        for (int64_t done = 0; done < n;) {
            const ssize_t got = ::pread(m_fd, out + done, size_t(n - done), off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += got;
        }
        return true;
    }

private:
    int m_fd;
    int64_t m_size;
};

// The codec FourCCs FFmpeg's AVI reader takes as plain MJPEG (compared in
// upper case, as it does). Lossless and other JPEG variants are not here.
bool isMjpeg(uint32_t compression)
{
    char c[5] = {char(compression), char(compression >> 8), char(compression >> 16), char(compression >> 24), 0};
    for (char& ch : c) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const std::string tag(c, 4);
    for (const char* known : {"MJPG", "DMB1", "MJPA", "JPEG", "IJPG", "ACDV", "QIVG", "SLMJ", "CJPG", "IJLV", "MVJP",
                              "AVI1", "AVI2", "MTSJ", "ZJPG", "MMJP"})
        if (tag == known) return true;
    return false;
}

// One picture's chunk: where its header lies and its data bytes.
struct Frame {
    int64_t pos = 0;
    uint32_t size = 0;
    int64_t index = 0;  // frame number
};

// The header position of the first stream chunk in the movi list (lists
// entered, padding and indexes passed over); 0 when none is found.
int64_t firstPacket(FileBytes& file, const AviLayout& layout)
{
    int64_t pos = layout.moviData;
    uint8_t h[12];
    for (int chunks = 0; chunks < 1024 && pos >= 0 && file.readAt(pos, h, 8); ++chunks) {
        const uint32_t size = le32(h + 4);
        if (h[0] == 'L' && h[1] == 'I' && h[2] == 'S' && h[3] == 'T') {
            pos += 12;
            continue;
        }
        if (isDigit(h[0]) && isDigit(h[1]) && size_t((h[0] - '0') * 10 + (h[1] - '0')) < layout.streams.size())
            return pos;
        pos += 8 + int64_t(size) + (size & 1);
    }
    return 0;
}

// The video stream's entries of the idx1 chunk as FFmpeg's AVI reader takes
// them: offsets moved so that the first entry names the first chunk, entries
// without data or repeating the one before left out but counted.
std::vector<Frame> indexedFrames(FileBytes& file, const AviLayout& layout, int video)
{
    std::vector<Frame> frames;
    uint8_t h[8];
    if (!layout.hasIdx1 || !file.readAt(layout.idx1Pos, h, 8)) return frames;
    const uint32_t size = le32(h + 4);
    const size_t entries = size / 16;
    if (entries == 0) return frames;
    std::vector<uint8_t> index(entries * 16);
    if (!file.readAt(layout.idx1Pos + 8, index.data(), int64_t(index.size()))) return frames;
    const int64_t moviList = layout.moviData - 4;
    const int64_t first = firstPacket(file, layout);
    int64_t dataOffset = 0;
    bool firstEntry = true;
    int64_t lastAdded = -1;
    int64_t count = 0;  // the video stream's entries so far
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = index.data() + i * 16;
        if (!isDigit(e[0]) || !isDigit(e[1])) continue;
        const int stream = (e[0] - '0') * 10 + (e[1] - '0');
        if (size_t(stream) >= layout.streams.size()) continue;
        if (e[2] == 'p' && e[3] == 'c') continue;  // palette changes
        const int64_t offset = le32(e + 8);
        const uint32_t length = le32(e + 12);
        if (firstEntry && first) {
            if (moviList + 4 != offset || offset + 500 > first) dataOffset = first - offset;
            firstEntry = false;
        }
        const int64_t pos = offset + dataOffset;
        if (lastAdded != pos && length) {
            if (stream == video && length <= 0x3fffffff) frames.push_back({pos, length, count});
            lastAdded = pos;
        }
        if (stream == video) ++count;
    }
    return frames;
}

// Reads picture chunks into a buffer of its own.
class ChunkReader {
public:
    explicit ChunkReader(FileBytes& file) : m_file(file) {}

    // Reads chunk `f` into m_data; false when it is not the picture chunk the
    // index or walk says.
    bool readChunk(const Frame& f)
    {
        if (f.size == 0 || f.size > kMaxChunk) return false;
        uint8_t h[8];
        if (!m_file.readAt(f.pos, h, 8)) return false;
        const bool data = isDigit(h[0]) && isDigit(h[1]) && h[2] == 'd' && (h[3] == 'c' || h[3] == 'b');
        if (!data || le32(h + 4) != f.size) return false;
        m_data.resize(f.size);
        return m_file.readAt(f.pos + 8, m_data.data(), f.size);
    }

    // True when chunk `f` decodes without signs of damage (at 1/8, then at full size).
    bool decodesClean(const Frame& f)
    {
        MjpegPicture picture;
        for (int level : {3, 0})
            if (readChunk(f) && decodeMjpeg(m_data.data(), m_data.size(), level, &picture) && !picture.damaged)
                return true;
        return false;
    }

    std::vector<uint8_t> m_data;

private:
    FileBytes& m_file;
};

// The picture shown at the clip's start: its first frame with data; -1 when none has.
int64_t firstPicture(const std::vector<Frame>& frames)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].size > 0) return int64_t(i);
    return -1;
}

ThumbnailResult failed(std::string reason) { return {ThumbnailResult::Outcome::Failed, std::move(reason)}; }

ThumbnailResult handOver() { return {ThumbnailResult::Outcome::HandOver, {}}; }

}  // namespace

ThumbnailResult makeThumbnail(const std::string& clip, const std::string& out, int size)
{
    struct stat info {};
    if (::stat(clip.c_str(), &info) != 0) return failed("找不到檔案");
    // A FIFO or a device would block the open or never end: only plain files are read.
    if (!S_ISREG(info.st_mode)) return failed("不是一般的檔案");
    if (info.st_size == 0) return failed("檔案是空的");
    const int fd = ::open(clip.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed("無法開啟影片：" + errorWords(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return failed("不是一般的檔案");
    FileBytes file(fd, int64_t(opened.st_size));

    const AviLayout layout = engine::readAviLayout(file);
    if (!layout.isAvi) return handOver();  // other containers: FFmpeg reads them
    int video = -1;
    for (size_t i = 0; i < layout.streams.size(); ++i) {
        if (!layout.streams[i].isVideo()) continue;
        if (video >= 0) return handOver();  // several: FFmpeg picks the best
        video = int(i);
    }
    if (video < 0) return handOver();
    const AviStreamInfo& stream = layout.streams[size_t(video)];
    // Only what is read here exactly as the player reads it.
    if (!isMjpeg(stream.compression) || stream.scale == 0 || stream.rate == 0 || stream.start != 0 ||
        stream.sampleSize != 0 || layout.hasOdmlIndex)
        return handOver();
    ChunkReader reader(file);

    // The frames and the length by the player's rule: the trusted index, else
    // the walked chunks less a last picture that does not decode.
    std::vector<Frame> frames;
    if (layout.indexTrusted()) {
        frames = indexedFrames(file, layout, video);
        if (!frames.empty() && frames.back().pos + int64_t(frames.back().size) > layout.fileSize) frames.clear();
    }
    int64_t lastIndex = 0;
    if (!frames.empty()) {
        lastIndex = frames.back().index;
    } else {
        const engine::AviWalk walk = engine::walkAviChunks(file, layout, video, engine::KeyFrameRule::Every);
        const auto& chunks = walk.chunks[size_t(video)];
        if (chunks.empty()) return failed("影片中沒有完整的畫面");
        for (size_t i = 0; i < chunks.size(); ++i) frames.push_back({chunks[i].pos, chunks[i].size, int64_t(i)});
        int64_t lastGood = int64_t(frames.size()) - 1;
        for (int64_t i = lastGood; i >= 0 && i > lastGood - 5; --i) {
            if (reader.decodesClean(frames[size_t(i)])) {
                lastGood = i;
                break;
            }
        }
        frames.resize(size_t(lastGood + 1));
        lastIndex = lastGood;
    }
    const double length = double(lastIndex + 1) * double(stream.scale) / double(stream.rate);

    // The header's size, where plausible, decides how far the picture is reduced.
    const PictureSize header =
        plausiblePictureSize(stream.width, stream.height) ? PictureSize{stream.width, stream.height} : PictureSize{};
    const PictureSize box{size, size};
    const int level = reducedDecodeLevel(header, box, kMaxLevel);
    // The first picture, when it decodes here without a sign of damage.
    // Anything else (damage, which FFmpeg's decoder conceals its own way, a
    // chunk not where the index says, fields of an interlaced picture, which
    // FFmpeg's decoder puts together) is left to the player's own command.
    const int64_t first = firstPicture(frames);
    if (first < 0 || !reader.readChunk(frames[size_t(first)])) return handOver();
    int width = 0, height = 0;
    if (!mjpegPictureSize(reader.m_data.data(), reader.m_data.size(), &width, &height) ||
        (!header.isEmpty() && height < header.height * 3 / 4))
        return handOver();
    MjpegPicture picture;
    if (!decodeMjpeg(reader.m_data.data(), reader.m_data.size(), level, &picture) || picture.damaged) return handOver();

    const PictureSize decoded{picture.width, picture.height};
    // The pixels' aspect ratio: the AVI's video properties where they give
    // one (its frame's aspect over its active size), else the JFIF header's.
    int64_t sarNum = picture.sarNum, sarDen = picture.sarDen;
    if (stream.aspectNum && stream.aspectDen && stream.activeWidth && stream.activeHeight) {
        sarNum = int64_t(stream.aspectNum) * stream.activeHeight;
        sarDen = int64_t(stream.aspectDen) * stream.activeWidth;
        while (sarNum > INT32_MAX || sarDen > INT32_MAX) {
            sarNum /= 2;
            sarDen /= 2;
        }
    }
    const PictureSize display = displaySizeFor(picture.width, picture.height, int(sarNum), int(sarDen));
    const PictureSize scaled = thumbnailSize(decoded, display, box);
    const std::vector<uint8_t> pixels =
        picturePixels(picture.luma, picture.cb, picture.cr, scaled.width, scaled.height);
    const std::vector<uint8_t> png =
        encodePng(pixels, scaled.width, scaled.height,
                  thumbnailKeys(clip, int64_t(info.st_mtime), int64_t(info.st_size), length));
    if (png.empty()) return failed("記憶體不足");
    std::string error;
    if (!writeFileSafely(out, png, &error)) return failed(error);
    return {ThumbnailResult::Outcome::Written, {}};
}

}  // namespace tolvin::fast
