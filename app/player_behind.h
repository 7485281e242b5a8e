#pragma once
// Whether a player is behind: the engine reports it while its pictures come
// late or its sound runs short, and background loops (thumbnails, strips,
// lengths, telemetry reads, export digests) look at it between their jobs
// and wait while it holds, so the player gets the cores back.
//
// Threads: any. behind() is one atomic load. A waiting thread sleeps on that
// word itself (a futex on Linux) and takes no lock, so a thread at idle
// priority (background_priority.h) never holds one that the engine needs.

#include <atomic>
#include <functional>

namespace tolvin {

class PlayerBehind {
public:
    // One player's report, held by its engine: counted process-wide while set.
    class Report {
    public:
        Report() = default;
        ~Report() { set(false); }
        Report(const Report&) = delete;
        Report& operator=(const Report&) = delete;
        // From one thread at a time (the engine's GUI thread).
        void set(bool behind);
        bool isSet() const { return m_set; }

    private:
        bool m_set = false;
    };

    // True while any player reports being behind. (Never with
    // TOLVIN_BACKGROUND_PRIORITY=normal in the environment, which benchmarks
    // use to compare: background work then neither waits nor is lowered.)
    static bool behind();
    // Returns at once unless a player is behind; then waits until none is or
    // `stop()` is true. `stop` is looked at whenever the reports change, on
    // wakeAll(), and at least every 100 ms. True when it waited.
    static bool waitWhileBehind(const std::function<bool()>& stop);
    // Wakes every waiting thread to look at its `stop` (a loop that ends).
    static void wakeAll();
    // Threads waiting now (tests).
    static int waiting();
};

}  // namespace tolvin
