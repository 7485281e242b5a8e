// Which frame the presentation shows, waits for or drops, on an injected
// clock reading: late frames are dropped, never shown back to back.

#include "engine/core/frame_pick.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvin::engine {
namespace {

TEST(FramePick, LateFramesAreDroppedAndTheLastFrameAndSlowRatesAreShown)
{
    using K = AfterHead::Kind;
    struct Case {
        const char* what;
        double now;
        double rate;
        FrameAtHead head;
        AfterHead after;
        double stillFor;
        FramePick pick;
    };
    // 25 frames a second: each lasts 0.04 s.
    const Case cases[] = {
        {"not due", 0.99, 1, {1.0, 0.04}, {K::Nothing, 0}, 0.04, FramePick::Wait},
        {"due", 1.0, 1, {1.0, 0.04}, {K::Nothing, 0}, 0.04, FramePick::Show},
        {"late by less than a frame", 1.03, 1, {1.0, 0.04}, {K::Nothing, 0}, 0.1, FramePick::Show},
        {"late, the next one due", 1.05, 1, {1.0, 0.04}, {K::Frame, 1.04}, 0.1, FramePick::Drop},
        {"late, the next one not due", 1.05, 1, {1.0, 0.04}, {K::Frame, 1.08}, 0.1, FramePick::Show},
        {"late a little, none queued yet", 1.06, 1, {1.0, 0.04}, {K::Nothing, 0}, 0.1, FramePick::Show},
        {"far behind, none queued yet", 1.3, 1, {1.0, 0.04}, {K::Nothing, 0}, 0.1, FramePick::Drop},
        {"far behind at X2, none queued yet", 1.2, 2, {1.0, 0.04}, {K::Nothing, 0}, 0.1, FramePick::Drop},
        {"as late in real time at X2: shown", 1.15, 2, {1.0, 0.04}, {K::Nothing, 0}, 0.1, FramePick::Show},
        {"far behind, the picture still too long", 1.6, 1, {1.5, 0.04}, {K::Nothing, 0}, 0.25, FramePick::Show},
        {"the clip's last frame, late", 3.0, 1, {1.0, 0.04}, {K::End, 0}, 0.1, FramePick::Show},
        {"below X0.5 every frame", 3.0, 0.3, {1.0, 0.04}, {K::Frame, 1.04}, 0.1, FramePick::Show},
    };
    for (const Case& c : cases) EXPECT_EQ(pickFrame(c.now, c.rate, c.head, c.after, c.stillFor), c.pick) << c.what;
}

// Frames handed over one by one while the decoder catches up after falling
// behind (each comes alone, already late, 1.5 ms after the one before): the
// far late ones are dropped, not shown one after another; those within
// 80 ms of the clock are shown. Once the picture has stood for a quarter
// second, a late one is shown.
TEST(FramePick, FramesThatComeOneByOneWhileFarBehindAreNotShownBackToBack)
{
    const double frame = 0.04;
    double clock = 10.0;  // real seconds
    double shownAt = clock - 0.1;  // the picture has stood for 0.1 s
    double now = 2.0;  // clip time; frame 25 (1.0 s) is shown
    std::vector<int> shown;
    for (int k = 26; k <= 50; ++k) {
        if (pickFrame(now, 1, {k * frame, frame}, {}, clock - shownAt) == FramePick::Show) {
            shown.push_back(k);
            shownAt = clock;
            EXPECT_LE(now - k * frame, kLoneFrameLateLimit) << "frame " << k << " shown late";
        }
        clock += 0.0015;
        now += 0.0015;
    }
    EXPECT_EQ(shown, (std::vector<int>{49, 50}));
    // The decoder keeps falling behind: a frame each quarter second.
    shownAt = clock - 0.25;
    EXPECT_EQ(pickFrame(now, 1, {now - 0.3, frame}, {}, clock - shownAt), FramePick::Show);
}

}  // namespace
}  // namespace tolvin::engine
