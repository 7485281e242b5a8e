/*
 * Scales 8-bit planes with a separable cubic filter and joins luma and chroma into BGRA pixels.
 * taps precomputes, for each output position on one axis, the first source sample and normalised
 * weights; resamplePlane applies them along each row into a float buffer, then down the columns;
 * picturePixels scales luma to the output and chroma to its own width, then converts each pixel
 * with BT.601 full-range coefficients.
 */
#include "picture_resample.h"

#include <algorithm>
#include <cmath>

namespace tolvin::fast {

namespace {

// Keys' kernel: 1 at 0, 0 at every other integer, and 0 from |x| = 2 on.
double cubic(double x)
{
    constexpr double a = -0.6;
    x = std::fabs(x);
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// For each output position along one axis: the first source index and the
// weights of the source samples from it on (edges repeated into range).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `width` weights per output position
    int width = 0;
};

Taps taps(int in, int out)
{
    Taps t;
    const double scale = double(in) / out;
    // Shrinking stretches the kernel by the reduction so it reaches every source sample; enlarging
    // keeps its natural reach of 2.
    const double stretch = std::max(1.0, scale);
    const double reach = 2 * stretch;
    // Enough slots for every index from lo to hi: scale 4 gives reach 8 and width 17, while at
    // most 16 indices fall strictly inside.
    t.width = int(std::ceil(reach)) * 2 + 1;
    t.first.resize(size_t(out));
    t.count.resize(size_t(out));
    t.weights.assign(size_t(out) * size_t(t.width), 0.0f);
    std::vector<double> w;
    for (int o = 0; o < out; ++o) {
        // Aligns sample centres: shrinking 8 samples to 2 puts the centres at 1.5 and 5.5.
        const double centre = (o + 0.5) * scale - 0.5;
        // Only indices strictly inside the reach, where the kernel can be nonzero, are visited.
        const int lo = int(std::floor(centre - reach)) + 1;
        const int hi = int(std::ceil(centre + reach)) - 1;
        // Weights of samples beyond an edge go to the edge sample.
        const int first = std::clamp(lo, 0, in - 1);
        const int last = std::clamp(hi, 0, in - 1);
        w.assign(size_t(last - first + 1), 0.0);
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double v = cubic((i - centre) / stretch);
            w[size_t(std::clamp(i, 0, in - 1) - first)] += v;
            sum += v;
        }
        t.first[size_t(o)] = first;
        // The cap keeps a position's weights inside its own slot of `width` entries.
        t.count[size_t(o)] = std::min(int(w.size()), t.width);
        for (int k = 0; k < t.count[size_t(o)]; ++k)
            t.weights[size_t(o) * size_t(t.width) + size_t(k)] = float(sum != 0 ? w[size_t(k)] / sum : 0);
    }
    return t;
}

uint8_t toByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

std::vector<float> resamplePlane(const Plane& plane, int outWidth, int outHeight)
{
    const int width = plane.width, height = plane.height;
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 ||
        plane.samples.size() < size_t(width) * size_t(height))
        return {};
    const Taps across = taps(width, outWidth);
    const Taps down = taps(height, outHeight);
    // Across first, then down.
    std::vector<float> rows(size_t(height) * size_t(outWidth));
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = plane.samples.data() + size_t(y) * size_t(width);
        float* row = rows.data() + size_t(y) * size_t(outWidth);
        for (int x = 0; x < outWidth; ++x) {
            const float* w = across.weights.data() + size_t(x) * size_t(across.width);
            const uint8_t* p = in + across.first[size_t(x)];
            float sum = 0;
            for (int k = 0; k < across.count[size_t(x)]; ++k) sum += w[k] * p[k];
            row[x] = sum;
        }
    }
    std::vector<float> out(size_t(outWidth) * size_t(outHeight), 0.0f);
    for (int y = 0; y < outHeight; ++y) {
        float* o = out.data() + size_t(y) * size_t(outWidth);
        const float* w = down.weights.data() + size_t(y) * size_t(down.width);
        // Adding one whole source row per tap reads each row contiguously.
        for (int k = 0; k < down.count[size_t(y)]; ++k) {
            const float* row = rows.data() + size_t(down.first[size_t(y)] + k) * size_t(outWidth);
            for (int x = 0; x < outWidth; ++x) o[x] += w[k] * row[x];
        }
    }
    return out;
}

std::vector<uint8_t> picturePixels(const Plane& luma, const Plane& cb, const Plane& cr, int outWidth, int outHeight)
{
    const std::vector<float> y = resamplePlane(luma, outWidth, outHeight);
    if (y.empty()) return {};
    // A missing Cb or Cr plane makes the picture grey.
    const bool grey = cb.samples.empty() || cr.samples.empty();
    // Only horizontal subsampling is tested; chroma is always scaled to the full output height.
    const bool subsampled = !grey && cb.width < luma.width;
    // Chroma at half the output's width, shared by pixel pairs, as swscale
    // makes RGB from subsampled chroma; at full width for odd widths.
    const int chromaWidth = subsampled && outWidth % 2 == 0 ? outWidth / 2 : outWidth;
    // Share is 2 for halved chroma, else 1: with outWidth 160 and subsampled chroma, chromaWidth
    // is 80 and pixels 0 and 1 read chroma sample 0.
    const int share = outWidth / chromaWidth;
    std::vector<float> u, v;
    if (!grey) {
        u = resamplePlane(cb, chromaWidth, outHeight);
        v = resamplePlane(cr, chromaWidth, outHeight);
        if (u.empty() || v.empty()) return {};
    }
    std::vector<uint8_t> out(size_t(outWidth) * size_t(outHeight) * 4);
    for (int row = 0; row < outHeight; ++row) {
        for (int x = 0; x < outWidth; ++x) {
            const size_t at = size_t(row) * size_t(outWidth) + size_t(x);
            // The cubic's negative lobes can overshoot past 0 or 255 near sharp edges, so the
            // samples are clamped before the colour conversion.
            const float l = std::clamp(y[at], 0.0f, 255.0f);
            float r = l, g = l, b = l;
            if (!grey) {
                const size_t c = size_t(row) * size_t(chromaWidth) + size_t(x / share);
                const float pb = std::clamp(u[c], 0.0f, 255.0f) - 128.0f;
                const float pr = std::clamp(v[c], 0.0f, 255.0f) - 128.0f;
                r = l + 1.402f * pr;
                g = l - 0.344136f * pb - 0.714136f * pr;
                b = l + 1.772f * pb;
            }
            uint8_t* px = out.data() + at * 4;
            // BGRA byte order, alpha opaque.
            px[0] = toByte(b);
            px[1] = toByte(g);
            px[2] = toByte(r);
            px[3] = 255;
        }
    }
    return out;
}

}  // namespace tolvin::fast
