#pragma once
// SoundOutput: the sound thread, which alone owns the sound device.
//
// The device is a PulseAudio playback stream, driven through PulseAudio's
// own client library on a main loop that this thread runs. Qt's sink is not
// used: its PulseAudio back end (Qt 6.4) waits on the server inside every
// call and can leave its main-loop lock held after a failed write, and its
// stop/start is the only way it has to drop what the server holds. Here a
// seek is a flush of the stream (the server drops what it holds and rewinds
// what the sink had mixed ahead), a pause a cork, and the stream stays open
// from the first clip to the player's end, across seeks and the clips of a
// trip. No stream object ever leaves this thread, so no call can reach a
// stream that is gone.
//
// Threads:
//  - The sound thread (started by the constructor): connects to the server,
//    creates the stream (48 kHz, stereo, s16), writes sound from the
//    SoundQueue as the server asks for it (about 0.2 s ahead), corks, flushes,
//    asks the server every 20 ms what it is playing and publishes the
//    AudioClock. It never waits for another thread's work, only for short
//    locks other threads hold: m_mutex (a command being recorded), the
//    SoundQueue's (an append or a flush), and, when a take leaves the queue
//    below its low water, the queue's callback lock and the decoder's queue
//    lock (DecoderThread::m_mutex), taken to wake that decoder to read ahead.
//  - Any thread: play(), pause(), flush() record a command, wake the sound
//    thread and return at once (pause() and play() first hold or release the
//    SoundQueue, flush() restarts it, each under its short lock, so what they
//    mean for the queue holds from their return on); clock() and failed()
//    read without a lock.
//
// A server that goes away (or a stream that fails) marks the output failed;
// the sound thread connects again by itself (every second, and at once on
// the next play()).

#include "engine/clock/audio_clock.h"
#include "engine/sound/sound_queue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvin::engine {

class SoundOutput {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerFrame = kChannels * 2;
    static constexpr int kBytesPerSecond = kRate * kBytesPerFrame;

    // True when a PulseAudio server answers within `timeoutMs` (the caller waits).
    static bool deviceAvailable(int timeoutMs = 2000);

    SoundOutput();  // starts the sound thread, which connects
    // The sound thread closes the stream and ends; joined here. Precondition:
    // every producer is gone first: each DecoderThread given queue() (also a
    // clip opened ahead whose sound was handed to it) has been destroyed,
    // which joins its thread and clears its low-water callback, and nothing
    // reads clock() any more. PlayerCore closes its clip before this.
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Waits at most `timeoutMs` until the stream is ready or has failed; true when ready.
    bool waitReady(int timeoutMs);
    bool isReady() const { return m_ready.load(); }
    SoundQueue* queue() { return &m_queue; }
    const AudioClock& clock() const { return m_clock; }
    bool failed() const { return m_failed.load(); }

    // Commands (any thread; each returns at once).
    void play();  // uncork; reconnect first when the device had failed
    // Cork: the server stops where it is, keeping what it holds. Once it
    // returns nothing more is taken from the queue until play().
    void pause();
    // Drops all sound queued here and in the server; from now on only sound
    // of `generation` is taken. The clock is invalid until that sound is heard.
    void flush(quint64 generation);
    // Without dropping what the server holds, nor the first kKeepOnSwitch
    // seconds queued: only sound of `generation` is taken from now on,
    // behind those. Returns the clip time where they end (-1: nothing taken
    // since the last flush) and their generation. A tempo change goes on
    // this way without a gap: the sound kept plays while the new tempo's is
    // decoded.
    static constexpr double kKeepOnSwitch = 0.25;
    double switchTo(quint64 generation, quint64* takenGeneration)
    {
        return m_queue.restartAfterTaken(generation, takenGeneration, kKeepOnSwitch);
    }

    // Tests: makes the device fail as a server that went away would (the
    // stream is closed); it reconnects on the next play().
    void simulateFailure();
    // Tests: while true, the server stops taking sound from the stream (as a
    // stalled device does); the clock says only that nothing moves.
    void stallForTest(bool stalled);
    // Times the server found the stream empty while it was playing (it ran
    // dry), and the monotonic time of the last such time.
    int underflows() const { return m_underflows.load(); }
    double lastUnderflowAt() const { return m_lastUnderflowAt.load(); }
    // The server's index of the stream (pactl's sink input); -1 before it is ready.
    int streamIndex() const { return m_streamIndex.load(); }

private:
    class Thread;
    struct Commands {
        bool quit = false;
        bool playing = false;  // wanted: uncorked
        bool playKick = false;  // a play() came since the last look
        bool flush = false;
        quint64 flushGeneration = 0;
        bool fail = false;
        bool stalled = false;
    };

    SoundQueue m_queue{kBytesPerSecond, kBytesPerFrame};
    AudioClock m_clock;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_streamIndex{-1};
    std::atomic<bool> m_commandPending{false};  // a command waits for the sound thread
    std::atomic<int> m_underflows{0};
    std::atomic<double> m_lastUnderflowAt{0};
    // Guards m_commands and the ready/failed wait. Taken alone: no other lock
    // is held when it is taken, and none is taken while it is held, so it
    // stands outside the lock order written in decoder_thread.h.
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    Commands m_commands;
    std::unique_ptr<Thread> m_thread;  // the main loop and everything of PulseAudio's
    std::thread m_worker;
};

}  // namespace tolvin::engine
