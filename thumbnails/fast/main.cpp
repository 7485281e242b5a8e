// tolvin-thumbnailer CLIP OUT.png [SIZE]: the desktop's thumbnailer for AVI
// clips (share/thumbnailers/org.tolvin.Player.thumbnailer). Writes the same
// picture and keys as `tolvin --thumbnail`, with the same exit codes, but
// loads neither Qt nor FFmpeg: a file manager starts it once a clip, and
// loading those libraries alone takes several times longer than the picture.
// What it does not read itself it hands over to `tolvin --thumbnail` (the
// program beside it), which then makes the thumbnail or says why not.

#include "fast_thumbnail.h"
#include "thumbnail_keys.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <unistd.h>

#ifndef TOLVIN_VERSION
#define TOLVIN_VERSION "0"
#endif

namespace {

constexpr int kDefaultSize = 256;
const char* const kProgram = "tolvin-thumbnailer";

int usageError(const std::string& what)
{
    std::fprintf(stderr,
                 "%s：%s\n"
                 "用法：%s 影片檔 輸出.png [大小]\n"
                 "製作影片的縮圖（最大 大小 x 大小 像素，預設 256），供檔案管理員使用\n",
                 kProgram, what.c_str(), kProgram);
    return 2;
}

// SIZE as a whole number (blanks around it allowed); false when it is not one.
bool readSize(const char* text, int* size)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
    if (*end) return false;
    *size = int(value);
    return true;
}

int fail(const std::string& clip, const std::string& why)
{
    std::fprintf(stderr, "無法製作 %s 的縮圖：%s\n", clip.c_str(), why.c_str());
    return 1;
}

// Replaces this process with `tolvin --thumbnail` and the same arguments.
int handOver(int argc, char** argv, const std::string& clip)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = "tolvin";
    if (n > 0) {
        self[n] = 0;
        const std::string path(self);
        program = path.substr(0, path.rfind('/') + 1) + "tolvin";
    }
    std::string option = "--thumbnail";
    char* arguments[6] = {program.data(), option.data(), argv[1], argv[2], argc > 3 ? argv[3] : nullptr, nullptr};
    ::execv(program.c_str(), arguments);
    return fail(clip, "找不到 tolvin 程式（" + program + "）");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("用法：%s 影片檔 輸出.png [大小]\n"
                    "製作影片的縮圖（最大 大小 x 大小 像素，預設 256），供檔案管理員使用\n",
                    kProgram);
        return 0;
    }
    if (argc == 2 && (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-v"))) {
        std::printf("TOLVIN %s\n", TOLVIN_VERSION);
        return 0;
    }
    if (argc < 3 || argc > 4) return usageError("需要影片檔、輸出檔與可省略的大小");
    int size = kDefaultSize;
    if (argc == 4 && (!readSize(argv[3], &size) || size < 1 || size > 4096))
        return usageError(std::string("縮圖大小必須是 1 到 4096 的像素數：") + argv[3]);
    const std::string clip = tolvin::fast::absolutePath(argv[1]);
    const std::string out = tolvin::fast::absolutePath(argv[2]);
    // A name that is not UTF-8 is named in the keys as the player names it.
    if (!tolvin::fast::isUtf8(clip)) return handOver(argc, argv, clip);
    try {
        using Outcome = tolvin::fast::ThumbnailResult::Outcome;
        const tolvin::fast::ThumbnailResult result = tolvin::fast::makeThumbnail(clip, out, size);
        if (result.outcome == Outcome::Written) return 0;
        if (result.outcome == Outcome::Failed) return fail(clip, result.reason);
    } catch (const std::bad_alloc&) {
        return fail(clip, "記憶體不足");
    } catch (const std::exception&) {
        return handOver(argc, argv, clip);
    }
    return handOver(argc, argv, clip);
}
