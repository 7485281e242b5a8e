// A full disk for one folder, for tests that run the real program: loaded with
// LD_PRELOAD, it lets writes into regular files under $TOLVIN_FULL_FOLDER
// take $TOLVIN_FULL_BYTES bytes in all (0 when unset), then cuts the write
// that crosses the limit short and fails every later one with ENOSPC, as a
// disk filling up does. Writes anywhere else pass through untouched.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long long> g_written{0};

// True when `fd` is a regular file under the full folder.
bool onFullDisk(int fd)
{
    const char* folder = std::getenv("TOLVIN_FULL_FOLDER");
    if (!folder || !*folder) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && path[length] == '/';
}

// How many of `wanted` bytes still fit; -1 with ENOSPC when none do.
ssize_t room(size_t wanted)
{
    const char* limitText = std::getenv("TOLVIN_FULL_BYTES");
    const long long limit = limitText ? std::atoll(limitText) : 0;
    const long long before = g_written.load();
    const long long left = limit - before;
    if (wanted == 0) return 0;
    if (left <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t allowed = size_t(left) < wanted ? size_t(left) : wanted;
    g_written += (long long)allowed;
    return ssize_t(allowed);
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (!onFullDisk(fd)) return real(fd, buffer, count);
    const ssize_t allowed = room(count);
    return allowed <= 0 ? allowed : real(fd, buffer, size_t(allowed));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (!onFullDisk(fd)) return real(fd, buffer, count, offset);
    const ssize_t allowed = room(count);
    return allowed <= 0 ? allowed : real(fd, buffer, size_t(allowed), offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (!onFullDisk(fd)) return real(fd, buffer, count, offset);
    const ssize_t allowed = room(count);
    return allowed <= 0 ? allowed : real(fd, buffer, size_t(allowed), offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (!onFullDisk(fd) || count <= 0) return real(fd, parts, count);
    // The first part only, as far as it fits: a short write, as the system may give.
    return write(fd, parts[0].iov_base, parts[0].iov_len);
}

}  // extern "C"
