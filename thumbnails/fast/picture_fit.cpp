/*
 * Pure size arithmetic for thumbnails: it checks a header size, fits one size inside another
 * keeping its shape, picks how many halvings a reduced decode may take, stretches a width by a
 * pixel aspect ratio, and caps a thumbnail at the decoded size; the last three build on fitInside.
 */
#include "picture_fit.h"

#include <algorithm>
#include <cmath>

namespace tolvin::fast {

bool plausiblePictureSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return std::max(width, height) <= kMaxPictureAspect * std::min(width, height);
}

PictureSize fitInside(PictureSize picture, PictureSize area)
{
    if (picture.isEmpty() || area.isEmpty()) return {};
    // The smaller ratio keeps both sides inside: 1920x1080 in 256x256 scales by 256/1920 to
    // 256x144.
    const double scale = std::min(double(area.width) / picture.width, double(area.height) / picture.height);
    return {std::max(1, int(std::lround(picture.width * scale))),
            std::max(1, int(std::lround(picture.height * scale)))};
}

int reducedDecodeLevel(PictureSize coded, PictureSize box, int maxLevel)
{
    if (coded.isEmpty() || box.isEmpty()) return 0;
    const PictureSize wanted = fitInside(coded, box);
    int level = 0;
    // For 1920x1080 into 256x256 (wanted 256x144): 960x540 and 480x270 hold it, 240x135 does not,
    // so level 2.
    while (level < maxLevel && (coded.width >> (level + 1)) >= wanted.width &&
           (coded.height >> (level + 1)) >= wanted.height)
        ++level;
    return level;
}

PictureSize displaySizeFor(int width, int height, int sarNum, int sarDen)
{
    const PictureSize size{width, height};
    if (sarNum <= 0 || sarDen <= 0 || sarNum == sarDen) return size;
    const double ratio = double(sarNum) / sarDen;
    if (!(ratio >= 0.25 && ratio <= 4.0)) return size;
    return {std::max(1, int(std::lround(width * ratio))), height};
}

PictureSize thumbnailSize(PictureSize decoded, PictureSize display, PictureSize box)
{
    PictureSize out = fitInside(display, box);
    // Refitting inside the decoded size keeps the thumbnail from being enlarged past its pixels.
    if (out.width > decoded.width || out.height > decoded.height) out = fitInside(display, decoded);
    return out;
}

}  // namespace tolvin::fast
