/*
 * Formats the GPS speed burned after the time: hasBurnableSpeed gates it, and burnedSpeedText
 * formats the fix that fixAt gives for a clip time.
 */
#include "burn_speed.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

bool hasBurnableSpeed(const telemetry::Telemetry& telemetry)
{
    return std::any_of(telemetry.gps.begin(), telemetry.gps.end(),
                       [](const telemetry::GpsFix& fix) { return fix.hasSpeed(); });
}

QString burnedSpeedText(const telemetry::Telemetry& telemetry, double seconds)
{
    if (!hasBurnableSpeed(telemetry)) return {};
    const telemetry::GpsFix* fix = telemetry.fixAt(seconds);
    // A missing or negative speed, or one from 999.5 up that would round to four digits, shows
    // "--"; 42.6 rounds to "43", which arg pads to " 43".
    const QString value = fix && fix->hasSpeed() && fix->speedKmh >= 0 && fix->speedKmh < 999.5
                              ? QString::number(std::lround(fix->speedKmh))
                              : QStringLiteral("--");
    return QStringLiteral("  %1 km/h").arg(value, 3);
}

}  // namespace tolvin
