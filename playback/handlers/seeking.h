#pragma once
// Seeking: the position slider's hover time and click-to-seek, and the
// one-second steps while paused.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <optional>

namespace tolvin {

// The clip second under the mouse: `x` (layout units from the slider's left
// edge) divided by `sliderScale` (layout units per second), cut toward zero,
// capped at `clipSeconds` and kept at 0 or more. Empty when `sliderScale` is
// not positive (no scale known: the hover is skipped).
std::optional<qint16> hoverSecondFor(double x, qint16 sliderScale, qint16 clipSeconds);

// Mouse move over SLIDER1, `x` in layout units, in every play state: sets
// hover_second and hover_text; with a clip of some length loaded, the
// slider's tool tip becomes hover_text, so a tool tip names the second under
// the pointer.
void SLIDER1MouseMove(MainContext& ctx, double x);
// Click on SLIDER1 at `x` (layout units), in every play state: takes the
// second under the pointer as a move does, seeks there (kept within the
// slider's range) and shows it on the slider; while paused or stopped also in
// Label1 (while playing the next report rewrites it).
void SLIDER1Click(MainContext& ctx, double x);
// What a click on SLIDER1 does once it knows the second: seeks to `second`
// (kept within the slider's range), shows it on the slider and, while
// paused or stopped, in Label1. Used by other places that go to a second
// of the loaded clip under the slider's rules (the timeline).
void seekToSecond(MainContext& ctx, int second);

// Step back one second, only while paused and past the first second.
void BTN_position_1Click(MainContext& ctx);
// Step forward one second, only while paused. In the last second the control
// shows the last frame and the slider stops at its maximum.
void BTN_position_2Click(MainContext& ctx);

}  // namespace tolvin
