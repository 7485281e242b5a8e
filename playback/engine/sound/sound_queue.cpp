/*
 * Producers append blocks under m_mutex, and any block whose generation is not the accepted one is
 * dropped. The sound thread takes whole frames from the front block and records the clip time and
 * generation it reached, which restartAfterTaken() reports and then resets. Callbacks never run
 * under m_mutex: m_onData is copied out and called after the lock is released, and m_onLow runs
 * under m_callbackMutex only once m_mutex is free, which keeps the lock order.
 */
#include "engine/sound/sound_queue.h"

#include "engine/sound/volume_curve.h"

#include <algorithm>
#include <cstring>

namespace tolvin::engine {

SoundQueue::SoundQueue(int bytesPerSecond, int bytesPerFrame)
    : m_bytesPerSecond(std::max(1, bytesPerSecond)),
      m_bytesPerFrame(std::max(1, bytesPerFrame))
{}

void SoundQueue::append(const QByteArray& pcm, quint64 generation, double clipTime, double tempo)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        // An append that would push the queue past kLimit is dropped whole, not cut, so all of
        // that block's sound is lost.
        if (generation != m_generation || pcm.isEmpty() || m_bytes + pcm.size() > kLimit) return;
        // The wake comes only when the queue goes from empty to holding sound: two appends of 4096
        // bytes to an empty queue call m_onData once.
        if (m_bytes == 0) wake = m_onData;
        m_blocks.push_back({pcm, 0, generation, clipTime, tempo});
        m_bytes += pcm.size();
    }
    if (wake) wake();
}

void SoundQueue::markEnd(quint64 generation)
{
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        // A repeated markEnd() of the same generation neither sets anything nor wakes again.
        if (generation != m_generation || m_ended) return;
        m_ended = true;
        wake = m_onData;
    }
    if (wake) wake();
}

void SoundQueue::restart(quint64 generation)
{
    quint64 unused = 0;
    restartAfterTaken(generation, &unused);
}

double SoundQueue::restartAfterTaken(quint64 generation, quint64* takenGeneration, double keepSeconds)
{
    std::lock_guard lock(m_mutex);
    double until = m_takenUntil;
    *takenGeneration = m_takenGeneration;
    // Rounded down to whole frames: 0.25 s at 192000 bytes/s is 48000 bytes, already a multiple of
    // 4.
    qint64 keep = qint64(keepSeconds * m_bytesPerSecond);
    keep -= keep % m_bytesPerFrame;
    m_bytes = 0;
    std::deque<Block> kept;
    for (Block& block : m_blocks) {
        // Only a leading run of blocks of the generation last taken from survives. Nothing is kept
        // when nothing was taken since the last restart (until < 0), when keepSeconds is 0, or
        // once a block of another generation comes.
        if (keep <= 0 || until < 0 || block.generation != *takenGeneration) break;
        const qint64 n = std::min<qint64>(keep, block.pcm.size() - block.read);
        // The bytes already read stay in the block, but m_bytes counts only the n kept unread
        // ones.
        block.pcm.truncate(int(block.read + n));
        // Block at clip time 10 with 96000 bytes in pcm at tempo 1 gives until = 10 + 0.5 = 10.5.
        until = block.clipTime + double(block.pcm.size()) / m_bytesPerSecond * block.tempo;
        keep -= n;
        m_bytes += n;
        kept.push_back(std::move(block));
    }
    m_blocks.swap(kept);
    m_generation = generation;
    m_ended = false;
    // Until the next take, a further restart reports -1.
    m_takenUntil = -1;
    return until;
}

void SoundQueue::follow(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    // Unlike restart(), the queued blocks and m_takenUntil are left as they are.
    m_generation = generation;
    m_ended = false;
}

quint64 SoundQueue::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void SoundQueue::moveInto(SoundQueue& other)
{
    // Moving into itself would lock m_mutex twice.
    if (&other == this) return;
    std::deque<Block> blocks;
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        // The blocks are moved out under this queue's lock, which is released before other's is
        // taken, so the two locks are never held together.
        blocks.swap(m_blocks);
        m_bytes = 0;
        ended = m_ended;
    }
    std::function<void()> wake;
    {
        std::lock_guard lock(other.m_mutex);
        for (Block& block : blocks) {
            block.generation = other.m_generation;
            // Only the unread part counts, because a block keeps its read offset.
            other.m_bytes += block.pcm.size() - block.read;
            other.m_blocks.push_back(std::move(block));
        }
        if (ended) other.m_ended = true;
        if (!blocks.empty() || ended) wake = other.m_onData;
    }
    if (wake) wake();
}

qint64 SoundQueue::take(char* out, qint64 maxBytes, Piece* piece)
{
    qint64 n = 0;
    bool low = false;
    {
        std::lock_guard lock(m_mutex);
        // A held queue returns 0 at once, without the low-water check or callback.
        if (m_held) return 0;
        while (!m_blocks.empty() && m_blocks.front().read >= m_blocks.front().pcm.size()) m_blocks.pop_front();
        if (!m_blocks.empty()) {
            Block& block = m_blocks.front();
            n = std::min<qint64>(maxBytes, block.pcm.size() - block.read);
            // Rounded down to whole frames: maxBytes 1023 with 4-byte frames takes 1020.
            n -= n % m_bytesPerFrame;
            if (n > 0) {
                std::memcpy(out, block.pcm.constData() + block.read, size_t(n));
                if (piece) {
                    piece->bytes = n;
                    piece->generation = block.generation;
                    piece->tempo = block.tempo;
                    // Block at clip time 10, 96000 bytes already read, tempo 2: the piece starts
                    // at 10 + 0.5 × 2 = 11.
                    piece->clipTime = block.clipTime + double(block.read) / m_bytesPerSecond * block.tempo;
                }
                const quint64 generation = block.generation;  // the block may go below
                block.read += n;
                m_bytes -= n;
                m_takenUntil = block.clipTime + double(block.read) / m_bytesPerSecond * block.tempo;
                m_takenGeneration = block.generation;
                if (block.read >= block.pcm.size()) m_blocks.pop_front();
                // The gain scales the caller's copy, never the queued block; n / 2 is the count of
                // 16-bit samples.
                applyGain(reinterpret_cast<int16_t*>(out), n / 2, m_gain.load());
                if (m_tap) m_tap(out, n, generation);
            }
        }
        // Decided under the lock, also when nothing was taken, so an empty queue still calls
        // m_onLow.
        low = m_bytes < m_lowWater;
    }
    if (low) {
        // Taken only after m_mutex is released, as the lock order requires.
        std::lock_guard lock(m_callbackMutex);
        if (m_onLow) m_onLow();
    }
    return n;
}

void SoundQueue::setHeld(bool held)
{
    std::lock_guard lock(m_mutex);
    m_held = held;
}

bool SoundQueue::drained() const
{
    std::lock_guard lock(m_mutex);
    return m_ended && m_bytes == 0;
}

qint64 SoundQueue::bytesAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

double SoundQueue::secondsAvailable() const { return double(bytesAvailable()) / m_bytesPerSecond; }

void SoundQueue::setOnData(std::function<void()> onData)
{
    std::lock_guard lock(m_mutex);
    m_onData = std::move(onData);
}

void SoundQueue::setLowWater(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_lowWater = bytes;
}

void SoundQueue::setOnLow(const void* owner, std::function<void()> onLow)
{
    std::lock_guard lock(m_callbackMutex);
    m_onLowOwner = owner;
    m_onLow = std::move(onLow);
}

void SoundQueue::clearOnLow(const void* owner)
{
    std::lock_guard lock(m_callbackMutex);
    // A callback set by another owner since then stays in place.
    if (m_onLowOwner != owner) return;
    m_onLowOwner = nullptr;
    m_onLow = {};
}

bool SoundQueue::isLow() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes < m_lowWater;
}

bool SoundQueue::isVeryLow() const
{
    std::lock_guard lock(m_mutex);
    // A low water of 48000 bytes makes this true below 12000.
    return m_bytes < m_lowWater / 4;
}

void SoundQueue::setTap(Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

}  // namespace tolvin::engine
