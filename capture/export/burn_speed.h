#pragma once
// The speed the "加上時間" export burns in after the recording time, for a
// clip whose recorder wrote GPS fixes with a speed. Pure.

#include "telemetry.h"

#include <QString>

namespace tolvin {

// True when some fix of `telemetry` carries a speed: only then is a speed
// burned in (else the picture gets the time alone, as without GPS).
bool hasBurnableSpeed(const telemetry::Telemetry& telemetry);

// The text after the time at clip time `seconds`: two spaces and the speed of
// the fix shown there (the last at or before it, the first before the first),
// in whole km/h right-aligned to three places, so that the box keeps its
// width; "--" when that fix has no speed. Empty without burnable speed.
QString burnedSpeedText(const telemetry::Telemetry& telemetry, double seconds);

}  // namespace tolvin
