#pragma once
// What the presentation does with the frame at the head of the picture queue
// while playing: wait for its time, show it, or drop it unseen so that the
// picture catches up with the sound. All times are clip seconds on the clock
// the pictures follow; `rate` turns them into seconds of real time.
//
//  - Not due yet: wait.
//  - Below rate 0.5 (the thirty-frame capture plays at 0.3 and must see
//    every frame), or not late by a whole frame: show.
//  - Late by a whole frame while its successor is queued and due: drop.
//  - The clip's last frame: show.
//  - Late by more than kLoneFrameLateLimit of real time with no successor
//    queued yet (the decoder hands frames over one by one, each already
//    late): drop, unless the picture shown has stood for kLongestStill of
//    real time (a machine that cannot decode in time still sees the picture
//    move, four times a second). Shown, such frames would follow each other back to back as soon
//    as the decoder catches up: a burst instead of a catch-up.

namespace tolvin::engine {

inline constexpr double kShowEveryFrameBelowRate = 0.5;
inline constexpr double kLoneFrameLateLimit = 0.08;  // seconds of real time
inline constexpr double kLongestStill = 0.25;  // seconds of real time

enum class FramePick { Wait, Show, Drop };

struct FrameAtHead {
    double time = 0;
    double duration = 0;
};

struct AfterHead {
    enum class Kind { Nothing, Frame, End } kind = Kind::Nothing;  // Nothing: none queued yet
    double time = 0;  // a Frame's
};

// `now`: the clock's reading (slack for rounding added); `stillFor`: real
// seconds since the picture shown now was shown.
FramePick pickFrame(double now, double rate, const FrameAtHead& head, const AfterHead& after, double stillFor);

}  // namespace tolvin::engine
