#pragma once
// When the player counts as behind (PlayerBehind, player_behind.h), so that
// background work waits and the player gets the cores: a sign of it is a
// picture dropped, or shown when its successor was already due, or the
// sound queued for the device about to run dry. The player stays behind
// until kBehindHoldSeconds have passed without a sign (background work does
// not start and stop with every frame), and is never behind while it does
// not play.

namespace tolvin::engine {

inline constexpr double kBehindHoldSeconds = 1.0;

struct BehindSigns {
    int framesDropped = 0;  // late frames dropped since the last look
    bool frameLate = false;  // a frame was shown a whole frame late
    bool soundShort = false;  // the sound queue is about to run dry
    bool any() const { return framesDropped > 0 || frameLate || soundShort; }
};

// `now` and `lastSign` in seconds on one monotonic clock; `lastSign` is
// moved to `now` when `signs` has one (negative: none yet). True while
// behind.
bool behindNow(const BehindSigns& signs, bool playing, double now, double& lastSign);

}  // namespace tolvin::engine
