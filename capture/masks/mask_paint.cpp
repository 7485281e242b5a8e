/*
 * Pixel work that hides regions of decoded frames. hideInFrame() first checks that the frame is
 * planar with 8-bit components and is neither RGB nor paletted; then, for each plane, it grows
 * each box (paintedArea()), scales it to that plane's resolution and passes it to hideInPlane().
 * hideInPlane() clamps the strength and either pixelates the area into cells of their mean or runs
 * a three-pass box blur, with both reading and writing only inside the clipped area.
 */
#include "mask_paint.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// `columns` x `rows` cells of as even sizes as whole pixels allow.
void pixelate(uint8_t* data, int stride, const QRect& box, int columns, int rows)
{
    for (int r = 0; r < rows; ++r) {
        // Cell edges come from integer division, which spreads the remainder: 10 rows of pixels in
        // 3 cells give edges at 0, 3, 6 and 10.
        const int y0 = box.top() + box.height() * r / rows;
        const int y1 = box.top() + box.height() * (r + 1) / rows;
        for (int c = 0; c < columns; ++c) {
            const int x0 = box.left() + box.width() * c / columns;
            const int x1 = box.left() + box.width() * (c + 1) / columns;
            // Skips empty cells, which occur when a side has fewer pixels than cells.
            if (x1 <= x0 || y1 <= y0) continue;
            int64_t sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += data[y * stride + x];
            const int n = (y1 - y0) * (x1 - x0);
            // Adding n / 2 before dividing rounds the mean to the nearest value.
            const uint8_t mean = uint8_t((sum + n / 2) / n);
            for (int y = y0; y < y1; ++y) std::fill(data + y * stride + x0, data + y * stride + x1, mean);
        }
    }
}

// One box-blur pass of `radius` along a line of `n` values `step` apart,
// reading only the line itself (the ends stand for what lies beyond).
void blurLine(uint8_t* line, int n, int step, int radius, std::vector<int>& scratch)
{
    scratch.resize(size_t(n));
    // The line is copied first, so the sums read the original values while the line is being
    // overwritten.
    for (int i = 0; i < n; ++i) scratch[size_t(i)] = line[i * step];
    const int width = 2 * radius + 1;
    int64_t sum = 0;
    auto at = [&](int i) { return scratch[size_t(std::clamp(i, 0, n - 1))]; };
    // Running sum over 2 * radius + 1 values: seeded for position 0, then each step adds the value
    // entering and drops the one leaving, so the cost does not grow with the radius.
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < n; ++i) {
        line[i * step] = uint8_t((sum + width / 2) / width);
        sum += at(i + radius + 1) - at(i - radius);
    }
}

void blur(uint8_t* data, int stride, const QRect& box, int radius)
{
    std::vector<int> scratch;
    // Each pass blurs rows and then columns; three passes of a box blur approximate a smoother,
    // Gaussian-like falloff.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            blurLine(data + y * stride + box.left(), box.width(), 1, radius, scratch);
        for (int x = box.left(); x <= box.right(); ++x)
            blurLine(data + box.top() * stride + x, box.height(), stride, radius, scratch);
    }
}

}  // namespace

QRect paintedArea(const QRect& box, const QSize& picture)
{
    // (w + 10) / 20 is 5 % rounded to the nearest pixel: width 30 grows by 2 on each side, width
    // 10 by 1, the minimum.
    const int dx = std::max(1, (box.width() + 10) / 20);
    const int dy = std::max(1, (box.height() + 10) / 20);
    return box.adjusted(-dx, -dy, dx, dy).intersected(QRect(QPoint(0, 0), picture));
}

void hideInPlane(uint8_t* data, int stride, int width, int height, const QRect& box, const MaskLook& look)
{
    const QRect area = box.intersected(QRect(0, 0, width, height));
    if (area.isEmpty()) return;
    // Strengths outside 1..10 are clamped rather than refused.
    const int strength = std::clamp(look.strength, kMinMaskStrength, kMaxMaskStrength);
    const int side = std::max(area.width(), area.height());
    if (look.kind == MaskLook::Kind::Pixelate) {
        // Cells about square, `across` of them along the longer side.
        const int across = std::min(side, kMaxMaskStrength + 2 - strength);
        // A 100 x 40 area at strength 10: across 2, cell 50, so 2 columns and 40 / 50 = 0 rows,
        // clamped up to 1.
        const int cell = std::max(1, side / across);
        pixelate(data, stride, area, std::clamp(area.width() / cell, 1, across),
                 std::clamp(area.height() / cell, 1, across));
    } else {
        // Radius is strength tenths of the longer side, rounded up: side 40 at strength 3 gives
        // 12.
        blur(data, stride, area, std::max(1, int(std::ceil(side * strength / 10.0))));
    }
}

bool hideInFrame(AVFrame* frame, const std::vector<QRect>& boxes, const MaskLook& look)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // Packed, RGB and paletted formats are refused before any pixel is touched.
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)))
        return false;
    // All components are checked before the painting loop, so a refused frame is left unchanged.
    for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].depth != 8 || desc->comp[c].step != 1) return false;
    for (int c = 0; c < desc->nb_components; ++c) {
        const int plane = desc->comp[c].plane;
        // Components 1 and 2 are subsampled by the format's chroma shifts; any other component is
        // painted at full size.
        const bool chroma = c == 1 || c == 2;
        const int sx = chroma ? desc->log2_chroma_w : 0;
        const int sy = chroma ? desc->log2_chroma_h : 0;
        // AV_CEIL_RSHIFT rounds up, so a picture 5 pixels wide has 3 chroma columns when the width
        // shift is 1.
        const int w = AV_CEIL_RSHIFT(frame->width, sx);
        const int h = AV_CEIL_RSHIFT(frame->height, sy);
        for (const QRect& tracked : boxes) {
            const QRect box = paintedArea(tracked, QSize(frame->width, frame->height));
            // The plane's pixels the box touches, edges rounded outwards.
            const int left = box.left() >> sx, top = box.top() >> sy;
            const int right = AV_CEIL_RSHIFT(box.left() + box.width(), sx);
            const int bottom = AV_CEIL_RSHIFT(box.top() + box.height(), sy);
            hideInPlane(frame->data[plane], frame->linesize[plane], w, h, QRect(left, top, right - left, bottom - top),
                        look);
        }
    }
    return true;
}

}  // namespace tolvin
