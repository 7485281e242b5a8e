// The picture zoom's arithmetic: the frame point under the pointer stays
// there, the factor stays within 1x..8x, the shown part never leaves the
// frame, and a drag moves the frame with the pointer.
#include "engine/picture/picture_zoom.h"

#include <gtest/gtest.h>

namespace tolvin::engine {
namespace {

const QRectF kTarget(10, 20, 400, 300);  // where the picture is drawn

// The frame point (fractions) under screen point `p`.
QPointF frameAt(const PictureZoom& z, QPointF p)
{
    const QRectF part = z.visiblePart();
    return {part.left() + (p.x() - kTarget.left()) / kTarget.width() * part.width(),
            part.top() + (p.y() - kTarget.top()) / kTarget.height() * part.height()};
}

TEST(PictureZoom, ZoomsAboutThePointerWithinOneToEightTimes)
{
    struct Case {
        double notches;
        QPointF pointer;
        double factor;
        bool pointStays;  // false where clamping at the frame's edge moves it
    };
    const Case cases[] = {
        {1, {210, 170}, 1.25, true},     {4, {10, 20}, 1.25 * 1.25 * 1.25 * 1.25, true},  // about the top-left corner
        {3, {410, 320}, 1.953125, true},  // about the bottom-right corner
        {20, {100, 100}, 8.0, true},  // capped at 8x
        {-2, {300, 200}, 1.0, false},  // never below 1x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notches);
        PictureZoom z;
        const QPointF before = frameAt(z, c.pointer);
        z.zoom(c.notches, c.pointer, kTarget);
        EXPECT_NEAR(z.factor(), c.factor, 1e-9);
        EXPECT_NEAR(z.visiblePart().width(), 1.0 / c.factor, 1e-9);
        if (c.pointStays) {
            EXPECT_NEAR(frameAt(z, c.pointer).x(), before.x(), 1e-9);
            EXPECT_NEAR(frameAt(z, c.pointer).y(), before.y(), 1e-9);
        }
        EXPECT_TRUE(QRectF(0, 0, 1, 1).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(z.visiblePart()));
    }
}

TEST(PictureZoom, ADragMovesTheFrameWithThePointerAndStopsAtItsEdges)
{
    PictureZoom z;
    z.pan({50, 50}, kTarget);  // at 1x nothing moves
    EXPECT_EQ(z.visiblePart(), QRectF(0, 0, 1, 1));

    z.zoom(5, {210, 170}, kTarget);  // about the middle
    const QPointF grabbed = frameAt(z, {200, 150});
    z.pan({-40, 30}, kTarget);
    EXPECT_NEAR(frameAt(z, {160, 180}).x(), grabbed.x(), 1e-9);
    EXPECT_NEAR(frameAt(z, {160, 180}).y(), grabbed.y(), 1e-9);

    z.pan({1e6, -1e6}, kTarget);  // far past the edges: the left and bottom edges show
    EXPECT_DOUBLE_EQ(z.visiblePart().left(), 0.0);
    EXPECT_NEAR(z.visiblePart().bottom(), 1.0, 1e-12);

    z.reset();
    EXPECT_FALSE(z.isZoomed());
    EXPECT_EQ(z.visiblePart(), QRectF(0, 0, 1, 1));
}

}  // namespace
}  // namespace tolvin::engine
