/*
 * Runs keyed jobs on one worker thread, started by the first add or replace, always taking the
 * front job of the lowest non-empty level. A key is queued at most once per level and becomes free
 * again when its job starts. After each job the thread may rest in proportion to the job's time.
 * Once it has gone m_idleMs without work, it runs the idle action. Levels from m_yieldFrom up wait
 * while PlayerBehind reports a player behind.
 */
#include "work_queue.h"

#include "background_priority.h"
#include "player_behind.h"

#include <QtGlobal>

#include <algorithm>

namespace tolvin {

// dutyPercent is kept within 1 to 100 and levels is at least 1, so a queue made with 0 levels
// still has one. m_keys holds one key set per level.
WorkQueue::WorkQueue(int levels, int dutyPercent)
    : m_dutyPercent(std::clamp(dutyPercent, 1, 100)),
      m_levels(size_t(std::max(levels, 1))),
      m_keys(m_levels.size())
{}

// Waiting jobs are dropped under the lock so the loop returns instead of starting another; a
// running job finishes before join returns.
WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (auto& level : m_levels) level.clear();
        for (auto& keys : m_keys) keys.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void WorkQueue::start()
{
    // Called with the lock held.
    if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
}

// An out-of-range level is clamped, e.g. 7 on a 3-level queue goes to level 2. On a duplicate key
// or after stop, nothing is queued and job is not moved from, so the caller keeps it. An empty key
// is never deduplicated.
bool WorkQueue::addLocked(int level, const QString& key, std::function<void()>& job)
{
    if (m_stop) return false;
    const size_t at = size_t(std::clamp(level, 0, int(m_levels.size()) - 1));
    if (!key.isEmpty()) {
        if (m_keys[at].contains(key)) return false;
        m_keys[at].insert(key);
    }
    m_levels[at].push_back({key, std::move(job)});
    start();
    return true;
}

void WorkQueue::add(int level, const QString& key, std::function<void()> job)
{
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        queued = addLocked(level, key, job);
    }
    if (queued) m_wake.notify_one();
}

// True whenever the lock was taken, even when the job was refused as a duplicate. False only when
// the lock is busy, leaving job untouched for a later try.
bool WorkQueue::tryAdd(int level, const QString& key, std::function<void()>& job)
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const bool queued = addLocked(level, key, job);
    lock.unlock();
    if (queued) m_wake.notify_one();
    return true;
}

// Only waiting jobs of the level go; a job already running is not affected.
bool WorkQueue::tryClear(int level)
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const size_t at = size_t(std::clamp(level, 0, int(m_levels.size()) - 1));
    m_levels[at].clear();
    m_keys[at].clear();
    return true;
}

// A lock held by someone else counts as busy, so a caller that polls looks again rather than
// taking the queue for empty.
bool WorkQueue::busyNoWait() const
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    if (m_running) return true;
    return std::any_of(m_levels.begin(), m_levels.end(), [](const auto& level) { return !level.empty(); });
}

// Waiting jobs with the same key at that level are removed and the new one goes to the back, so
// only the latest request of that key runs.
void WorkQueue::replace(int level, const QString& key, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        const size_t at = size_t(std::clamp(level, 0, int(m_levels.size()) - 1));
        auto& queue = m_levels[at];
        if (m_keys[at].contains(key))
            queue.erase(std::remove_if(queue.begin(), queue.end(), [&key](const Job& j) { return j.key == key; }),
                        queue.end());
        if (!key.isEmpty()) m_keys[at].insert(key);
        queue.push_back({key, std::move(job)});
        start();
    }
    m_wake.notify_one();
}

void WorkQueue::clear(int level)
{
    std::lock_guard lock(m_mutex);
    const size_t at = size_t(std::clamp(level, 0, int(m_levels.size()) - 1));
    m_levels[at].clear();
    m_keys[at].clear();
}

size_t WorkQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& level : m_levels) n += level.size();
    return n;
}

bool WorkQueue::busy() const
{
    std::lock_guard lock(m_mutex);
    if (m_running) return true;
    return std::any_of(m_levels.begin(), m_levels.end(), [](const auto& level) { return !level.empty(); });
}

void WorkQueue::setIdleAction(int ms, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_idleMs = ms;
    m_idleAction = std::move(action);
}

// A yieldFromLevel of 0 holds back every level while a player is behind; a negative value is
// treated as 0.
void WorkQueue::setBackground(bool idlePriority, int yieldFromLevel)
{
    std::lock_guard lock(m_mutex);
    m_idlePriority = idlePriority;
    m_yieldFrom = size_t(std::max(yieldFromLevel, 0));
}

void WorkQueue::loop()
{
    // While a player is behind, a held-back job is looked at again this often
    // (a job of a level that does not wait wakes the thread at once).
    constexpr auto kBehindLook = std::chrono::milliseconds(50);
    std::unique_lock lock(m_mutex);
    if (m_idlePriority) enterBackgroundPriority();
    bool idleDone = true;  // nothing to let go of before the first job
    const auto hasWork = [this] {
        return m_stop || std::any_of(m_levels.begin(), m_levels.end(), [](const auto& l) { return !l.empty(); });
    };
    for (;;) {
        // After a job, the thread waits up to m_idleMs for more. With none, it runs the action
        // unlocked, and idleDone makes that happen once per idle stretch.
        if (!idleDone && m_idleAction) {
            if (!m_wake.wait_for(lock, std::chrono::milliseconds(m_idleMs), hasWork)) {
                const auto action = m_idleAction;
                lock.unlock();
                action();
                lock.lock();
                idleDone = true;
                continue;
            }
        } else {
            m_wake.wait(lock, hasWork);
        }
        if (m_stop) return;
        idleDone = false;
        auto level = std::find_if(m_levels.begin(), m_levels.end(), [](const auto& l) { return !l.empty(); });
        // Jobs below m_yieldFrom always run. Otherwise the held-back job stays queued, m_heldBack
        // counts the wait, and it is looked at again after 50 ms or on the next wake.
        if (size_t(level - m_levels.begin()) >= m_yieldFrom && PlayerBehind::behind()) {
            ++m_heldBack;
            m_wake.wait_for(lock, kBehindLook);
            continue;
        }
        Job job = std::move(level->front());
        level->pop_front();
        // The key is freed as the job starts, so the same work can be queued again while it runs.
        if (!job.key.isEmpty()) m_keys[size_t(level - m_levels.begin())].remove(job.key);
        m_running = true;
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        job.run();
        job.run = nullptr;  // what the job captured goes before the next one
        const auto took = std::chrono::steady_clock::now() - started;
        lock.lock();
        m_running = false;
        // For example, at 50 percent a 40 ms job is followed by 40 ms of rest, and at 25 percent
        // by 120 ms. Only stop cuts the rest short; new jobs wait for it.
        if (m_dutyPercent < 100 && !m_stop) {
            // Rest so that the work takes at most m_dutyPercent of the time.
            m_wake.wait_for(lock, took * (100 - m_dutyPercent) / m_dutyPercent, [this] { return m_stop; });
        }
    }
}

}  // namespace tolvin
