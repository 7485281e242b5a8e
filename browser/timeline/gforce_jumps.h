#pragma once
// Where the G-force of a drive jumps: the marks the timeline's G-force strip
// shows. Pure.
//
// The rule, chosen to be read aloud: a jump is a change of the acceleration
// of more than 0.5 g within one second, measured as the length of the
// difference of two readings (x, y and z together: recorders mount their
// sensors every which way, so no axis means "forward"). Ordinary driving
// stays under it (firm braking and cornering reach 0.3 g, built up over
// seconds); hard braking (0.6 g and more, reached within a second), a crash
// and a hard knock exceed it; the one second lets a sensor that reports
// once a second still be judged. Jumps less than two seconds apart are one
// event, marked where the change is largest.

#include "telemetry.h"

#include <cstddef>
#include <vector>

namespace tolvin {

inline constexpr double kJumpG = 0.5;  // more than this change, in g ...
inline constexpr double kJumpWindowSeconds = 1.0;  // ... within this time
inline constexpr double kJumpMergeSeconds = 2.0;  // closer jumps are one mark
// A window of more readings than this (far beyond any sensor's rate, 256 a
// second) is judged at this many of them, spread evenly, and its oldest.
inline constexpr size_t kJumpMaxCompared = 256;

struct GJump {
    double clipTime = 0;  // the reading that ends the largest change
    double change = 0;  // that change, g
};

// The jumps in `readings` (sorted by clip time), in time order. Linear in
// the readings (at most kJumpMaxCompared + 1 comparisons each).
std::vector<GJump> gJumps(const std::vector<telemetry::GSample>& readings);

}  // namespace tolvin
