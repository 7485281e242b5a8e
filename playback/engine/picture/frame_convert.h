#pragma once
// Colour conversion and scaling of decoded pictures with swscale, and writing
// them as 24-bit BMP files. Full-range JPEG YUV (the yuvj formats of MJPEG
// recorders) is converted as full range without swscale's deprecation warning.
// One FrameConverter belongs to one thread at a time.

#include "engine/av_util.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvin::engine {

class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();

    // `frame` as an RGB32 image of `size` (the frame's own size when empty),
    // scaled with bicubic filtering. Null when the frame cannot be converted.
    QImage toImage(const AVFrame* frame, QSize size = {});

    // `frame` at its own size as a BMP pixel array: BGR rows bottom-up, each
    // padded to a multiple of 4 bytes. Reusing `pixels` for frames of one size
    // saves clearing it. False when the frame cannot be converted.
    bool toBmpPixels(const AVFrame* frame, std::vector<uint8_t>& pixels);

private:
    SwsContext* context(const AVFrame* frame, QSize dst, AVPixelFormat dstFormat);

    struct Key {
        int srcW = 0, srcH = 0, srcFormat = -1, fullRange = 0, colorspace = 0;
        int dstW = 0, dstH = 0, dstFormat = -1;
        bool operator==(const Key&) const = default;
    };
    SwsContextPtr m_sws;
    Key m_key;
    // Pixel buffers of released images, reused so that every new picture
    // does not fault in fresh memory. Shared with the images it lends to.
    class BufferPool;
    std::shared_ptr<BufferPool> m_pool;
};

// The largest size with `picture`'s aspect ratio that fits in `area`, at least 1x1.
QSize fitInside(QSize picture, QSize area);

// Writes a 24-bit BMP of width x height from a pixel array made by
// FrameConverter::toBmpPixels, as a new file renamed to `path` (SafeFile): a
// regular file there is replaced; a link, FIFO, device or folder is refused.
// On failure (folder missing, not writable, disk full, refused) leaves nothing
// behind, fills `error` (Traditional Chinese) and returns false.
bool writeBmp24(const QString& path, int width, int height, const std::vector<uint8_t>& pixels, QString* error);

}  // namespace tolvin::engine
