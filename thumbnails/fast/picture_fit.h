#pragma once
// The size rules of a thumbnail, as the player's reduced pictures follow
// them (ClipPictures: reducedDecodeLevel, fitInside, displaySizeFor and
// plausiblePictureSize), for the desktop's thumbnailer, which loads no Qt.
// Pure.

namespace tolvin::fast {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PictureSize&) const = default;
};

// The largest picture side decoded, in pixels, and the most one side may be
// the other's multiple: a header size outside these is not taken.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr int kMaxPictureAspect = 16;

// True for a size a camera's picture can have: both sides 1..kMaxPictureSide,
// neither more than kMaxPictureAspect times the other.
bool plausiblePictureSize(int width, int height);

// The largest size with `picture`'s aspect ratio that fits in `area`, at
// least 1x1; empty when either is empty.
PictureSize fitInside(PictureSize picture, PictureSize area);

// How many times (0..maxLevel) a `coded` picture may be halved on both sides
// and still hold what fits it inside `box`; 0 for an unknown size.
int reducedDecodeLevel(PictureSize coded, PictureSize box, int maxLevel);

// The size a picture of `width` x `height` pixels is shown at when its
// pixels have the aspect ratio `sarNum`:`sarDen`: the width stretched by it.
// An unknown or square ratio, or one beyond 1:4..4:1, leaves the pixel size.
PictureSize displaySizeFor(int width, int height, int sarNum, int sarDen);

// The thumbnail's size for a decoded picture of `decoded` pixels shown at
// `display`: fitted inside `box`, and never larger than decoded.
PictureSize thumbnailSize(PictureSize decoded, PictureSize display, PictureSize box);

}  // namespace tolvin::fast
