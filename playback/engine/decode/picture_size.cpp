/*
 * Checks a video size against a side limit and an aspect limit, and clears sizes that fail in
 * stream parameters or a decoder context so the size comes from decoded pictures. It also widens a
 * pixel size by its sample aspect ratio for display.
 */
#include "engine/decode/picture_size.h"

#include <algorithm>
#include <cmath>

namespace tolvin::engine {

bool plausiblePictureSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    // For example, 8192x400 fails, since 8192 > 16 * 400 = 6400.
    return std::max(width, height) <= kMaxPictureAspect * std::min(width, height);
}

void forgetImplausiblePictureSize(AVCodecParameters* params)
{
    if (!params || params->codec_type != AVMEDIA_TYPE_VIDEO) return;
    if (plausiblePictureSize(params->width, params->height)) return;
    params->width = 0;
    params->height = 0;
}

void limitPictureSize(AVCodecContext* decoder)
{
    if (!decoder) return;
    // A coded size of 0x0 counts as unset, so it is checked only when a side is nonzero; both
    // sizes are cleared together.
    const bool codedSet = decoder->coded_width != 0 || decoder->coded_height != 0;
    if (!plausiblePictureSize(decoder->width, decoder->height) ||
        (codedSet && !plausiblePictureSize(decoder->coded_width, decoder->coded_height))) {
        decoder->width = decoder->height = 0;
        decoder->coded_width = decoder->coded_height = 0;
    }
    // The pixel-count cap of 8192 * 8192 applies even when the size above passed.
    decoder->max_pixels = int64_t(kMaxPictureSide) * kMaxPictureSide;
}

QSize displaySizeFor(int width, int height, AVRational sar)
{
    QSize size(width, height);
    if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den) return size;
    const double ratio = av_q2d(sar);
    if (!(ratio >= 0.25 && ratio <= 4.0)) return size;
    // Only the width stretches: 640x480 at 4:3 gives 853x480.
    size.setWidth(std::max(1, int(std::lround(width * ratio))));
    return size;
}

}  // namespace tolvin::engine
