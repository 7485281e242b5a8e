// The main window on the clock the program ships with: the sound device's
// while one plays the clip's sound, else the wall clock, with its stall and
// slip corrections. Nothing steps it; the bounds leave room for a loaded
// machine, and the checks are what a user sees.
#include "player_window.h"

#include "clip_rules.h"
#include "picture_button.h"
#include "selection_slider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace tolvin::test {
namespace {

class ShippingClock : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        shippingClock = true;
        PlayerWindowTest::SetUp();
    }
    // Lets the event loop run until `done()` holds or `ms` pass.
    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QTest::qWait(5);
        return done();
    }
};

// Seconds the calling thread has spent ready to run but waiting for a
// processor (Linux's scheduler statistics); 0 where they are not kept.
double runQueueWait()
{
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stats.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() / 1e9 : 0;
}

struct Seen {
    double position;
    int slider;
    QString label;
    double wall;  // seconds of real time when it was reported
    double waited;  // runQueueWait() of the GUI thread then
};

TEST_F(ShippingClock, PlaysPausesChangesSpeedAndEndsOnItsOwn)
{
    ASSERT_EQ(clock, nullptr);
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 3, .fps = 10});
    scan();
    clickRow(0);
    settle();
    ASSERT_NEAR(player->Duration(), 3.0, 0.11);

    std::vector<Seen> seen;
    int ended = 0;
    QElapsedTimer wall;
    wall.start();
    // Connected after the window's handlers, so these see their outcome.
    QObject::connect(player, &MoviePlayer::PositionChanged, window.get(), [&](double p) {
        seen.push_back({p, view().SLIDER1->value(), label(), wall.elapsed() / 1000.0, runQueueWait()});
    });
    Seen end{};  // when the end was reported
    QObject::connect(player, &MoviePlayer::PlaybackEnded, window.get(), [&] {
        if (++ended == 1) end = {3.0, 0, QString(), wall.elapsed() / 1000.0, runQueueWait()};
    });

    click(view().BTN_PLAY);
    ASSERT_EQ(main().play_state, Playing);
    ASSERT_TRUE(waitFor([&] { return !seen.empty() && seen.back().position >= 0.8; }, 20000));

    // A pause holds the picture and the label while real time runs on.
    click(view().BTN_PAUSE);
    const double pausedAt = player->CurrentPosition();
    const size_t atPause = seen.size();
    QTest::qWait(400);
    EXPECT_EQ(seen.size(), atPause);
    EXPECT_EQ(player->CurrentPosition(), pausedAt);

    // Resumed at X2 (the speed button while playing), then to the end.
    click(view().BTN_PLAY);
    click(view().btn_speed_up);
    EXPECT_EQ(main().speed_step, SpeedDouble);
    const qint64 resumed = wall.elapsed();
    const double resumeWaited = runQueueWait();
    ASSERT_TRUE(waitFor([&] { return ended > 0; }, 30000)) << "the end of the clip never came";
    const double played = (wall.elapsed() - resumed) / 1000.0;
    QTest::qWait(200);

    EXPECT_EQ(ended, 1);
    // Twice as fast as real time: never much faster over the whole way to the
    // end, and over some 0.6 s of real time at least 1.5 times as fast, which
    // a clock left at X1 (0.6 s of clip per 0.6 s, give or take a frame and
    // the reports' lateness) never shows.
    EXPECT_GE(played, (3.0 - pausedAt) / 2 * 0.8);
    std::vector<TimedPosition> atX2;
    for (const Seen& s : seen)
        if (s.wall >= resumed / 1000.0) atX2.push_back({s.wall, s.position});
    // And it goes on without a stall from the resume to the end: between
    // the resume, each report and the end, real time runs on by no more than
    // the clip time at X2 and the slack. Time this thread spent waiting for
    // a processor on a loaded machine is not the player's; the slack is for
    // the rest (the sound's restart, the sound at X1 still in the device, the
    // end of the sound, the reports' lateness). A clock that stands for a
    // second does not fit in it.
    constexpr double kSlack = 0.9;  // seconds of real time
    std::vector<Seen> steps{{pausedAt, 0, QString(), resumed / 1000.0, resumeWaited}};
    for (const Seen& s : seen)
        if (s.wall >= resumed / 1000.0) steps.push_back(s);
    steps.push_back(end);
    double longest = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
        const Seen& a = steps[i - 1];
        const Seen& b = steps[i];
        longest = std::max(longest, (b.wall - a.wall) - (b.waited - a.waited) - (b.position - a.position) / 2);
    }
    EXPECT_LE(longest, kSlack) << "real time ran on " << longest << " s longer than the clip at X2 at some point";
    const double fastest = fastestRate(atX2, 0.6);
    EXPECT_GT(fastest, 1.5) << "played " << played << " s for " << 3.0 - pausedAt << " s of clip";
    ASSERT_GE(seen.size(), 15u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].position, seen[i - 1].position) << "report " << i;
    EXPECT_GE(seen.back().position, 2.85);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.position);
        EXPECT_EQ(s.slider, int(roundHalfEven(s.position)));
        EXPECT_EQ(s.label, Sec2Text(qint16(s.slider)) + QStringLiteral("/00:03"));
    }
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_TRUE(view().List3->isEnabled());
}

}  // namespace
}  // namespace tolvin::test
