#include "gforce_jumps.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::vector<GJump> gJumps(const std::vector<telemetry::GSample>& readings)
{
    // Each reading that ends a change over the threshold, with the largest
    // change ending there. The window's start moves on with its end, and a
    // window holding more than kJumpMaxCompared readings is compared at
    // evenly spread ones (always its oldest), so the work stays linear in
    // the readings however densely a damaged or hostile clip packs them.
    std::vector<GJump> found;
    size_t start = 0;
    for (size_t j = 1; j < readings.size(); ++j) {
        while (start < j && readings[j].clipTime - readings[start].clipTime > kJumpWindowSeconds) ++start;
        const size_t count = j - start;
        const size_t stride = count > kJumpMaxCompared ? (count + kJumpMaxCompared - 1) / kJumpMaxCompared : 1;
        double largest = 0;
        const auto compare = [&](size_t i) {
            const double dx = readings[j].x - readings[i].x;
            const double dy = readings[j].y - readings[i].y;
            const double dz = readings[j].z - readings[i].z;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
        };
        for (size_t back = 1; back <= count; back += stride) compare(j - back);
        if (count > 0) compare(start);
        if (largest > kJumpG) found.push_back({readings[j].clipTime, largest});
    }
    // Runs of them, each less than the merge time after the one before: one
    // mark at the largest.
    std::vector<GJump> marks;
    double lastTime = 0;
    for (const GJump& jump : found) {
        if (!marks.empty() && jump.clipTime - lastTime < kJumpMergeSeconds) {
            if (jump.change > marks.back().change) marks.back() = jump;
        } else {
            marks.push_back(jump);
        }
        lastTime = jump.clipTime;
    }
    return marks;
}

}  // namespace tolvin
