#include "png_file.h"

#include "error_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tolvin::fast {

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    putBigEndian(out, uint32_t(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    putBigEndian(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What stands at `path` that may not be replaced by a regular file, as a
// refusal; empty when nothing stands there or a regular file does.
std::string targetRefusal(const std::string& path)
{
    if (path.empty() || nameOf(path).empty()) return "沒有指定檔名";
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return "無法查看 " + path + "：" + errorWords(errno);
    }
    const mode_t mode = info.st_mode;
    if (S_ISREG(mode)) return {};
    if (S_ISLNK(mode)) return path + " 是符號連結，不會經由連結寫入檔案";
    if (S_ISDIR(mode)) return path + " 是資料夾，不是檔案";
    if (S_ISFIFO(mode)) return path + " 是管線（FIFO），不是一般檔案，不會寫入";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return path + " 是裝置，不是一般檔案，不會寫入";
    if (S_ISSOCK(mode)) return path + " 是通訊端（socket），不是一般檔案，不會寫入";
    return path + " 不是一般檔案，不會寫入";
}

// Writes over the regular file at `path`: -1 when something else is there
// (or nothing), 0 when written, else the errno of the failure.
int writeInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? -1 : errno;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;  // swapped for something else since: refused by the caller
    }
    int failure = ::ftruncate(fd, 0) == 0 ? 0 : errno;
    for (size_t done = 0; failure == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = errno;
        else if (n == 0)
            failure = ENOSPC;  // no progress: the space is gone
        else
            done += size_t(n);
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
    return failure;
}

}  // namespace

std::string errorWords(int code)
{
    if (const char* words = knownErrorWords(code)) return words;
    const std::string system = std::strerror(code);
    return "系統錯誤 " + std::to_string(code) + (system.empty() ? std::string() : "（" + system + "）");
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& bgra, int width, int height,
                               const std::vector<std::pair<std::string, std::string>>& keys)
{
    if (width <= 0 || height <= 0 || bgra.size() < size_t(width) * size_t(height) * 4) return {};
    // Each row: its filter type, then RGBA. "Sub" (each byte less the one a
    // pixel before) suits photographs at little cost.
    const size_t stride = size_t(width) * 4;
    std::vector<uint8_t> raw((stride + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + (stride + 1) * size_t(y);
        const uint8_t* in = bgra.data() + stride * size_t(y);
        row[0] = 1;
        uint8_t* px = row + 1;
        for (int x = 0; x < width; ++x) {
            px[x * 4] = in[x * 4 + 2];
            px[x * 4 + 1] = in[x * 4 + 1];
            px[x * 4 + 2] = in[x * 4];
            px[x * 4 + 3] = in[x * 4 + 3];
        }
        for (size_t i = stride; i-- > 4;) px[i] = uint8_t(px[i] - px[i - 4]);
    }
    // Run-length matches only: the filtered rows pack nearly as well as with
    // zlib's fastest full search, in a fraction of its time.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return {};
    std::vector<uint8_t> packed(deflateBound(&z, uLong(raw.size())));
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    const int packing = deflate(&z, Z_FINISH);
    const size_t packedSize = z.total_out;
    deflateEnd(&z);
    if (packing != Z_STREAM_END) return {};

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, uint32_t(width));
    putBigEndian(header, uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, standard filters, not interlaced
    putChunk(png, "IHDR", header.data(), header.size());
    for (const auto& [key, value] : keys) {
        std::vector<uint8_t> text(key.begin(), key.end());
        text.push_back(0);
        text.insert(text.end(), value.begin(), value.end());
        putChunk(png, "tEXt", text.data(), text.size());
    }
    putChunk(png, "IDAT", packed.data(), packedSize);
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

bool writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::string refusal = targetRefusal(path);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    const int inPlace = writeInPlace(path, bytes);
    if (inPlace == 0) return true;
    if (inPlace > 0) {
        *error = "無法寫入 " + path + "：" + errorWords(inPlace);
        return false;
    }
    std::string base = nameOf(path);
    if (base.size() > 120) base = base.substr(0, 40);  // stays within the name length limit
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", unsigned(random()));
        temporary = folderOf(path) + "/." + base + "." + tag + ".part";
        do {
            fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) {
            *error = "無法建立 " + path + "：" + errorWords(errno);
            return false;
        }
    }
    if (fd < 0) {
        *error = "無法建立 " + path + " 的暫存檔";
        return false;
    }
    auto fail = [&](int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        *error = errorWords(code);
        return false;
    };
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);  // no progress: the space is gone
        done += size_t(n);
    }
    // Not synced to the disk: a thumbnail is the desktop's cache, made again
    // when lost, and a sync on a busy disk costs more than the whole picture.
    // A full disk still shows in write() or, on network file systems, here.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) return fail(errno);
    // The name may have changed meanwhile.
    refusal = targetRefusal(path);
    if (!refusal.empty()) {
        ::unlink(temporary.c_str());
        *error = refusal;
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        *error = "無法完成 " + path + "：" + errorWords(code);
        return false;
    }
    return true;
}

}  // namespace tolvin::fast
