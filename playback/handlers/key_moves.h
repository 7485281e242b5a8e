#pragma once
// Moves within the loaded clip that only the keyboard makes: one frame at a
// time while paused, and jumps of a few seconds while playing.
//
// Threads: GUI thread only.

#include "main_view.h"

namespace tolvin {

// One frame forward (`direction` 1) or back (-1), only while paused: the
// control shows exactly the neighbouring frame, and the slider and the time
// label follow it as they do after a one-second step.
void stepOneFrame(MainContext& ctx, int direction);

// Seeks `seconds` forward (negative: back) from the shown frame, only while
// playing, kept within the clip. The next position report moves the slider
// and rewrites the time label.
void jumpWhilePlaying(MainContext& ctx, double seconds);

}  // namespace tolvin
