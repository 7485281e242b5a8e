#pragma once
// The writer thread of snapshots and thirty-frame captures: the GUI thread
// hands it references to decoded frames (MoviePlayer::CurrentFrame) and
// returns at once; the thread converts and writes them in the order given,
// and the outcome comes back to the GUI thread through the event loop.
//
// A capture's frames are written as <path> unless an entry already holds the
// name; after one of them fails, the rest of that capture are dropped, so a
// capture fails once. Destroying the writer writes what is queued, then joins.
//
// Threads: every public function on the GUI thread; the callbacks run there
// too, from the event loop (never after the writer is gone).

#include "movie_player.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvin {

class FrameWriter : public QObject {
public:
    explicit FrameWriter(QObject* parent = nullptr);
    ~FrameWriter() override;

    // Writes `frame` as `base` + n + ".bmp" (writeNumberedBmp), then calls
    // `done` with the image written (null on failure) and the error text.
    void writeSnapshot(std::shared_ptr<const FrameReference> frame, const QString& base,
                       std::function<void(const QImage& image, const QString& error)> done);

    // A new capture begins: its number, for writeCaptureFrame().
    quint64 beginCapture() { return ++m_lastCapture; }
    // The number of the capture begun last (0: none yet).
    quint64 currentCapture() const { return m_lastCapture; }
    // Writes `frame` of capture `capture` as a 24-bit BMP at `path`; on
    // failure calls `failed` with the description, once per capture.
    void writeCaptureFrame(quint64 capture, std::shared_ptr<const FrameReference> frame, const QString& path,
                           std::function<void(const QString& error)> failed);

    // Waits at most `timeoutMs` until everything queued so far is written
    // (tests, tools); the outcomes still come through the event loop.
    bool waitUntilIdle(int timeoutMs);

private:
    void run();
    void enqueue(std::function<void()> job);
    // Runs `callback` on the GUI thread from the event loop.
    void post(std::function<void()> callback);

    quint64 m_lastCapture = 0;
    quint64 m_failedCapture = 0;  // writer thread only: the last capture that failed

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace tolvin
