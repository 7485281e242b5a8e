/*
 * Turns a frame reference into pixels on the thread that asks. frame() returns either the frame
 * held from the start or the one the PendingFrame was settled with, waiting up to the timeout for
 * it. A FrameConverter made for each call then turns that frame into an image, or into BMP pixels
 * for writeBmp24.
 */
#include "engine/picture/frame_reference.h"

#include "engine/picture/frame_convert.h"

#include <chrono>

namespace tolvin::engine {

void PendingFrame::settle(SharedAvFrame frame)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first settle counts; a later one, null or not, is dropped, so waiters never see
        // the frame change.
        if (m_done) return;
        m_done = true;
        m_frame = std::move(frame);
    }
    m_settled.notify_all();
}

SharedAvFrame PendingFrame::wait(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    m_settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
    return m_frame;
}

QImage EngineFrameReference::image() const
{
    const SharedAvFrame shown = frame();
    if (!shown) return {};
    FrameConverter converter;
    return converter.toImage(shown.get());
}

bool EngineFrameReference::writeBmp(const QString& path, QString* error) const
{
    const SharedAvFrame shown = frame();
    if (!shown) {
        if (error) *error = QStringLiteral("沒有顯示中的畫面");
        return false;
    }
    FrameConverter converter;
    std::vector<uint8_t> pixels;
    if (!converter.toBmpPixels(shown.get(), pixels)) {
        if (error) *error = QStringLiteral("畫面無法轉換");
        return false;
    }
    return writeBmp24(path, shown->width, shown->height, pixels, error);
}

}  // namespace tolvin::engine
