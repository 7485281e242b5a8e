/*
 * Runs trackMasks on a worker thread and reports to the GUI thread by polling. The worker writes
 * the percent and reads the cancel flag in a Shared block that both sides co-own. A 100 ms timer
 * reads the percent and emits each change. QThread::finished triggers end, which joins the thread
 * and emits the result. stopNow disconnects finished first, so end does not emit as well.
 */
#include "track_runner.h"

#include <QThread>

namespace tolvin {

TrackRunner::TrackRunner(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &TrackRunner::poll);
}

TrackRunner::~TrackRunner()
{
    if (m_thread) stopNow();
}

void TrackRunner::start(const TrackRequest& request)
{
    if (m_thread) return;
    m_shared = std::make_shared<Shared>();
    m_shown = -1;
    // The worker holds its own copy of the pointer, so the block outlives any replacement of
    // m_shared.
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create([shared, request] {
        WorkControl control;
        // The fraction is truncated to a whole percent: 0.375 stores 37.
        control.progress = [&](double f) { shared->percent.store(int(f * 100)); };
        control.cancelled = [&] { return shared->cancel.load(); };
        shared->result = trackMasks(request, control);
    });
    connect(m_thread, &QThread::finished, this, &TrackRunner::end);
    m_poll.start();
    m_thread->start(QThread::LowPriority);
}

void TrackRunner::cancel()
{
    if (m_shared) m_shared->cancel.store(true);
}

TrackResult TrackRunner::join()
{
    m_poll.stop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // wait() has returned, so the worker no longer touches the result it hands over.
    return std::move(m_shared->result);
}

TrackResult TrackRunner::stopNow()
{
    if (!m_thread) return {};
    // Dropping the finished connection keeps end from emitting a second result.
    disconnect(m_thread, nullptr, this, nullptr);
    cancel();
    return join();
}

void TrackRunner::poll()
{
    const int percent = m_shared->percent.load();
    if (percent == m_shown) return;
    m_shown = percent;
    emit progress(percent);
}

void TrackRunner::end()
{
    // Guards against a finished signal that arrives after the thread was already joined.
    if (!m_thread) return;
    poll();
    emit finished(join());
}

}  // namespace tolvin
