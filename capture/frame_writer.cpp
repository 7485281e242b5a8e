/*
 * One worker thread drains a mutex-guarded deque of jobs in the order they were queued. The
 * GUI-thread calls only wrap their arguments into a job and enqueue it, and each job reports back
 * by posting a callback to this QObject's event loop. m_busy together with m_jobs tells
 * waitUntilIdle() when everything queued so far has finished. The destructor sets m_quit and
 * joins, and run() returns only once the deque is empty, so queued writes still finish first.
 */
#include "frame_writer.h"

#include "capture_files.h"
#include "error_texts.h"
#include "paths.h"

#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace tolvin {

// m_thread is the last member declared, so the mutex, condition variables and deque all exist
// before run() starts using them.
FrameWriter::FrameWriter(QObject* parent) : QObject(parent), m_thread([this] { run(); }) {}

FrameWriter::~FrameWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FrameWriter::writeSnapshot(std::shared_ptr<const FrameReference> frame, const QString& base,
                                std::function<void(const QImage&, const QString&)> done)
{
    enqueue([this, frame = std::move(frame), base, done = std::move(done)] {
        QString error;
        QImage image = frame ? frame->image() : QImage();
        if (image.isNull())
            error = QStringLiteral("影片沒有顯示畫面。");
        else if (!writeNumberedBmp(base, image, &error))
            image = QImage();
        post([done, image, error] { done(image, error); });
    });
}

void FrameWriter::writeCaptureFrame(quint64 capture, std::shared_ptr<const FrameReference> frame, const QString& path,
                                    std::function<void(const QString&)> failed)
{
    enqueue([this, capture, frame = std::move(frame), path, failed = std::move(failed)] {
        // m_failedCapture is used only on this thread, so it needs no lock; once one frame of a
        // capture fails, the later frames of that capture are skipped without a report.
        if (capture == m_failedCapture) return;  // told once already
        QString error;
        // The player replaces an existing file; a capture never does.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            error = QStringLiteral("%1 已經存在。").arg(nativePath(path));
        } else {
            QString reason;
            // A successful write returns without posting anything; only failures come back.
            if (frame && frame->writeBmp(path, &reason)) return;
            if (!frame) reason = QStringLiteral("沒有顯示中的畫面");
            error = QStringLiteral("無法寫入 %1：%2").arg(nativePath(path), errorText(reason));
        }
        m_failedCapture = capture;
        post([failed, error] { failed(error); });
    });
}

bool FrameWriter::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock; m_busy covers a job that is already off the deque
    // but still running.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_jobs.empty() && !m_busy; });
}

void FrameWriter::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void FrameWriter::post(std::function<void()> callback)
{
    // Dropped with the writer: Qt discards calls queued for a deleted context.
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
}

void FrameWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        // Reached only when m_quit woke the loop and no job is left.
        if (m_jobs.empty()) return;  // quitting with everything written
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        job = nullptr;  // frames freed here, not under the lock
        lock.lock();
        m_busy = false;
        // Idle waiters are woken only once the deque has drained, which is the state that
        // waitUntilIdle()'s predicate tests.
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

}  // namespace tolvin
