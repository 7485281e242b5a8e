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

// Mouse move over SLIDER1, `x` in layout units. Only while playing or paused:
// sets hover_second and hover_text, and the slider's tool tip to hover_text
// when hover_second is above 0.
void SLIDER1MouseMove(MainContext& ctx, double x);
// Click on SLIDER1, in every play state: seeks to hover_second (kept within the
// slider's range) and shows it on the slider; while paused also in Label1.
void SLIDER1Click(MainContext& ctx);

// Step back one second, only while paused and past the first second.
void BTN_position_1Click(MainContext& ctx);
// Step forward one second, only while paused. In the last second the control
// shows the last frame and the slider stops at its maximum.
void BTN_position_2Click(MainContext& ctx);

}  // namespace tolvin
