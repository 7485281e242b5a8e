#include "engine/picture/frame_convert.h"

#include "safe_file.h"

#include <cmath>
#include <mutex>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace tolvin::engine {

namespace {

// The yuvj formats are their yuv counterparts marked full range.
AVPixelFormat withoutJpegRange(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

int swsColorspace(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_DEFAULT;  // BT.601, what JPEG and unlabelled SD video use
    }
}

constexpr int kRowAlign = 64;

}  // namespace

class FrameConverter::BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    ~BufferPool()
    {
        for (uchar* data : m_free) av_free(data);
    }
    uchar* acquire(size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            if (bytes != m_bytes) {
                for (uchar* data : m_free) av_free(data);
                m_free.clear();
                m_bytes = bytes;
            } else if (!m_free.empty()) {
                uchar* data = m_free.back();
                m_free.pop_back();
                return data;
            }
        }
        return static_cast<uchar*>(av_malloc(bytes));
    }
    // Wraps `data` in an image that gives it back to the pool when the last copy goes.
    QImage lend(uchar* data, size_t bytes, QSize size, int stride)
    {
        auto* loan = new Loan{shared_from_this(), data, bytes};
        return QImage(data, size.width(), size.height(), stride, QImage::Format_RGB32, &BufferPool::giveBack, loan);
    }

private:
    struct Loan {
        std::shared_ptr<BufferPool> pool;
        uchar* data;
        size_t bytes;
    };
    static void giveBack(void* info)
    {
        auto* loan = static_cast<Loan*>(info);
        loan->pool->release(loan->data, loan->bytes);
        delete loan;
    }
    void release(uchar* data, size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            if (bytes == m_bytes && m_free.size() < kKeep) {
                m_free.push_back(data);
                return;
            }
        }
        av_free(data);
    }

    static constexpr size_t kKeep = 8;  // a queue's worth of pictures
    std::mutex m_mutex;
    size_t m_bytes = 0;
    std::vector<uchar*> m_free;
};

FrameConverter::FrameConverter() : m_pool(std::make_shared<BufferPool>()) {}

FrameConverter::~FrameConverter() = default;

SwsContext* FrameConverter::context(const AVFrame* frame, QSize dst, AVPixelFormat dstFormat)
{
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat srcFormat = withoutJpegRange(AVPixelFormat(frame->format), fullRange);
    const Key key{frame->width, frame->height, srcFormat, fullRange, swsColorspace(frame->colorspace),
                  dst.width(),  dst.height(),  dstFormat};
    if (m_sws && key == m_key) return m_sws.get();
    m_sws.reset(sws_getContext(frame->width, frame->height, srcFormat, dst.width(), dst.height(), dstFormat,
                               SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws) return nullptr;
    const int* coefficients = sws_getCoefficients(key.colorspace);
    sws_setColorspaceDetails(m_sws.get(), coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    m_key = key;
    return m_sws.get();
}

QImage FrameConverter::toImage(const AVFrame* frame, QSize size)
{
    if (!frame || frame->width <= 0 || frame->height <= 0) return {};
    if (size.isEmpty()) size = QSize(frame->width, frame->height);
    SwsContext* sws = context(frame, size, AV_PIX_FMT_BGRA);
    if (!sws) return {};
    // Rows aligned for swscale's vector code; the image owns the buffer.
    const int stride = (size.width() * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
    const size_t bytes = size_t(stride) * size_t(size.height());
    uchar* data = m_pool->acquire(bytes);
    if (!data) return {};
    // The image owns the buffer from here on, failure or not.
    QImage image = m_pool->lend(data, bytes, size, stride);
    uint8_t* dst[4] = {data, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0) return {};
    // BGRA in memory is Qt's RGB32 on little-endian machines; alpha comes out 255.
    return image;
}

bool FrameConverter::toBmpPixels(const AVFrame* frame, std::vector<uint8_t>& pixels)
{
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    SwsContext* sws = context(frame, QSize(frame->width, frame->height), AV_PIX_FMT_BGR24);
    if (!sws) return false;
    const int stride = (frame->width * 3 + 3) & ~3;
    // Reused buffers keep their zero row padding: swscale writes width * 3 bytes a row.
    const size_t bytes = size_t(stride) * size_t(frame->height);
    if (pixels.size() != bytes) pixels.assign(bytes, 0);
    // A negative stride starting at the last row writes the picture bottom-up.
    uint8_t* dst[4] = {pixels.data() + size_t(stride) * size_t(frame->height - 1), nullptr, nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    return sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

QSize fitInside(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty()) return {};
    const double scale = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    return QSize(std::max(1, int(std::lround(picture.width() * scale))),
                 std::max(1, int(std::lround(picture.height() * scale))));
}

bool writeBmp24(const QString& path, int width, int height, const std::vector<uint8_t>& pixels, QString* error)
{
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = stride * uint32_t(height);
    if (width <= 0 || height <= 0 || pixels.size() != imageBytes) {
        if (error) *error = QStringLiteral("沒有可以寫入的畫面");
        return false;
    }
    uint8_t header[54] = {};
    auto put16 = [&](int at, uint32_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xffff);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54 + imageBytes);  // file size
    put32(10, 54);  // offset of the pixel array
    put32(14, 40);  // BITMAPINFOHEADER
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));  // positive: rows stored bottom-up
    put16(26, 1);  // planes
    put16(28, 24);  // bits per pixel
    put32(34, imageBytes);
    put32(38, 3780);  // 96 dots per inch, in pixels per metre
    put32(42, 3780);

    // A new file renamed into place: a regular file of that name is replaced,
    // a link, device or FIFO is refused (never written through), and a failed
    // write leaves nothing under the asked name.
    SafeFile file;
    QString why;
    if (file.open(path, ExistingEntry::ReplaceFile, &why) && file.write(header, sizeof header, &why) &&
        file.write(pixels.data(), qint64(imageBytes), &why) && file.commit(&why))
        return true;
    if (error) *error = why;
    return false;
}

}  // namespace tolvin::engine
