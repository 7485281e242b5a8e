#pragma once
// The SHA-256 of a file taken on a thread of its own, so that other work
// (the copy of a stretch of the same clip) goes on beside it instead of
// waiting for a pass over the whole file. It runs at idle priority and
// waits between blocks while a player is behind (player_behind.h).
//
// Threads: the object is made, asked and destroyed by one thread (the
// working thread); fraction() may be read by any.

#include <QString>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvin {

class DigestThread {
public:
    // Starts reading `path` (opened as sha256OfFile opens it) at once.
    explicit DigestThread(const QString& path);
    // Stops the reading (within one block of 1 MiB) and joins the thread.
    ~DigestThread();
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    // The fraction of the file read so far, 0..1, rising.
    double fraction() const { return m_fraction.load(std::memory_order_relaxed); }
    // Waits up to `ms` milliseconds for the digest; true once it is done.
    bool waitFor(int ms);
    // When done: the lower-case hex SHA-256 of the file's first size()
    // bytes (its size when the thread opened it), or empty with error()
    // saying why (Traditional Chinese).
    QString sha256() const;
    QString error() const;
    int64_t size() const;

private:
    std::atomic<double> m_fraction{0.0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;  // guarded by m_mutex, as are the two below
    QString m_sha256;
    QString m_error;
    int64_t m_size = 0;
    std::thread m_thread;  // last: started when the members above exist
};

}  // namespace tolvin
