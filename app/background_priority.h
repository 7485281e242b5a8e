#pragma once
// The operating system's priority of background threads (thumbnails, the
// timeline's strips and lengths, telemetry reads, export digests).
//
// On Linux the nice value and the class of disk reads are per thread: the
// calling thread goes to nice 19 (beside a thread of nice 0 it gets about
// one part in seventy of a core) and to the lowest level of the best-effort
// class of disk reads. Not SCHED_IDLE nor the idle class of disk reads: with
// those a thread gets nothing at all while any other program keeps the
// cores or the disk busy, so the pictures of the timeline and the playlist
// would never come on a busy desktop. QThread::setPriority() is no help
// here: its levels other than IdlePriority map to nothing under the normal
// scheduling class, and it works only on a QThread. The change cannot be
// taken back by a program without privileges, so it is made only on threads
// that do background work alone.
//
// A lowered thread may be held back at any point, holding whatever lock it
// holds (the memory heap's among them): the background loops also pause,
// between their jobs, while the player is behind (player_behind.h), and
// never hold a lock the GUI thread waits for.

namespace tolvin {

struct BackgroundPriority {
    bool cpu = false;  // the thread runs at nice 19
    bool disk = false;  // its reads are at the lowest best-effort level
};

// Lowers the calling thread for good. TOLVIN_BACKGROUND_PRIORITY=normal in
// the environment leaves it as it is (benchmarks compare). Returns what was
// done.
BackgroundPriority enterBackgroundPriority();

// The calling thread's present priority.
BackgroundPriority currentBackgroundPriority();

}  // namespace tolvin
