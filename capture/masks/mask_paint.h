#pragma once
// Hiding boxes of a decoded picture, as the burned export does: each box,
// grown a little (paintedArea()) so that a box a pixel or two off still
// covers its region, pixelated (cells of their mean) or blurred (a box blur
// run three times, reading only pixels inside the area), on every plane of a
// planar 8-bit YUV picture (the chroma planes at their own scale). Pure
// functions on pixel memory; nothing outside the painted areas changes.

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

struct AVFrame;

namespace tolvin {

struct MaskLook {
    enum class Kind { Pixelate, Blur };
    Kind kind = Kind::Pixelate;
    // 1..10: how much is hidden. Pixelate: 12 - strength cells across the
    // area's longer side (10: two). Blur: a radius of strength/10 of that
    // side; a blur hides detail but keeps a region's coarse shape.
    int strength = 10;
};

inline constexpr int kMinMaskStrength = 1;
inline constexpr int kMaxMaskStrength = 10;

// The area painted for `box`: grown by 5 % of its width and height each way
// (at least a pixel), clipped to the picture.
QRect paintedArea(const QRect& box, const QSize& picture);

// Hides `box` (clipped to the plane) of one plane of `width` x `height`
// bytes with rows `stride` bytes apart.
void hideInPlane(uint8_t* data, int stride, int width, int height, const QRect& box, const MaskLook& look);

// Hides the painted areas of `boxes` (in the picture's pixels) in `frame`, which must be
// writable. False when its pixel format is not planar 8-bit (nothing is
// changed then).
bool hideInFrame(AVFrame* frame, const std::vector<QRect>& boxes, const MaskLook& look);

}  // namespace tolvin
