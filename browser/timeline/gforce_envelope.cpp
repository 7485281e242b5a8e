#include "gforce_envelope.h"

#include <algorithm>

namespace tolvin {

std::vector<telemetry::GSample> gEnvelope(const std::vector<telemetry::GSample>& readings, size_t maxCount)
{
    if (readings.size() <= maxCount || maxCount < 2) return readings;
    const size_t stretches = maxCount / 2;
    const double first = readings.front().clipTime;
    const double width = (readings.back().clipTime - first) / double(stretches);
    std::vector<telemetry::GSample> out;
    out.reserve(maxCount);
    size_t i = 0;
    while (i < readings.size()) {
        // The stretch of readings[i]: all of them when the times do not differ.
        const size_t k = width > 0 ? std::min(stretches - 1, size_t((readings[i].clipTime - first) / width)) : 0;
        const double start = first + double(k) * width;
        telemetry::GSample low = readings[i], high = readings[i];
        low.clipTime = high.clipTime = start;
        // readings[i] is in it whatever the rounding; the loop moves on past it.
        for (++i; i < readings.size(); ++i) {
            const telemetry::GSample& r = readings[i];
            if (width > 0 && k + 1 < stretches && r.clipTime >= first + double(k + 1) * width) break;
            low.x = std::min(low.x, r.x), low.y = std::min(low.y, r.y), low.z = std::min(low.z, r.z);
            high.x = std::max(high.x, r.x), high.y = std::max(high.y, r.y), high.z = std::max(high.z, r.z);
        }
        out.push_back(low);
        out.push_back(high);
    }
    return out;
}

}  // namespace tolvin
