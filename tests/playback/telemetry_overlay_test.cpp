// The GPS overlay on the real main window: off by default; the key G and the
// video's menu turn it on and off and the choice is remembered per user; it
// shows the fix at the shown frame (after seeks too) or says for a moment
// that the clip has none, then covers nothing; snapshots and the shown image
// stay the clean frame.
#include "events.h"
#include "overlay_switch.h"
#include "player_window.h"
#include "telemetry_fixtures.h"
#include "telemetry_overlay.h"
#include "user_settings.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTest>

namespace tolvin {
namespace {

class TelemetryOverlayTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        const QString withGps = addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 3, .fps = 10});
        ASSERT_TRUE(test::addTelemetryInPlace(withGps, test::telemetryInserts(test::FixtureLayout::Gps0),
                                              test::Placement::InMovi));
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 1, .fps = 10});
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    TelemetryOverlaySwitch* overlaySwitch() { return window->findChild<TelemetryOverlaySwitch*>(); }
    bool overlayShown()
    {
        TelemetryOverlay* overlay = overlaySwitch()->overlay();
        return overlay && overlay->isVisible();
    }
    QStringList shownLines() { return overlaySwitch()->overlay()->lines(); }
    // Whether the widget, drawn on a clear image, leaves any mark on it.
    static bool paintsSomething(QWidget* widget)
    {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) != 0) return true;
        }
        return false;
    }
    void pressG()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_G);
        pumpEvents(2);
    }
    bool remembered()
    {
        const auto settings = openUserSettings(ctx().env);
        return settings && settings->value(QStringLiteral("view/telemetryOverlay")).toBool();
    }
};

TEST_F(TelemetryOverlayTest, KeyAndMenuSwitchItTheFixFollowsTheFrameSnapshotsStayClean)
{
    clickRow(0);
    settle();
    ASSERT_NE(overlaySwitch(), nullptr);
    EXPECT_FALSE(overlaySwitch()->isOn());
    EXPECT_FALSE(overlayShown());
    const QImage cleanImage = player->CurrentImage();
    const QString cleanShot = env.path(QStringLiteral("clean.bmp"));
    ASSERT_TRUE(player->SaveFrame(cleanShot, 0));

    pressG();
    EXPECT_TRUE(overlaySwitch()->isOn());
    EXPECT_TRUE(remembered());
    QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 10000);  // once the clip's telemetry is read
    EXPECT_EQ(overlaySwitch()->overlay()->parentWidget(), player);
    EXPECT_EQ(overlaySwitch()->overlay()->geometry(), player->rect());
    // At 0 s the first fix (clip time 0.5): 25°02.5' N, 121°31.25' E, 30 km/h, heading 90°.
    EXPECT_EQ(shownLines(), (QStringList{QStringLiteral("30 km/h"), QStringLiteral("航向 90°（東）"),
                                         QStringLiteral("北緯 25.04167°　東經 121.52083°"),
                                         QStringLiteral("GPS 時間 2026-12-13 10:20:00 UTC")}));

    // A seek while paused: the fix of the second chunk's second record (clip time 2.0).
    player->SetPosition(2.05);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().value(0) == QStringLiteral("38 km/h"); },
                                10000));  // the overlay's next look
    EXPECT_EQ(shownLines().value(0), QStringLiteral("38 km/h"));
    EXPECT_EQ(shownLines().value(2), QStringLiteral("南緯 25.07083°　東經 121.53958°"));

    // The overlay is not part of the frame.
    player->SetPosition(0);
    settle();
    EXPECT_EQ(player->CurrentImage(), cleanImage);
    const QString overlayShot = env.path(QStringLiteral("overlay.bmp"));
    ASSERT_TRUE(player->SaveFrame(overlayShot, 0));
    QFile a(cleanShot), b(overlayShot);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // A clip without telemetry says so for a moment, then the box goes and
    // covers nothing. The test says when the moment is over.
    TelemetryOverlay* overlay = overlaySwitch()->overlay();
    EXPECT_EQ(overlay->noteMs(), 2000);
    overlay->setNoteMs(3600 * 1000);
    clickRow(1);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().size() == 1; }, 10000));
    EXPECT_EQ(shownLines(), QStringList{QStringLiteral("這個影片沒有 GPS 資料")});
    EXPECT_TRUE(paintsSomething(overlay));
    overlay->setNoteMs(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().isEmpty(); }, 10000));
    EXPECT_TRUE(overlayShown());
    EXPECT_FALSE(paintsSomething(overlay));
    overlay->showAt(player->ClipTelemetry(), 0.5);  // later looks at this clip
    EXPECT_TRUE(shownLines().isEmpty());
    EXPECT_FALSE(paintsSomething(overlay));
    overlay->setNoteMs(3600 * 1000);
    // A clip with GPS shows its fix; the clip without, loaded again, says so again.
    clickRow(0);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().size() == 4; }, 10000));
    clickRow(1);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().size() == 1; }, 10000));
    EXPECT_EQ(shownLines(), QStringList{QStringLiteral("這個影片沒有 GPS 資料")});
    overlay->setNoteMs(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().isEmpty(); }, 10000));

    // The video's menu turns it off; a new window starts as last chosen.
    const QPoint at = player->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, player->mapToGlobal(at));
    QApplication::sendEvent(player, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("顯示 GPS 資訊")) item = action;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    pumpEvents(2);
    EXPECT_FALSE(overlaySwitch()->isOn());
    EXPECT_FALSE(overlayShown());
    EXPECT_FALSE(remembered());
    overlay->setNoteMs(3600 * 1000);
    pressG();
    EXPECT_TRUE(remembered());
    // Switched on again: the clip without GPS says so again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLines().size() == 1; }, 10000));
    EXPECT_TRUE(overlayShown());
    const std::unique_ptr<MainWindow> next = env.makeMainWindow();
    EXPECT_TRUE(next->findChild<TelemetryOverlaySwitch*>()->isOn());
}

TEST(TelemetryOverlayLines, UnknownValuesAreLeftOut)
{
    telemetry::GpsFix fix;
    fix.latitude = -33.5;
    fix.longitude = -70.25;
    EXPECT_EQ(telemetryOverlayLines(&fix), QStringList{QStringLiteral("南緯 33.50000°　西經 70.25000°")});
    fix.heading = 337.6;
    fix.speedKmh = 0.4;
    fix.utcMs = 1797157230750;
    EXPECT_EQ(telemetryOverlayLines(&fix), (QStringList{QStringLiteral("0 km/h"), QStringLiteral("航向 338°（北）"),
                                                        QStringLiteral("南緯 33.50000°　西經 70.25000°"),
                                                        QStringLiteral("GPS 時間 2026-12-13 10:20:30 UTC")}));
}

}  // namespace
}  // namespace tolvin
