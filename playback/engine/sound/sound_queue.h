#pragma once
// SoundQueue: decoded sound on its way from a clip's decoder thread to the
// sound thread (engine::SoundOutput), in blocks of interleaved s16 PCM at the
// device's format. Thread-safe. A call waits for this queue's own short
// locks, and besides: take() runs the low-water callback (a decoder's, which
// takes that decoder's queue lock for a moment), and setOnLow()/clearOnLow()
// wait for a run of it to end. The data callback (setOnData()) runs with no
// lock of this queue held, and moveInto() never holds two queues' locks at
// once.
//
// Lock order (see decoder_thread.h): a decoder's PCM lock, then
// m_callbackMutex, then a decoder's queue lock, then m_mutex. Nothing else
// is locked while m_mutex is held (a test's tap aside).
//
// Every block carries the generation of the seek (or clip) it was decoded
// for, the clip time of its first sample, and the tempo it was made at (clip
// seconds per second heard), so the sound thread can tell which clip time is
// being heard. Appends of any other generation than the one accepted last
// (restart(), follow()) are dropped: sound decoded for an earlier position
// never reaches the device, however the threads interleave.
//
// The gain (volume) is applied as the sound thread takes the sound.

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace tolvin::engine {

class SoundQueue {
public:
    // A piece of sound taken by the sound thread: one block or its front.
    struct Piece {
        qint64 bytes = 0;  // taken into the caller's buffer
        quint64 generation = 0;
        double clipTime = 0;  // clip seconds at the piece's first sample
        double tempo = 1;  // clip seconds per second of sound
    };

    // `bytesPerSecond`: of the device's format (rate x channels x 2).
    explicit SoundQueue(int bytesPerSecond = 48000 * 4, int bytesPerFrame = 4);

    // Producer (a decoder thread): `pcm` of `generation`, its first sample at
    // `clipTime`, made at `tempo`. Dropped unless `generation` is accepted.
    void append(const QByteArray& pcm, quint64 generation, double clipTime, double tempo = 1.0);
    // No more sound of `generation` follows (the clip's sound has ended).
    void markEnd(quint64 generation);

    // Drops everything queued; from now on only `generation` is accepted.
    void restart(quint64 generation);
    // As restart(), but keeps the first `keepSeconds` of what is queued, and
    // tells where the sound taken so far and kept ends: its clip time (-1
    // when nothing was taken since the last restart) and generation.
    double restartAfterTaken(quint64 generation, quint64* takenGeneration, double keepSeconds = 0);
    // Keeps what is queued; from now on only `generation` is accepted (the
    // sound of the clip that follows on a trip goes on behind it).
    void follow(quint64 generation);
    quint64 generation() const;
    // Moves everything queued (of any generation) into `other`, ahead of
    // what `other` receives later, re-tagged with `other`'s generation.
    void moveInto(SoundQueue& other);

    // While held, take() gives nothing: a paused or stopped player's sound
    // stays here. Set under the queue's lock, so once setHeld(true) returns
    // no take() gives anything, whenever the sound thread next wakes.
    void setHeld(bool held);

    // Consumer (the sound thread): copies at most `maxBytes` (whole frames)
    // of the oldest block into `out`, with the gain applied; `piece` tells
    // what it was. 0 when nothing is queued or the queue is held.
    qint64 take(char* out, qint64 maxBytes, Piece* piece = nullptr);
    // True when the accepted generation's sound has ended and all of it was taken.
    bool drained() const;

    qint64 bytesAvailable() const;
    double secondsAvailable() const;  // of sound (output seconds)
    void setGain(double gain) { m_gain.store(gain); }

    // Called with no lock of this queue held, on the calling thread, when
    // append() brings sound to an empty queue, by markEnd(), and by
    // moveInto() on the queue it fills: the sound thread may be waiting.
    void setOnData(std::function<void()> onData);
    // Below `bytes` queued the sound runs short: isLow() is true, and the
    // callback set for `owner` is called (on the sound thread, holding only
    // this queue's callback lock, not its data lock) after each take that
    // leaves less, so a decoder can read ahead. clearOnLow(owner) removes it
    // only if it is still that owner's, and returns once no call of it is
    // running, so the owner may then go.
    void setLowWater(qint64 bytes);
    void setOnLow(const void* owner, std::function<void()> onLow);
    void clearOnLow(const void* owner);
    bool isLow() const;
    // Below a quarter of the low water: the device is about to run dry.
    bool isVeryLow() const;
    // Tests and tools: called with every piece taken (gain applied) and the
    // generation it was appended for, on the sound thread under the queue's
    // lock (so a call that restarts or holds the queue splits the pieces
    // taken before it from those taken after it exactly).
    using Tap = std::function<void(const char* data, qint64 size, quint64 generation)>;
    void setTap(Tap tap);

private:
    struct Block {
        QByteArray pcm;
        qint64 read = 0;  // bytes already taken
        quint64 generation = 0;
        double clipTime = 0;
        double tempo = 1;
    };
    static constexpr qint64 kLimit = 16 * 1024 * 1024;  // far more than any interleaving needs

    const int m_bytesPerSecond;
    const int m_bytesPerFrame;
    // The blocks and counts: last in the lock order (see the top); held
    // only to copy or count, never while a callback runs (the tap excepted).
    mutable std::mutex m_mutex;
    std::deque<Block> m_blocks;
    qint64 m_bytes = 0;  // not yet taken
    quint64 m_generation = 0;  // appends of this generation are kept
    bool m_ended = false;  // markEnd() of m_generation came
    bool m_held = false;  // setHeld(): take() gives nothing
    double m_takenUntil = -1;  // clip time at the end of the last take (-1: none since the restart)
    quint64 m_takenGeneration = 0;
    qint64 m_lowWater = 0;
    std::function<void()> m_onData;
    // Held while m_onLow runs and while it changes; second in the lock order
    // (a decoder's PCM lock may be held when it is taken, and m_onLow takes
    // that decoder's queue lock inside it).
    std::mutex m_callbackMutex;
    const void* m_onLowOwner = nullptr;
    std::function<void()> m_onLow;
    Tap m_tap;
    std::atomic<double> m_gain{1.0};
};

}  // namespace tolvin::engine
