#include "gforce_jumps.h"

#include <cmath>

namespace tolvin {

std::vector<GJump> gJumps(const std::vector<telemetry::GSample>& readings)
{
    // Each reading that ends a change over the threshold, with the largest
    // change ending there.
    std::vector<GJump> found;
    for (size_t j = 1; j < readings.size(); ++j) {
        double largest = 0;
        for (size_t i = j; i-- > 0 && readings[j].clipTime - readings[i].clipTime <= kJumpWindowSeconds;) {
            const double dx = readings[j].x - readings[i].x;
            const double dy = readings[j].y - readings[i].y;
            const double dz = readings[j].z - readings[i].z;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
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
