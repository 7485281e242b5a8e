// The player core's pictures: the frame a snapshot names (the shown one,
// or a pending seek's), references to it for the writer thread, and the
// size the decoder thread makes pictures at.
#include "engine/core/player_core.h"

#include "engine/core/player_timing.h"
#include "engine/picture/frame_reference.h"

namespace tolvin::engine {

SharedAvFrame PlayerCore::snapshotFrame() const
{
    if (m_seekPending && m_thread) {
        // The frame the seek will show: the snapshot is named after it.
        // Peeked, not taken: presentation shows it as usual.
        QueuedFrame item;
        if (!m_thread->front(m_generation, item)) m_thread->waitForItem(m_generation, kOpenDeadlineMs);
        if (m_thread->front(m_generation, item) && item.kind == QueuedFrame::Kind::SeekResult && item.frame)
            return item.frame;
    }
    return m_shown.frame;
}

std::shared_ptr<const FrameReference> PlayerCore::currentFrame() const
{
    if (m_seekPending && m_thread) {
        // The frame the seek will show: taken from the queue when it is
        // there, else settled when it is shown.
        QueuedFrame item;
        if (m_thread->front(m_generation, item) && item.kind == QueuedFrame::Kind::SeekResult)
            return std::make_shared<EngineFrameReference>(item.frame ? item.frame : m_shown.frame);
        if (!m_pendingFrame) m_pendingFrame = std::make_shared<PendingFrame>();
        return std::make_shared<EngineFrameReference>(m_pendingFrame, kOpenDeadlineMs);
    }
    if (!m_shown.frame) return {};
    return std::make_shared<EngineFrameReference>(m_shown.frame);
}

void PlayerCore::settlePendingFrame(const SharedAvFrame& frame)
{
    if (!m_pendingFrame) return;
    m_pendingFrame->settle(frame);
    m_pendingFrame.reset();
}

QSize PlayerCore::displaySize() const { return m_thread ? m_thread->source().displaySize() : QSize(); }

double PlayerCore::secondsPerIndex() const { return m_thread ? m_thread->source().timeOf(1) : 0.0; }

void PlayerCore::setPictureArea(QSize area, bool clipSize)
{
    m_pictureArea = area;
    m_pictureAtClipSize = clipSize;
    updatePictureSize();
}

void PlayerCore::updatePictureSize()
{
    if (!m_thread) return;
    const QSize clip = m_shown.frame ? QSize(m_shown.frame->width, m_shown.frame->height) : QSize();
    m_thread->setPictureSize(m_pictureAtClipSize ? clip : fitInside(displaySize(), m_pictureArea));
}

}  // namespace tolvin::engine
