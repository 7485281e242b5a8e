// Zoom on the real video control: the wheel over the picture zooms about the
// pointer, a drag pans, load, stop and the screen switch return to 1x, and
// the frame itself (what snapshots and captures save) never changes.
#include "player_window.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace tolvin {
namespace {

class ZoomTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"));
        addClip(QStringLiteral("00000002.AVI"));
        scan();
        clickRow(0);
        settle();
    }
    void wheel(QPointF at, int notches)
    {
        QWheelEvent event(at, player->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(player, &event);
    }
};

TEST_F(ZoomTest, TheWheelZoomsAboutThePointerAndADragPans)
{
    const QRect picture = player->pictureRect();
    ASSERT_FALSE(picture.isEmpty());
    const QImage frame = player->CurrentImage();
    const QImage before = player->grab().toImage();

    wheel(QPointF(picture.center()), 3);
    EXPECT_NEAR(player->zoom().factor(), 1.953125, 1e-9);
    const QImage zoomed = player->grab().toImage();
    EXPECT_GT(test::imageDifference(before, zoomed), 5.0);
    EXPECT_EQ(player->CurrentImage(), frame);  // snapshots still save the whole frame

    const double left = player->zoom().visiblePart().left();
    QTest::mousePress(player, Qt::LeftButton, {}, picture.center());
    QTest::mouseMove(player, picture.center() - QPoint(40, 0));
    QTest::mouseRelease(player, Qt::LeftButton, {}, picture.center() - QPoint(40, 0));
    EXPECT_GT(player->zoom().visiblePart().left(), left);  // the frame moved left with the pointer

    wheel(QPointF(picture.center()), 40);
    EXPECT_EQ(player->zoom().factor(), 8.0);
    wheel(QPointF(picture.center()), -40);
    EXPECT_FALSE(player->zoom().isZoomed());
    EXPECT_LT(test::imageDifference(before, player->grab().toImage()), 1.0);
}

TEST_F(ZoomTest, LoadStopAndTheScreenSwitchReturnToOneTimes)
{
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"stop", [&] { player->Stop(); }},
        {"load", [&] { clickRow(1); }},
        {"screen switch",
         [&] {
             player->FullScreen(true);
             settle();
             player->FullScreen(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wheel(QPointF(player->pictureRect().center()), 2);
        ASSERT_TRUE(player->zoom().isZoomed());
        c.act();
        settle();
        EXPECT_FALSE(player->zoom().isZoomed());
    }
}

}  // namespace
}  // namespace tolvin
