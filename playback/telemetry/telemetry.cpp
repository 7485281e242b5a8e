/*
 * These queries select one clip's telemetry by clip time. Range cuts copy the fixes, readings and
 * chunks whose time lies in a closed interval, and a lookup finds the fix in force at a given
 * moment. The range filters scan linearly and keep input order. Only fixAt relies on gps being
 * sorted by clip time, which lets it use a binary search.
 */
#include "telemetry.h"

#include <algorithm>

namespace tolvin::telemetry {

Telemetry Telemetry::between(double from, double to) const
{
    Telemetry part;
    for (const GpsFix& fix : gps)
        if (fix.clipTime >= from && fix.clipTime <= to) part.gps.push_back(fix);
    for (const GSample& s : g)
        if (s.clipTime >= from && s.clipTime <= to) part.g.push_back(s);
    part.chunks = chunksBetween(from, to);
    return part;
}

const GpsFix* Telemetry::fixAt(double clipTime) const
{
    if (gps.empty()) return nullptr;
    // Clip times never decrease (see tidy()), so the list is searchable.
    const auto after = std::upper_bound(gps.begin(), gps.end(), clipTime,
                                        [](double t, const GpsFix& fix) { return t < fix.clipTime; });
    return after == gps.begin() ? &gps.front() : &*(after - 1);
}

std::vector<TelemetryChunk> Telemetry::chunksBetween(double from, double to) const
{
    std::vector<TelemetryChunk> list;
    for (const TelemetryChunk& chunk : chunks)
        if (chunk.clipTime >= from && chunk.clipTime <= to) list.push_back(chunk);
    return list;
}

}  // namespace tolvin::telemetry
