#pragma once
// One worker thread with a queue of jobs in a few priority levels: the
// lowest level number runs first, jobs of one level in the order given. A
// job queued under a key that is already waiting is not queued again;
// replace() puts a job in the place of a waiting one with the same key.
//
// Threads: jobs run on the worker's thread, started by the first job; all
// other calls from any thread. The destructor drops what waits, lets the
// running job end and joins the thread.

#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvin {

class WorkQueue {
public:
    // `levels` priority levels. `dutyPercent` below 100 makes the thread
    // yield: after each job it rests in proportion to the job's time, so it
    // works at most that share of one core.
    WorkQueue(int levels, int dutyPercent = 100);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues `job` at `level` unless a job with `key` waits already.
    void add(int level, const QString& key, std::function<void()> job);
    // Queues `job`, dropping any waiting job with `key` first.
    void replace(int level, const QString& key, std::function<void()> job);
    // Drops the waiting jobs of `level`.
    void clear(int level);
    // Waiting jobs, all levels.
    size_t waiting() const;
    // True while a job runs or waits.
    bool busy() const;

    // As add(), clear() and busy(), but they never wait for the lock (a
    // thread at low priority may hold it for long on a busy machine): false
    // when it was held and nothing was done (busyNoWait: true).
    bool tryAdd(int level, const QString& key, std::function<void()>& job);
    bool tryClear(int level);
    bool busyNoWait() const;
    // Runs `action` on the worker's thread once it has had nothing to do for
    // `ms` after its last job (to let go of what the jobs kept open). Set
    // before the first job.
    void setIdleAction(int ms, std::function<void()> action);
    // Background work (set before the first job): with `idlePriority` the
    // thread runs at a low priority (nice 19, background_priority.h);
    // jobs of `yieldFromLevel` and above wait while a player is behind
    // (player_behind.h), those of the levels before it run meanwhile.
    // Default: normal priority, no level waits.
    void setBackground(bool idlePriority, int yieldFromLevel);
    // Tests: how many times a job was held back because a player was behind.
    int heldBack() const { return m_heldBack.load(); }

private:
    struct Job {
        QString key;
        std::function<void()> run;
    };
    void start();
    void loop();
    // With the lock held: queues `job` unless `key` waits; true when queued.
    bool addLocked(int level, const QString& key, std::function<void()>& job);

    const int m_dutyPercent;
    int m_idleMs = 0;
    bool m_idlePriority = false;
    size_t m_yieldFrom = size_t(-1);
    std::atomic<int> m_heldBack{0};
    std::function<void()> m_idleAction;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::deque<Job>> m_levels;
    std::vector<QSet<QString>> m_keys;  // per level: the keys of the waiting jobs
    bool m_running = false;  // a job is being run
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tolvin
