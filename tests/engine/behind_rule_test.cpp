// When the player counts as behind: the signs, the hold after the last one,
// and never while it does not play.

#include "engine/core/behind_rule.h"

#include <gtest/gtest.h>

namespace tolvin::engine {
namespace {

TEST(BehindRule, SignsMakeThePlayerBehindForAHoldAfterTheLastOne)
{
    struct Case {
        const char* what;
        BehindSigns signs;
        bool playing;
        double now;
        double lastSign;  // before the look
        bool behind;
        double lastSignAfter;
    };
    const Case cases[] = {
        {"nothing yet", {}, true, 5.0, -1, false, -1},
        {"a frame dropped", {1, false, false}, true, 5.0, -1, true, 5.0},
        {"a frame shown late", {0, true, false}, true, 5.0, -1, true, 5.0},
        {"the sound about to run dry", {0, false, true}, true, 5.0, -1, true, 5.0},
        {"within the hold", {}, true, 5.9, 5.0, true, 5.0},
        {"the hold over", {}, true, 6.0, 5.0, false, 5.0},
        {"a new sign restarts the hold", {2, false, false}, true, 5.9, 5.0, true, 5.9},
        {"paused: never", {1, true, true}, false, 5.0, 4.9, false, 4.9},
    };
    for (const Case& c : cases) {
        double lastSign = c.lastSign;
        EXPECT_EQ(behindNow(c.signs, c.playing, c.now, lastSign), c.behind) << c.what;
        EXPECT_DOUBLE_EQ(lastSign, c.lastSignAfter) << c.what;
    }
}

}  // namespace
}  // namespace tolvin::engine
