/*
 * Records the time of any new sign, then tests it against the hold window.
 */
#include "engine/core/behind_rule.h"

namespace tolvin::engine {

bool behindNow(const BehindSigns& signs, bool playing, double now, double& lastSign)
{
    if (!playing) return false;
    if (signs.any()) lastSign = now;
    // A negative lastSign means no sign yet. Example: a sign at 3.0 gives behind at 3.9 and not at
    // 4.0.
    return lastSign >= 0 && now - lastSign < kBehindHoldSeconds;
}

}  // namespace tolvin::engine
