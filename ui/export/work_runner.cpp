/*
 * Runs one work function on its own QThread per start() and passes its progress and result back to
 * the GUI thread. The worker writes a percent and its result into a Shared block it co-owns with
 * the runner. A 100 ms timer reads the percent. The thread's finished signal calls end(), which
 * joins and deletes the thread, sends the last percent and then the result.
 */
#include "work_runner.h"

#include <QThread>

namespace tolvin {

WorkRunner::WorkRunner(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &WorkRunner::poll);
}

WorkRunner::~WorkRunner()
{
    if (!m_thread) return;
    m_shared->cancel.store(true);
    m_thread->wait();
    delete m_thread;
}

void WorkRunner::start(Work work)
{
    if (m_thread) return;
    m_shared = std::make_shared<Shared>();
    // -1 matches no percent, so the first poll always emits.
    m_shown = -1;
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create([shared, work = std::move(work)] {
        WorkControl control;
        control.progress = [&](double f) { shared->percent.store(int(f * 100)); };
        control.cancelled = [&] { return shared->cancel.load(); };
        shared->result = work(control);
    });
    connect(m_thread, &QThread::finished, this, &WorkRunner::end);
    m_poll.start();
    m_thread->start();
}

void WorkRunner::cancel()
{
    if (m_shared) m_shared->cancel.store(true);
}

void WorkRunner::poll()
{
    const int percent = m_shared->percent.load();
    if (percent == m_shown) return;
    m_shown = percent;
    emit progress(percent);
}

void WorkRunner::end()
{
    m_poll.stop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    poll();
    emit finished(m_shared->result);
}

}  // namespace tolvin
