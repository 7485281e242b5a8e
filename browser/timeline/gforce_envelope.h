#pragma once
// What the G-force strip draws of a clip's readings. Pure.
//
// The strip draws, per pixel column and axis, a stroke from the lowest to
// the highest value there. A clip with more readings than kDrawnMax is cut
// into kDrawnMax / 2 stretches of equal time, each given as two readings at
// its start: the lowest and the highest value of each axis in it. Drawn so,
// the strokes are the same wherever a stretch is narrower than a pixel, and
// a paint costs the same for a dense or hostile clip as for a short one.

#include "telemetry.h"

#include <cstddef>
#include <vector>

namespace tolvin {

inline constexpr size_t kDrawnMax = 20000;

// `readings` sorted by clip time; returns them as they are when there are at
// most `maxCount`, else the envelope of equal-time stretches described above.
std::vector<telemetry::GSample> gEnvelope(const std::vector<telemetry::GSample>& readings, size_t maxCount = kDrawnMax);

}  // namespace tolvin
