/*
 * Turns real time into the clip time that frames are shown by. It uses either a base plus the
 * elapsed injected or monotonic time times the rate, or the latest sound reading of an accepted
 * generation. now() also changes state: it moves m_lastClip forward and switches between sound and
 * wall clock. start() and advance() decide whether sound may lead at all.
 */
#include "engine/clock/playback_clock.h"

#include <algorithm>

namespace tolvin::engine {

PlaybackClock::PlaybackClock(std::shared_ptr<Clock> injected) : m_injected(std::move(injected)) {}

double PlaybackClock::clockSeconds() const { return m_injected ? m_injected->seconds() : monotonicSeconds(); }

void PlaybackClock::start(double clip, double rate, quint64 generation, bool withSound)
{
    m_rate = rate;
    m_generation = generation;
    m_followingOffset = -1;
    // Sound leads only when asked for, a device is set and no clock is injected.
    m_withSound = withSound && m_audio && !m_injected;
    m_onSound = m_withSound;
    m_lastClip = clip;
    // The stall timer starts now, so a sound that has not moved within kStallSeconds of the start
    // hands over to the wall clock.
    m_movedAt = monotonicSeconds();
    rebase(clip);
}

void PlaybackClock::setRate(double rate)
{
    // Reading the clip time before the rate changes keeps the clock from jumping.
    const double clip = now();
    m_rate = rate;
    rebase(clip);
}

void PlaybackClock::rebase(double clip)
{
    m_baseClip = clip;
    m_baseClock = clockSeconds();
}

void PlaybackClock::setFollowing(quint64 generation, double offset)
{
    m_following = generation;
    m_followingOffset = offset;
}

void PlaybackClock::advance(quint64 generation, double shift, bool withSound)
{
    // When the following generation takes over, the device keeps playing, so the sound state stays
    // as it was. Only the times shift: with shift 60, a last clip of 61 becomes 1.
    const bool sameSound = m_followingOffset >= 0 && generation == m_following;
    m_generation = generation;
    m_followingOffset = -1;
    m_baseClip -= shift;
    m_lastClip -= shift;
    if (!sameSound) {
        // The device restarts with this clip's sound (or has none for it).
        m_withSound = withSound && m_audio && !m_injected;
        m_onSound = m_withSound;
        m_movedAt = monotonicSeconds();
    }
}

bool PlaybackClock::readSound(double wall, double* clip, AudioReading* reading) const
{
    *reading = m_audio->read();
    if (!reading->valid) return false;
    // The sound is accepted for the current generation, a nonzero carried one, or the following
    // one counted on from its offset (offset 60 with a reading of 0.5 gives 60.5).
    if (reading->generation == m_generation || (m_carried != 0 && reading->generation == m_carried))
        *clip = reading->clipAt(wall);
    else if (m_followingOffset >= 0 && reading->generation == m_following)
        *clip = m_followingOffset + reading->clipAt(wall);
    else
        return false;
    return true;
}

void PlaybackClock::toWall(double clip)
{
    m_onSound = false;
    // now() only goes back to the sound on readings taken after this moment.
    m_fellBackAt = monotonicSeconds();
    rebase(clip);
}

double PlaybackClock::now()
{
    const double wallClip = m_baseClip + (clockSeconds() - m_baseClock) * m_rate;
    if (!m_withSound) return wallClip;
    const double wall = monotonicSeconds();
    AudioReading reading;
    double heard = 0;
    const bool known = readSound(wall, &heard, &reading);
    if (!m_onSound) {
        // On the wall clock: back to the sound as soon as it moves again.
        if (known && !reading.failed && !reading.ended && reading.tempo > 0 && reading.at > m_fellBackAt) {
            m_onSound = true;
            m_lastClip = heard;
            m_movedAt = wall;
            return heard;
        }
        return wallClip;
    }
    if (reading.failed) {
        toWall(m_lastClip);
        return m_lastClip;
    }
    // m_lastClip moves only forward, so on sound the clip time never goes back.
    if (known && heard > m_lastClip + 1e-9) {
        m_lastClip = heard;
        m_movedAt = wall;
    }
    // For example, with the last move at 10.0 and wall at 10.31, the clock falls back to the wall
    // clock from m_lastClip.
    if ((known && reading.ended) || wall - m_movedAt > kStallSeconds) {
        toWall(m_lastClip);
        return m_lastClip;
    }
    return m_lastClip;
}

}  // namespace tolvin::engine
