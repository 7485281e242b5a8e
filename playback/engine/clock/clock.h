#pragma once
// Time sources for presenting frames.
//
// A Clock reads elapsed real (output) time in seconds from an arbitrary
// origin; it never runs backwards. The player maps it to clip time itself:
// clip time = base position + (clock - clock at base) * rate, re-based on every
// play, seek and rate change. So a clock knows nothing of rate or pause.

#include <QElapsedTimer>

#include <atomic>

namespace tolvin {

class Clock {
public:
    virtual ~Clock() = default;
    // Elapsed seconds; any thread; monotonic.
    virtual double seconds() const = 0;
};

// Monotonic wall time; what the player uses when no audio device plays.
class WallClock final : public Clock {
public:
    WallClock() { m_timer.start(); }
    double seconds() const override { return m_timer.nsecsElapsed() * 1e-9; }

private:
    QElapsedTimer m_timer;
};

// A clock that moves only when told: tests step it and then ask the player to
// present what is due (FfmpegMoviePlayer::presentDueFrames).
class ManualClock final : public Clock {
public:
    double seconds() const override { return m_seconds.load(); }
    void advance(double seconds) { m_seconds.store(m_seconds.load() + seconds); }
    void set(double seconds) { m_seconds.store(seconds); }

private:
    std::atomic<double> m_seconds{0.0};
};

}  // namespace tolvin
