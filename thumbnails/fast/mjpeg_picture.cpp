#include "mjpeg_picture.h"

#include "picture_fit.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// jpeglib.h first: jerror.h uses its types.
#include <jerror.h>

namespace tolvin::fast {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool damaged = false;
};

[[noreturn]] void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Warnings (level -1) that tell of damaged data mark the picture; stray
// bytes between segments, which many recorders write, do not. Nothing is
// printed.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (errors->base.msg_code != JWRN_EXTRANEOUS_DATA) errors->damaged = true;
}

void silent(j_common_ptr) {}

void useErrors(jpeg_decompress_struct& cinfo, ErrorManager& errors)
{
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.base.output_message = silent;
}

bool pictureSizeTakeable(const jpeg_decompress_struct& cinfo)
{
    return cinfo.image_width >= 1 && cinfo.image_height >= 1 && cinfo.image_width <= unsigned(kMaxPictureSide) &&
           cinfo.image_height <= unsigned(kMaxPictureSide);
}

}  // namespace

bool mjpegPictureSize(const uint8_t* data, size_t size, int* width, int* height)
{
    if (!data || size == 0) return false;
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    useErrors(cinfo, errors);
    // Nothing with a destructor lives between here and the jump back.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    *width = int(cinfo.image_width);
    *height = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

bool decodeMjpeg(const uint8_t* data, size_t size, int level, MjpegPicture* out)
{
    if (!data || size == 0 || level < 0 || level > 3) return false;
    *out = MjpegPicture{};
    std::vector<uint8_t>& pixels = out->luma.samples;  // all channels at first, the planes made from them after
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    useErrors(cinfo, errors);
    // Nothing with a destructor lives between here and the jump back (the
    // buffers belong to the caller).
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *out = MjpegPicture{};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    const bool grey = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.jpeg_color_space == JCS_GRAYSCALE &&
                      cinfo.num_components == 1;
    const jpeg_component_info* c = cinfo.comp_info;
    // YCbCr with both chroma planes sampled alike and below the luma's rate.
    const bool ycc = cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3 &&
                     c[0].h_samp_factor == cinfo.max_h_samp_factor && c[0].v_samp_factor == cinfo.max_v_samp_factor &&
                     c[1].h_samp_factor == c[2].h_samp_factor && c[1].v_samp_factor == c[2].v_samp_factor &&
                     cinfo.max_h_samp_factor % c[1].h_samp_factor == 0 &&
                     cinfo.max_v_samp_factor % c[1].v_samp_factor == 0;
    if ((!grey && !ycc) || !pictureSizeTakeable(cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const int hsub = grey ? 1 : cinfo.max_h_samp_factor / c[1].h_samp_factor;
    const int vsub = grey ? 1 : cinfo.max_v_samp_factor / c[1].v_samp_factor;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1u << level;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    // Chroma repeated rather than smoothed: the planes are taken back out.
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    const int channels = cinfo.output_components;
    const size_t stride = size_t(out->width) * size_t(channels);
    pixels.assign(stride * size_t(out->height), 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    }
    // A picture cut short: the rest stays blank and it is marked damaged.
    if (cinfo.output_scanline < cinfo.output_height) {
        errors.damaged = true;
        jpeg_abort_decompress(&cinfo);
    } else {
        jpeg_finish_decompress(&cinfo);
    }
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        out->sarNum = cinfo.X_density;
        out->sarDen = cinfo.Y_density;
    }
    out->damaged = errors.damaged;
    jpeg_destroy_decompress(&cinfo);

    const int w = out->width, h = out->height;
    out->luma.width = w;
    out->luma.height = h;
    if (grey) return true;
    // The chroma planes at their own size: each sample the mean of the
    // pixels it covers.
    const int cw = (w + hsub - 1) / hsub, ch = (h + vsub - 1) / vsub;
    out->cb = Plane{cw, ch, std::vector<uint8_t>(size_t(cw) * size_t(ch))};
    out->cr = Plane{cw, ch, std::vector<uint8_t>(size_t(cw) * size_t(ch))};
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            int sumB = 0, sumR = 0, n = 0;
            for (int dy = 0; dy < vsub && y * vsub + dy < h; ++dy) {
                const uint8_t* p = pixels.data() + size_t(y * vsub + dy) * stride + size_t(x * hsub) * 3;
                for (int dx = 0; dx < hsub && x * hsub + dx < w; ++dx, p += 3) {
                    sumB += p[1];
                    sumR += p[2];
                    ++n;
                }
            }
            out->cb.samples[size_t(y) * size_t(cw) + size_t(x)] = uint8_t((sumB + n / 2) / n);
            out->cr.samples[size_t(y) * size_t(cw) + size_t(x)] = uint8_t((sumR + n / 2) / n);
        }
    }
    std::vector<uint8_t> luma(size_t(w) * size_t(h));
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = pixels[i * 3];
    out->luma.samples = std::move(luma);
    return true;
}

}  // namespace tolvin::fast
