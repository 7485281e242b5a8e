#pragma once
// PlaybackClock: the clip time the presentation shows frames by (GUI thread).
//
// Three sources, in this order:
//  - an injected Clock (tests step a ManualClock): clip time = base +
//    (clock - clock at base) x rate, re-based on every start and rate change;
//  - the sound being heard (engine::AudioClock), while the clip's sound
//    plays on a device: the clip time is that of the sample heard, carried
//    on between the sound thread's readings; it waits while the sound has not
//    started yet, so the picture waits for the sound;
//  - a monotonic wall clock, as for the injected one, otherwise.
//
// Back to the wall clock and back again: a sound that does not move for
// kStallSeconds (a stalled or failed device, sound shorter than the
// picture) hands over to the wall clock from where the clip time stood; as
// soon as the sound moves again the clock follows it once more (the picture
// then waits, or drops the frames it is behind), with no seek needed. A sound
// that has ended hands over at once.
//
// Generations: the clock follows the sound of the generation it was started
// with; during a trip's hand-over, the sound of the following clip's
// generation counts on from the playing clip's end (setFollowing()).

#include "engine/clock/audio_clock.h"
#include "engine/clock/clock.h"

#include <memory>

namespace tolvin::engine {

class PlaybackClock {
public:
    static constexpr double kStallSeconds = 0.3;

    explicit PlaybackClock(std::shared_ptr<Clock> injected = {});
    void setAudio(const AudioClock* audio) { m_audio = audio; }  // null: no device
    bool injected() const { return m_injected != nullptr; }

    // Runs from `clip` at `rate`; the sound of `generation` leads when
    // `withSound` (and a device is set and no clock injected).
    void start(double clip, double rate, quint64 generation, bool withSound);
    // Re-bases at the present clip time with a new rate.
    void setRate(double rate);
    // Without the sound leading: the clock runs on from `clip` now.
    void rebase(double clip);
    // The sound of `generation` continues the clip after `offset` (clip seconds).
    void setFollowing(quint64 generation, double offset);
    // A trip moved on to the clip of `generation`: clip times now count from
    // its start, `shift` seconds after the old clip's.
    void advance(quint64 generation, double shift, bool withSound);
    // The sound of `generation` still playing counts as the clip's own (a
    // tempo change that left it in the device); 0: none. Kept across start().
    void carry(quint64 generation) { m_carried = generation; }

    // The clip time now.
    double now();
    // True while the sound leads (not fallen back to the wall clock).
    bool followsSound() const { return m_withSound && m_onSound; }
    // Real seconds: the injected clock's, else the monotonic wall clock's.
    double clockSeconds() const;

private:
    bool readSound(double wall, double* clip, AudioReading* reading) const;
    void toWall(double clip);

    std::shared_ptr<Clock> m_injected;
    const AudioClock* m_audio = nullptr;
    double m_rate = 1.0;
    double m_baseClip = 0;
    double m_baseClock = 0;
    quint64 m_generation = 0;
    bool m_withSound = false;  // the sound should lead
    bool m_onSound = false;  // ... and it does now
    double m_lastClip = 0;  // the last clip time given while on the sound
    double m_movedAt = 0;  // wall time the sound last moved
    double m_fellBackAt = 0;  // wall time it was given up
    quint64 m_carried = 0;
    quint64 m_following = 0;
    double m_followingOffset = -1;  // < 0: none
};

}  // namespace tolvin::engine
