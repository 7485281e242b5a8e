// libFuzzer target: the desktop's thumbnailer (tolvin-thumbnailer's work,
// thumbnails/fast) on any bytes as a clip. It must make a picture, say why
// not, or hand the clip over, never crash, read out of bounds or hang.
#include "fast_thumbnail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        char name[] = "/tmp/tolvin-thumbnailer-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made) std::abort();
        return std::string(made);
    }();
    const std::string clip = dir + "/00000001.AVI";
    std::FILE* file = std::fopen(clip.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    tolvin::fast::makeThumbnail(clip, dir + "/out.png", 128);
    return 0;
}
