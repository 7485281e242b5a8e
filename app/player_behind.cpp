/*
 * Counts the players that report being behind in one process-wide atomic, which also serves as a
 * futex word for the waiting threads. Report::set adds or removes one per player and wakes every
 * sleeper when the count drops to zero. waitWhileBehind loops: it sleeps on the count it last saw,
 * rereads it, and stops when the count reaches zero or `stop()` says so. wakeAll forces a reread;
 * the 100 ms timeout bounds any sleep.
 */
#include "player_behind.h"

#include <QString>
#include <QtGlobal>

#include <climits>
#include <thread>

#if defined(Q_OS_LINUX)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace tolvin {

namespace {

// This counts the Reports that are currently set, never a raw flag.
std::atomic<int> g_behind{0};  // players reporting; the word the waiters sleep on
std::atomic<int> g_waiting{0};
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic itself");

constexpr int kLookEveryMs = 100;

// TOLVIN_BACKGROUND_PRIORITY=normal: background work never waits (to compare).
bool yieldingOff()
{
    static const bool off = qEnvironmentVariable("TOLVIN_BACKGROUND_PRIORITY") == QLatin1String("normal");
    return off;
}

// Sleeps while g_behind still reads `seen`, at most kLookEveryMs.
void sleepOn(int seen)
{
#if defined(Q_OS_LINUX)
    const timespec timeout{0, kLookEveryMs * 1000000L};
    // FUTEX_WAIT returns at once when the word no longer equals `seen`, so a change between the
    // caller's load and this sleep is not missed.
    syscall(SYS_futex, reinterpret_cast<int*>(&g_behind), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
#else
    // Elsewhere there is no wait on the word: the thread polls every 20 ms, so `stop` is checked
    // more often than on Linux.
    if (g_behind.load() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs / 5));
#endif
}

void wakeSleepers()
{
#if defined(Q_OS_LINUX)
    syscall(SYS_futex, reinterpret_cast<int*>(&g_behind), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}

}  // namespace

void PlayerBehind::Report::set(bool behind)
{
    // An unchanged value does nothing, so one Report adds at most one to the count.
    if (behind == m_set) return;
    m_set = behind;
    if (behind) {
        g_behind.fetch_add(1);
    } else if (g_behind.fetch_sub(1) == 1) {
        wakeSleepers();
    }
}

bool PlayerBehind::behind() { return g_behind.load(std::memory_order_relaxed) > 0 && !yieldingOff(); }

bool PlayerBehind::waitWhileBehind(const std::function<bool()>& stop)
{
    int seen = g_behind.load();
    // When the count is zero or yielding is off, the call returns false without touching
    // g_waiting.
    if (seen <= 0 || yieldingOff()) return false;
    g_waiting.fetch_add(1);
    while (seen > 0 && !stop()) {
        sleepOn(seen);
        seen = g_behind.load();
    }
    g_waiting.fetch_sub(1);
    return true;
}

void PlayerBehind::wakeAll() { wakeSleepers(); }

int PlayerBehind::waiting() { return g_waiting.load(); }

}  // namespace tolvin
