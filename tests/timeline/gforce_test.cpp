// The G-force strip of the timeline window: where the G-force jumps (a table
// against the rule), and the strip in the real window: it reads the listed
// clips' readings on its own thread, shows once a clip has some, and marks
// the jump on the clock; a card without readings shows no strip.
#include "events.h"
#include "gforce_envelope.h"
#include "gforce_jumps.h"
#include "gforce_strip.h"
#include "player_window.h"
#include "telemetry_fixtures.h"
#include "timeline_controller.h"
#include "timeline_window.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>

#include <array>
#include <cmath>

namespace tolvin {
namespace {

using telemetry::GSample;

std::vector<GSample> readings(std::initializer_list<std::array<double, 4>> list)
{
    std::vector<GSample> out;
    for (const auto& r : list) out.push_back({r[0], telemetry::kNoUtc, r[1], r[2], r[3]});
    return out;
}

TEST(GForceJumps, MoreThanHalfAGWithinOneSecondOneMarkPerTwoSeconds)
{
    struct Case {
        const char* what;
        std::vector<GSample> g;
        std::vector<double> marks;
    };
    const Case cases[] = {
        {"still", readings({{0, 0, 0, 1}, {0.5, 0, 0, 1}, {1, 0, 0, 1}}), {}},
        {"firm braking built up over seconds",
         readings({{0, 0, 0, 1}, {1, 0.2, 0, 1}, {2, 0.4, 0, 1}, {3, 0.5, 0, 1}}),
         {}},
        {"exactly 0.5 g is not more", readings({{0, 0, 0, 1}, {0.5, 0.5, 0, 1}}), {}},
        {"hard braking", readings({{0, 0, 0, 1}, {0.5, 0.3, 0, 1}, {1, 0.7, 0, 1}, {1.5, 0.7, 0, 1}}), {1.0}},
        {"the axes together", readings({{0, 0, 0, 1}, {0.2, 0.3, 0.3, 1.3}}), {0.2}},
        {"a change slower than a second", readings({{0, 0, 0, 1}, {1.2, 0.8, 0, 1}}), {}},
        {"a knock: one mark at the largest change",
         readings({{0, 0, 0, 1}, {0.1, 0, 0, 2}, {0.2, 0, 0, -0.5}, {0.3, 0, 0, 1}}),
         {0.2}},
        {"two events three seconds apart",
         readings({{0, 0, 0, 1}, {0.1, 1, 0, 1}, {1.5, 1, 0, 1}, {3.1, 1, 0, 1}, {3.2, 0, 0, 1}}),
         {0.1, 3.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<GJump> jumps = gJumps(c.g);
        ASSERT_EQ(jumps.size(), c.marks.size());
        for (size_t i = 0; i < jumps.size(); ++i) {
            EXPECT_DOUBLE_EQ(jumps[i].clipTime, c.marks[i]);
            EXPECT_GT(jumps[i].change, kJumpG);
        }
    }
}

// A damaged or hostile chunk packs 100,000 readings into one clip instant:
// the jump is still found, and the work stays linear (every reading compared
// with every other in its second took minutes, on the window's thread).
TEST(GForceJumps, ReadingsPackedIntoOneInstantAreJudgedAtASpreadOfThem)
{
    std::vector<GSample> g(100000);
    for (size_t i = 0; i < g.size(); ++i) {
        g[i].x = i < g.size() / 2 ? 0.0 : 1.0;
        g[i].z = 1.0;
    }
    const std::vector<GJump> jumps = gJumps(g);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_DOUBLE_EQ(jumps[0].clipTime, 0.0);
    EXPECT_DOUBLE_EQ(jumps[0].change, 1.0);
}

// What the strip draws: a clip's readings as they are, or, past the limit,
// per stretch of equal time its lowest and highest value of each axis.
TEST(GForceEnvelope, FewReadingsAsTheyAreManyAsTheLowestAndHighestOfEachStretch)
{
    const std::vector<GSample> few = readings({{0, 0, 0, 1}, {0.5, 0.2, 0, 1}, {1, 0, 0, 1}});
    const std::vector<GSample> kept = gEnvelope(few, 4);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_DOUBLE_EQ(kept[1].x, 0.2);

    // Ten readings over 0..0.9 s into two stretches (0..0.45, 0.45..0.9).
    std::vector<GSample> many;
    for (int i = 0; i < 10; ++i) {
        GSample s;
        s.clipTime = i * 0.1;
        s.x = i == 3 ? 1.5 : i == 7 ? -2.0 : 0.0;
        s.z = 1.0;
        many.push_back(s);
    }
    const std::vector<GSample> drawn = gEnvelope(many, 4);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_DOUBLE_EQ(drawn[0].clipTime, 0.0);
    EXPECT_DOUBLE_EQ(drawn[1].x, 1.5);  // the highest of the first stretch
    EXPECT_DOUBLE_EQ(drawn[2].x, -2.0);  // the lowest of the second
    EXPECT_DOUBLE_EQ(drawn[2].clipTime, 0.45);
    EXPECT_DOUBLE_EQ(drawn[3].z, 1.0);

    // Packed into one instant: one stretch.
    std::vector<GSample> packed(1000, many[3]);
    packed[500].x = -1;
    const std::vector<GSample> one = gEnvelope(packed, 4);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_DOUBLE_EQ(one[0].x, -1.0);
    EXPECT_DOUBLE_EQ(one[1].x, 1.5);
}

class GForceStripTest : public test::PlayerWindowTest {
protected:
    // Two 3-second clips ending at 08:00:03 and 08:00:06; with `jump`, the
    // first holds G readings (twenty, over its first two seconds) with a
    // 0.75 g step in x at its 1.3rd second.
    void makeCard(bool jump)
    {
        const QTime ends[] = {QTime(8, 0, 3), QTime(8, 0, 6)};
        for (int i = 0; i < 2; ++i) {
            const QString path = addClip(test::clipFileName(i + 1), test::ClipShape{.seconds = 3, .fps = 10});
            if (i == 0 && jump) {
                QByteArray gsen;
                for (int r = 0; r < 20; ++r)
                    gsen += QByteArray(1, char(r >= 12 ? 12 : 0)) + QByteArray(1, 0) + QByteArray(1, 16);
                ASSERT_TRUE(test::addTelemetryInPlace(path, {{20, "gsen", gsen}}, test::Placement::InMovi));
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 1), ends[i]), QFileDevice::FileModificationTime));
            file.close();
            paths << path;
        }
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_T);
        timeline = window->findChild<TimelineController*>();
        ASSERT_TRUE(timeline && timeline->isOpen());
        strip = timeline->window()->gforceStrip();
        ASSERT_NE(strip, nullptr);
        TOLVIN_WAIT_TRUE(allRead(), 10000);
        pumpEvents(2);
    }
    bool allRead()
    {
        const auto& clips = timeline->window()->view()->clips();
        return clips.size() == 2 &&
               std::all_of(clips.begin(), clips.end(), [](const TimelineClip& c) { return c.known; }) &&
               !strip->isReading();
    }
    QStringList paths;
    TimelineController* timeline = nullptr;
    GForceStrip* strip = nullptr;
};

TEST_F(GForceStripTest, ShowsTheReadingsAndMarksTheJumpOnTheClock)
{
    makeCard(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->hasReadings(paths[0]));
    EXPECT_FALSE(strip->hasReadings(paths[1]));
    const std::vector<double> marks = strip->markClockTimes();
    const double start = double(QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0), QTimeZone::utc()).toSecsSinceEpoch());
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NEAR(marks[0], start + 1.3, 1e-9);
    // Under the ruler, as wide as it.
    EXPECT_EQ(strip->width(), timeline->window()->view()->width());
    EXPECT_GT(strip->y(), timeline->window()->view()->y());
}

// A jump's mark takes the pointer: its tool tip tells the jump's size, a
// click on it goes to that moment; beside it a click does nothing.
TEST_F(GForceStripTest, AClickOnAJumpMarkGoesThereAndItsTipTellsTheSize)
{
    makeCard(true);
    ASSERT_FALSE(HasFatalFailure());
    const double mark = strip->markClockTimes().at(0);
    const int x = int(std::lround(timeline->window()->view()->axis().x(mark)));
    const int y = strip->height() / 2;

    QHelpEvent help(QEvent::ToolTip, QPoint(x + 2, y), strip->mapToGlobal(QPoint(x + 2, y)));
    QApplication::sendEvent(strip, &help);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("0.75 g"))) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("2026-12-01 08:00:01"))) << QToolTip::text().toStdString();

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x + 40, y));
    pumpEvents(1);
    EXPECT_NE(player->FileName().toStdString(), paths[0].toStdString());  // beside the mark: nothing

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x - 2, y));
    pumpEvents(1);
    EXPECT_EQ(player->FileName().toStdString(), paths[0].toStdString());
    EXPECT_NEAR(player->CurrentPosition(), 1.0, 0.051);  // the second of the jump (1.3 s)
}

TEST_F(GForceStripTest, ACardWithoutReadingsShowsNoStrip)
{
    makeCard(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(strip->markClockTimes().empty());
}

}  // namespace
}  // namespace tolvin
