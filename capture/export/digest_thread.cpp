/*
 * Runs sha256OfFile on a thread of its own. Progress goes out through an atomic fraction, while
 * the digest, error and size are published under a mutex together with a done flag that waitFor
 * waits on. The destructor sets the stop flag and wakes any player wait, so the thread returns
 * between blocks before the join.
 */
#include "digest_thread.h"

#include "background_priority.h"
#include "file_digest.h"
#include "input_file.h"
#include "player_behind.h"

#include <chrono>

namespace tolvin {

DigestThread::DigestThread(const QString& path)
{
    m_thread = std::thread([this, path] {
        // Background work: between blocks it waits while a player is behind.
        enterBackgroundPriority();
        // Called between blocks: it passes the stop flag to PlayerBehind::waitWhileBehind, then
        // reports whether a stop was asked, so a destructor during a wait ends the read.
        const auto stopped = [this] {
            PlayerBehind::waitWhileBehind([this] { return m_stop.load(std::memory_order_relaxed); });
            return m_stop.load(std::memory_order_relaxed);
        };
        const InputFile file(path);
        QString error = file.errorText();
        const QString hex =
            !file.isOpen()
                ? QString()
                : sha256OfFile(
                      file, &error, [this](double f) { m_fraction.store(f, std::memory_order_relaxed); }, stopped);
        // Only a whole digest pins the fraction at 1; a failure leaves it where the reading
        // stopped.
        if (!hex.isEmpty()) m_fraction.store(1.0, std::memory_order_relaxed);
        const std::lock_guard lock(m_mutex);
        m_sha256 = hex;
        m_error = error;
        m_size = file.sizeAtOpen();
        m_done = true;
        m_doneChanged.notify_all();
    });
}

DigestThread::~DigestThread()
{
    m_stop = true;
    PlayerBehind::wakeAll();
    m_thread.join();
}

bool DigestThread::waitFor(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_doneChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

QString DigestThread::sha256() const
{
    const std::lock_guard lock(m_mutex);
    return m_sha256;
}

QString DigestThread::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

int64_t DigestThread::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_size;
}

}  // namespace tolvin
