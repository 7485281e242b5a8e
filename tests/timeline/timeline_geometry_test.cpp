// The timeline's geometry, as tables: where clips lie, clock time against
// pixels with long gaps folded, zoom about the pointer, panning, gaps, ticks
// and labels.
#include "timeline_geometry.h"

#include "clip_rules.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace tolvin {
namespace {

// Naive seconds of a wall-clock time.
qint64 at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

TEST(TimelineGeometry, AClipLiesWhereThePlaylistSaysItStarts)
{
    struct Case {
        QDateTime modified;
        double seconds;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 12, 1), QTime(8, 15, 24, 700)), 24.0},
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0, 30)), 61.5},  // across the new year
        {QDateTime(QDate(2026, 1, 1), QTime(0, 0, 30)), 60.5},  // a half goes to the even neighbour
        {QDateTime(QDate(2026, 3, 29), QTime(3, 0, 30)), 3600},
    };
    for (const Case& c : cases) {
        const ClipSpan span = clipSpan(c.modified, c.seconds);
        EXPECT_EQ(fromNaiveSeconds(span.start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  *clipStart(c.modified, c.seconds))
            << c.seconds;
        EXPECT_EQ(fromNaiveSeconds(span.end).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  c.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    const QDateTime t(QDate(2026, 12, 1), QTime(8, 0, 0));
    EXPECT_EQ(clipSpan(t, 0).start, clipSpan(t, 0).end);  // no length known
    EXPECT_EQ(clipSpan(QDateTime(), 60), ClipSpan{});
}

TEST(TimelineGeometry, GapsBetweenRecordings)
{
    struct Case {
        std::vector<ClipSpan> spans;
        qint64 min;
        std::vector<Gap> gaps;
    };
    const Case cases[] = {
        {{{0, 60}, {60, 120}, {120, 180}}, 2, {}},  // back to back
        {{{0, 60}, {61, 120}}, 2, {}},  // a second lost at the cut: no gap
        {{{0, 60}, {62, 120}}, 2, {{60, 62}}},
        {{{120, 180}, {0, 60}, {300, 360}}, 2, {{60, 120}, {180, 300}}},  // any order
        {{{0, 100}, {50, 120}, {200, 260}}, 2, {{120, 200}}},  // overlaps merge
        {{}, 2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(gapsBetween(c.spans, c.min), c.gaps);
}

TEST(TimelineGeometry, LongGapsAreFoldedShortOnesDrawnToScale)
{
    const TimeAxis axis = axisFor({{0, 600}, {700, 1300}, {1300 + 3600, 1300 + 3600 + 600}});
    ASSERT_EQ(axis.pieces.size(), 3u);
    EXPECT_FALSE(axis.pieces[0].folded);
    EXPECT_EQ(axis.pieces[0].end, 1300);  // the 100 s gap is drawn to scale
    EXPECT_TRUE(axis.pieces[1].folded);
    EXPECT_EQ(axis.pieces[1].start, 1300);
    EXPECT_EQ(axis.pieces[1].end, 4900);
    EXPECT_DOUBLE_EQ(axis.linearSeconds(), 1900);
}

TEST(TimelineGeometry, ClockTimeAgainstPixels)
{
    TimeAxis axis = axisFor({{1000, 1600}, {1600 + 7200, 1600 + 7200 + 300}});
    axis.secondsPerPixel = 2;
    axis.scroll = -10;
    struct Case {
        double t, x;
    };
    const Case cases[] = {
        {1000, 10},  // the axis' start, 10 px right of the view's edge
        {1300, 160},
        {1600, 310},  // the fold starts
        {1600 + 3600, 310 + kFoldWidth / 2},  // half-way through the fold
        {8800, 310 + kFoldWidth},  // the fold ends
        {8900, 310 + kFoldWidth + 50},
        {500, 10},  // clamped to the axis
        {99999, 310 + kFoldWidth + 150},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(axis.x(c.t), c.x) << c.t;
        if (c.t >= axis.start() && c.t <= axis.end()) {
            EXPECT_NEAR(axis.timeAt(c.x), c.t, 1e-6) << c.t;
        }
    }
    EXPECT_DOUBLE_EQ(axis.width(), 300 + kFoldWidth + 150);
    EXPECT_TRUE(axis.pieceAt(310 + 5)->folded);
    EXPECT_FALSE(axis.pieceAt(100)->folded);
    EXPECT_EQ(axis.pieceAt(-100), nullptr);
}

TEST(TimelineGeometry, ZoomKeepsTheTimeUnderThePointer)
{
    // Ten hours of recording in a view 1000 px wide.
    const TimeAxis whole = fittedToView(axisFor({{0, 36000}}), 1000);
    EXPECT_NEAR(whole.secondsPerPixel, 36000 / (1000 - 2 * kAxisMargin), 1e-9);
    EXPECT_NEAR(whole.x(0), kAxisMargin, 1e-9);
    struct Case {
        double x, factor;
    };
    for (const Case& c : {Case{500, 0.5}, Case{100, 0.25}, Case{700, 0.8}, Case{600, 0.01}}) {
        const double t = whole.timeAt(c.x);
        const TimeAxis zoomed = zoomedAbout(whole, c.x, c.factor, 1000);
        EXPECT_NEAR(zoomed.secondsPerPixel, std::max(whole.secondsPerPixel * c.factor, kFinestSecondsPerPixel), 1e-9);
        EXPECT_NEAR(zoomed.timeAt(c.x), t, zoomed.secondsPerPixel) << c.x << " x" << c.factor;
    }
    // Never finer than 50 pixels a second, never coarser than the whole card.
    TimeAxis a = whole;
    for (int i = 0; i < 50; ++i) a = zoomedAbout(a, 300, 0.5, 1000);
    EXPECT_DOUBLE_EQ(a.secondsPerPixel, kFinestSecondsPerPixel);
    for (int i = 0; i < 50; ++i) a = zoomedAbout(a, 300, 2, 1000);
    EXPECT_DOUBLE_EQ(a.secondsPerPixel, whole.secondsPerPixel);
    EXPECT_DOUBLE_EQ(a.scroll, whole.scroll);
}

TEST(TimelineGeometry, PanningStopsAtTheEnds)
{
    TimeAxis axis = axisFor({{0, 36000}});
    axis.secondsPerPixel = 10;  // 3600 px in a 1000 px view
    axis = clampedToView(axis, 1000);
    struct Case {
        double scrollBefore, dx, scrollAfter;
    };
    for (const Case& c :
         {Case{0, -500, 500}, Case{0, 500, -kAxisMargin}, Case{2500, -500, 2600 + kAxisMargin}, Case{1000, 0, 1000}}) {
        axis.scroll = c.scrollBefore;
        EXPECT_DOUBLE_EQ(pannedBy(axis, c.dx, 1000).scroll, c.scrollAfter) << c.scrollBefore << " " << c.dx;
    }
    // Narrower than the view: centred, whatever the pan.
    axis.secondsPerPixel = 100;
    EXPECT_DOUBLE_EQ(pannedBy(axis, 300, 1000).scroll, -(1000 - 360) / 2.0);
}

TEST(TimelineGeometry, TicksAndLabelsFollowTheScale)
{
    struct Case {
        double secondsPerPixel;
        qint64 step;
    };
    for (const Case& c : {Case{kFinestSecondsPerPixel, 2}, Case{0.05, 5}, Case{1, 120}, Case{2, 300}, Case{10, 900},
                          Case{60, 7200}, Case{200, 21600}, Case{1500, 172800}, Case{1e6, 604800}})
        EXPECT_EQ(tickStep(c.secondsPerPixel, 80), c.step) << c.secondsPerPixel;
    // At the finest scale the ticks are seconds apart and labelled with the seconds.
    EXPECT_EQ(tickLabel(at(2026, 12, 1, 9, 36, 29), tickStep(kFinestSecondsPerPixel, 90)), QStringLiteral("09:36:29"));

    EXPECT_EQ(ticksBetween(at(2026, 12, 1, 8, 14, 50), at(2026, 12, 1, 8, 17, 0), 60),
              (std::vector<qint64>{at(2026, 12, 1, 8, 15, 0), at(2026, 12, 1, 8, 16, 0), at(2026, 12, 1, 8, 17, 0)}));
    EXPECT_EQ(ticksBetween(at(2026, 12, 1, 22, 0, 0), at(2026, 12, 2, 2, 0, 0), 86400),
              (std::vector<qint64>{at(2026, 12, 2, 0, 0, 0)}));  // days start at midnight
    EXPECT_TRUE(ticksBetween(10, 5, 1).empty());

    struct Label {
        qint64 t, step;
        const char* text;
    };
    for (const Label& l :
         {Label{at(2026, 12, 1, 8, 15, 30), 30, "08:15:30"}, Label{at(2026, 12, 1, 8, 15, 0), 300, "08:15"},
          Label{at(2026, 12, 1, 0, 0, 0), 86400, "12/01"}})
        EXPECT_EQ(tickLabel(l.t, l.step), QString::fromLatin1(l.text));
    EXPECT_EQ(dayLabel(at(2026, 12, 1, 23, 59, 59)), QStringLiteral("2026-12-01"));
}

TEST(TimelineGeometry, TheFinestZoomDrawsASecondFiftyPixelsWide)
{
    // A 30 s clip, zoomed in as far as it goes in a 1000 px view.
    TimeAxis a = fittedToView(axisFor({{0, 30}}), 1000);
    EXPECT_NEAR(a.width(), 1000 - 2 * kAxisMargin, 1e-6);  // shown whole: it fills the view
    for (int i = 0; i < 50; ++i) a = zoomedAbout(a, 500, 0.5, 1000);
    EXPECT_LE(a.secondsPerPixel, 1.0 / 50);
    EXPECT_GE(a.x(11) - a.x(10), 50.0);
}

TEST(TimelineGeometry, LabelsStayWholeInsideTheirRoom)
{
    struct Case {
        double want, width, roomLeft, roomRight;
        std::optional<double> left;
    };
    const Case cases[] = {
        {100, 40, 0, 1000, 100},  // where it wants to be
        {980, 40, 0, 1000, 960},  // at the right edge: moved left
        {-20, 40, 0, 1000, 0},  // at the left edge: moved right
        {-70, 45, 3, 61, 3},  // a folded gap half out of view: in its visible part
        {10, 45, 3, 40, std::nullopt},  // room too narrow: not drawn
        {5, 37, 5, 42, 5},  // exactly as wide
        {5, 38, 5, 42, std::nullopt},
        {50, 10, 60, 40, std::nullopt},  // no room at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitLabel(c.want, c.width, c.roomLeft, c.roomRight), c.left)
            << c.want << " " << c.width << " in " << c.roomLeft << ".." << c.roomRight;
    }
}

TEST(TimelineGeometry, ANewFolderIsShownWhole)
{
    struct Case {
        bool showedWhole;
        size_t placedBefore, stillListed;
        bool whole;
    };
    const Case cases[] = {
        {true, 500, 500, true},  // it showed the whole card: again
        {false, 500, 500, false},  // the same folder listed again: zoom and place kept
        {false, 500, 3, false},  // some clips went: kept
        {false, 500, 0, true},  // another folder
        {false, 0, 0, true},  // nothing was placed yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(showWholeForNewClips(c.showedWhole, c.placedBefore, c.stillListed), c.whole)
            << c.showedWhole << " " << c.placedBefore << " " << c.stillListed;
}

TEST(TimelineGeometry, AMarkIsTakenWithinReach)
{
    struct Case {
        std::vector<double> marks;
        double x;
        int index;
    };
    const Case cases[] = {
        {{100, 300}, 100, 0},  {{100, 300}, 104, 0}, {{100, 300}, 296, 1},
        {{100, 300}, 106, -1}, {{100, 108}, 105, 1},  // the nearer one
        {{100, 104}, 102, 0},  // as near: the first
        {{}, 100, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(markNear(c.marks, c.x, 5), c.index) << c.x;
}

TEST(TimelineGeometry, GapLengthsInShortText)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0秒"}, Case{45, "45秒"}, Case{60, "1分"}, Case{725, "12分5秒"}, Case{3600, "1時"},
                          Case{12000, "3時20分"}, Case{86400, "1天"}, Case{2 * 86400 + 4 * 3600 + 59, "2天4時"}})
        EXPECT_EQ(gapText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

}  // namespace
}  // namespace tolvin
