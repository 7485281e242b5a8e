// The work queue as background work: the levels that yield wait while a
// player is behind, the others run meanwhile; its thread is at idle priority.

#include "background_priority.h"
#include "player_behind.h"
#include "test_support.h"
#include "work_queue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tolvin {
namespace {

TEST(WorkQueue, JobsOfTheYieldingLevelsWaitWhileAPlayerIsBehindAndTheOthersRun)
{
    WorkQueue queue(2);
    queue.setBackground(true, 1);
    std::atomic<bool> hover{false}, thumbnail{false}, idle{false};
    PlayerBehind::Report player;
    player.set(true);
    queue.add(1, QStringLiteral("thumb"), [&] {
        // Records the CPU part of the background priority as seen from inside the job's own
        // thread, checked after the job finishes.
        idle = currentBackgroundPriority().cpu;
        thumbnail = true;
    });
    // Waiting until the thumb job is counted as held back makes sure it was already queued and
    // waiting before the hover job arrives, so the hover job running first proves it passed the
    // held one.
    TOLVIN_WAIT_TRUE(queue.heldBack() > 0, 10000);
    queue.add(0, QStringLiteral("hover"), [&] { hover = true; });
    TOLVIN_WAIT_TRUE(hover.load(), 10000);
    EXPECT_FALSE(thumbnail.load());
    // A held-back job still counts as work, so the queue reports busy.
    EXPECT_TRUE(queue.busy());
    player.set(false);
    TOLVIN_WAIT_TRUE(thumbnail.load(), 10000);
    EXPECT_TRUE(idle.load());
}

TEST(WorkQueue, AQueueThatDoesNotYieldRunsWhileAPlayerIsBehind)
{
    WorkQueue queue(1);
    std::atomic<bool> ran{false};
    PlayerBehind::Report player;
    player.set(true);
    queue.add(0, QStringLiteral("job"), [&] { ran = true; });
    TOLVIN_WAIT_TRUE(ran.load(), 10000);
    // Without setBackground the queue holds nothing back, even while the player reports behind.
    EXPECT_EQ(queue.heldBack(), 0);
}

TEST(WorkQueue, AQueueHeldBackByAPlayerEndsAtOnceWhenDestroyed)
{
    std::atomic<bool> ran{false};
    PlayerBehind::Report player;
    player.set(true);
    {
        WorkQueue queue(1);
        queue.setBackground(false, 0);
        queue.add(0, QStringLiteral("job"), [&] { ran = true; });
        TOLVIN_WAIT_TRUE(queue.heldBack() > 0, 10000);
    }  // joins its thread
    // The held job never ran, so destroying the queue dropped it instead of waiting for the player
    // to catch up.
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace tolvin
