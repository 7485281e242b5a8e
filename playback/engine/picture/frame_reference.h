#pragma once
// Frames handed out by reference (MoviePlayer::CurrentFrame): the decoded
// picture itself, shared, converted only by the thread that asks for its
// image or BMP (a writer thread), never by the GUI thread that took it.
//
// A snapshot taken while a seek is on its way holds a PendingFrame that the
// player settles when it shows the seek's frame (or gives up on it when the
// clip closes); the converting thread waits for that, the GUI thread never.
//
// Threads: PendingFrame::settle() on the GUI thread; everything else on any
// thread.

#include "engine/av_util.h"
#include "movie_player.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tolvin::engine {

// The frame a pending seek will show, once the player knows it.
class PendingFrame {
public:
    // The frame (null: none will come). Later calls change nothing.
    void settle(SharedAvFrame frame);
    // Waits at most `timeoutMs` for settle(); null when none came.
    SharedAvFrame wait(int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    bool m_done = false;
    SharedAvFrame m_frame;
};

class EngineFrameReference : public FrameReference {
public:
    explicit EngineFrameReference(SharedAvFrame frame) : m_frame(std::move(frame)) {}
    // A frame still to come; waited for at most `timeoutMs` by each use.
    EngineFrameReference(std::shared_ptr<const PendingFrame> pending, int timeoutMs)
        : m_pending(std::move(pending)),
          m_timeoutMs(timeoutMs)
    {}

    QImage image() const override;
    bool writeBmp(const QString& path, QString* error) const override;

private:
    SharedAvFrame frame() const { return m_pending ? m_pending->wait(m_timeoutMs) : m_frame; }

    SharedAvFrame m_frame;
    std::shared_ptr<const PendingFrame> m_pending;
    int m_timeoutMs = 0;
};

}  // namespace tolvin::engine
