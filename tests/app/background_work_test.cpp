// Background work: a loop that waits while a player is behind, and the idle
// priority of its thread.

#include "background_priority.h"
#include "player_behind.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvin {
namespace {

TEST(PlayerBehind, ALoopWaitsWhileAPlayerIsBehindAndGoesOnWhenNoneIs)
{
    auto first = std::make_unique<PlayerBehind::Report>();
    PlayerBehind::Report second;
    first->set(true);
    second.set(true);
    ASSERT_TRUE(PlayerBehind::behind());
    std::atomic<bool> passed{false};
    std::thread loop([&] {
        PlayerBehind::waitWhileBehind([] { return false; });
        passed = true;
    });
    TOLVIN_WAIT_EQ(PlayerBehind::waiting(), 1, 10000);
    first.reset();  // a player gone counts no more; the other is still behind
    EXPECT_TRUE(PlayerBehind::behind());
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(PlayerBehind::waiting(), 1);
    second.set(false);
    TOLVIN_WAIT_TRUE(passed.load(), 10000);
    loop.join();
    EXPECT_FALSE(PlayerBehind::behind());
    EXPECT_EQ(PlayerBehind::waiting(), 0);
}

TEST(PlayerBehind, AWaitingLoopThatIsToldToStopEndsWhileThePlayerIsStillBehind)
{
    PlayerBehind::Report report;
    report.set(true);
    std::atomic<bool> stop{false}, ended{false};
    std::thread loop([&] {
        PlayerBehind::waitWhileBehind([&] { return stop.load(); });
        ended = true;
    });
    TOLVIN_WAIT_EQ(PlayerBehind::waiting(), 1, 10000);
    stop = true;
    PlayerBehind::wakeAll();
    TOLVIN_WAIT_TRUE(ended.load(), 10000);
    loop.join();
    EXPECT_TRUE(PlayerBehind::behind());
}

TEST(PlayerBehind, NoWaitWhileNoPlayerIsBehind)
{
    PlayerBehind::Report report;
    report.set(true);
    report.set(false);
    EXPECT_FALSE(PlayerBehind::waitWhileBehind([] { return false; }));
}

TEST(BackgroundPriority, TheCallingThreadAloneGoesToTheIdleClass)
{
    BackgroundPriority lowered, before, after;
    std::thread worker([&] {
        before = currentBackgroundPriority();
        lowered = enterBackgroundPriority();
        after = currentBackgroundPriority();
    });
    worker.join();
    EXPECT_FALSE(before.cpu);
    EXPECT_TRUE(lowered.cpu);
    EXPECT_TRUE(after.cpu);
    EXPECT_EQ(after.disk, lowered.disk);  // the disk class where the system has one
    EXPECT_FALSE(currentBackgroundPriority().cpu);  // this thread is as it was
}

}  // namespace
}  // namespace tolvin
