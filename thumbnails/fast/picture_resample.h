#pragma once
// A decoded picture's planes scaled and turned into BGRA as the player's
// pictures are (swscale's bicubic from full-range JPEG YCbCr): each plane
// scaled with the cubic of Keys (a = -0.6), widened by the reduction when it
// shrinks so that every source sample counts, sample centres aligned, edges
// repeated; subsampled chroma scaled from its own plane to half the output's
// width (each chroma sample shared by two pixels, as swscale does for even
// widths) unless the output width is odd or the chroma is not subsampled;
// then BT.601 full-range colours. Pure.

#include <cstdint>
#include <vector>

namespace tolvin::fast {

// One 8-bit plane, rows of `width` bytes.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;
};

// `plane` scaled to outWidth x outHeight, unrounded.
std::vector<float> resamplePlane(const Plane& plane, int outWidth, int outHeight);

// The picture of `luma` and the chroma planes `cb` and `cr` (empty for a
// grey picture) at outWidth x outHeight as BGRA (alpha 255).
std::vector<uint8_t> picturePixels(const Plane& luma, const Plane& cb, const Plane& cr, int outWidth, int outHeight);

}  // namespace tolvin::fast
