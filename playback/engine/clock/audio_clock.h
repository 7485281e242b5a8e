#pragma once
// AudioClock: where the sound being heard is, as the sound thread last
// learned it from the sound server, published without a lock.
//
// One writer (the sound thread) publishes readings; any thread reads the
// latest whole reading (a sequence lock: the reader retries while a write is
// under way, the writer never waits). A reading is a clip position and the
// monotonic time it was true at; between readings a reader carries it on at
// its tempo, at most kMaxCarry seconds, so a stalled device stops the clock
// instead of letting it run on alone.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tolvin::engine {

// Monotonic seconds (steady clock) shared by the sound thread and the
// presentation.
inline double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct AudioReading {
    bool valid = false;  // a sample of `generation` is being heard (or was, when it stopped)
    quint64 generation = 0;
    double clip = 0;  // clip seconds of the sample heard at `at`
    double at = 0;  // monotonicSeconds() when that was true
    double tempo = 0;  // clip seconds per second from `at` on; 0 while it does not move
    bool ended = false;  // the generation's sound has ended and has all been heard
    bool failed = false;  // the device is gone or broken

    // The clip position at monotonic time `now`, carried on from `at` for at most kMaxCarry.
    double clipAt(double now) const
    {
        static constexpr double kMaxCarry = 0.2;
        return clip + std::clamp(now - at, 0.0, kMaxCarry) * tempo;
    }
};

class AudioClock {
public:
    void publish(const AudioReading& r)
    {
        const quint64 seq = m_seq.load(std::memory_order_relaxed);
        m_seq.store(seq + 1, std::memory_order_relaxed);  // odd: a write is under way
        std::atomic_thread_fence(std::memory_order_release);
        m_valid.store(r.valid, std::memory_order_relaxed);
        m_generation.store(r.generation, std::memory_order_relaxed);
        m_clip.store(r.clip, std::memory_order_relaxed);
        m_at.store(r.at, std::memory_order_relaxed);
        m_tempo.store(r.tempo, std::memory_order_relaxed);
        m_ended.store(r.ended, std::memory_order_relaxed);
        m_failed.store(r.failed, std::memory_order_relaxed);
        m_seq.store(seq + 2, std::memory_order_release);
    }

    AudioReading read() const
    {
        AudioReading r;
        for (;;) {
            const quint64 before = m_seq.load(std::memory_order_acquire);
            if (before & 1) continue;
            r.valid = m_valid.load(std::memory_order_relaxed);
            r.generation = m_generation.load(std::memory_order_relaxed);
            r.clip = m_clip.load(std::memory_order_relaxed);
            r.at = m_at.load(std::memory_order_relaxed);
            r.tempo = m_tempo.load(std::memory_order_relaxed);
            r.ended = m_ended.load(std::memory_order_relaxed);
            r.failed = m_failed.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_seq.load(std::memory_order_relaxed) == before) return r;
        }
    }

private:
    std::atomic<quint64> m_seq{0};
    std::atomic<bool> m_valid{false};
    std::atomic<quint64> m_generation{0};
    std::atomic<double> m_clip{0};
    std::atomic<double> m_at{0};
    std::atomic<double> m_tempo{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
};

}  // namespace tolvin::engine
