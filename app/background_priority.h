#pragma once
// The operating system's priority of background threads (thumbnails, the
// timeline's strips and lengths, telemetry reads, export digests).
//
// On Linux the scheduling class is per thread: the calling thread goes to
// SCHED_IDLE (it gets a core only when no thread of normal priority of any
// program wants it) and to the idle class of disk reads (its reads wait while
// others read). QThread::setPriority() is no help here: its levels other than
// IdlePriority map to nothing under the normal scheduling class, and it works
// only on a QThread. The change cannot be taken back by a program without
// privileges, so it is made only on threads that do background work alone.
//
// A thread at idle priority may be stopped for long at any point, holding
// whatever lock it holds (the memory heap's among them): the background
// loops also pause, between their jobs, while the player is behind
// (player_behind.h), and never hold a lock the GUI thread waits for.

namespace tolvin {

struct BackgroundPriority {
    bool cpu = false;  // the thread runs at SCHED_IDLE
    bool disk = false;  // its reads are of the idle class
};

// Lowers the calling thread for good. TOLVIN_BACKGROUND_PRIORITY=normal in
// the environment leaves it as it is (benchmarks compare). Returns what was
// done.
BackgroundPriority enterBackgroundPriority();

// The calling thread's present priority.
BackgroundPriority currentBackgroundPriority();

}  // namespace tolvin
