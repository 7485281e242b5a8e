#pragma once
// One MJPEG picture (a JPEG image as a recorder writes it into an AVI chunk)
// decoded with libjpeg-turbo, reduced by its DCT scaling (1/2, 1/4, 1/8) on
// the way, to its YCbCr planes (chroma at its own subsampled size). Frames without Huffman tables, as MJPEG recorders write
// them, decode with the standard tables (libjpeg-turbo puts them in where a
// frame has none). Never trusts the data: a damaged picture decodes as far
// as it goes and says so; one that cannot be decoded fails without harm.

#include "picture_resample.h"

#include <cstddef>
#include <cstdint>

namespace tolvin::fast {

struct MjpegPicture {
    int width = 0;  // after the reduction
    int height = 0;
    Plane luma;
    Plane cb, cr;  // empty for a grey picture
    int sarNum = 0;  // the pixels' aspect ratio from the JFIF header; 0 when none
    int sarDen = 1;
    bool damaged = false;  // decoded, but with signs of damage (corrupt or missing data)
};

// The picture's own size (from its frame header), without decoding it;
// false when `data` holds no JPEG header this decoder reads.
bool mjpegPictureSize(const uint8_t* data, size_t size, int* width, int* height);

// Decodes `data` at 1/2^level (level 0..3) of its size. False when it
// cannot be decoded at all (not a JPEG, a kind this decoder does not read:
// lossless, 12-bit, RGB or CMYK, unusual sampling; larger than
// kMaxPictureSide on a side).
bool decodeMjpeg(const uint8_t* data, size_t size, int level, MjpegPicture* out);

}  // namespace tolvin::fast
