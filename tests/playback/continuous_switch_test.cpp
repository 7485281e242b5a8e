// The "連續播放" switch on the real main window: off by default, where nothing
// changes; the playlist's and the video's context menus and the key L turn it
// on and off, the menus show its state, and a new main window starts with the
// state last chosen (per user, in the test's own configuration folder).
#include "continuous_switch.h"
#include "events.h"
#include "player_window.h"
#include "shortcuts.h"
#include "user_settings.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

namespace tolvin {
namespace {

const QString kSwitch = QStringLiteral("連續播放");

class ContinuousSwitchTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 1, .fps = 10});
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 1, .fps = 10});
        scan();
        activateMain();
    }
    void activateMain()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A right click on the middle of `target`: the menu it opens, or null.
    static QMenu* openMenu(QWidget* target)
    {
        const QPoint at = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QAction* switchIn(QMenu* menu)
    {
        for (QAction* a : menu->actions())
            if (a->text() == kSwitch) return a;
        return nullptr;
    }
    // The playlist's and the video's menus hold the switch, checked exactly when `on`.
    void checkMenus(bool on)
    {
        for (QWidget* target : {view().List3->viewport(), static_cast<QWidget*>(player)}) {
            SCOPED_TRACE(target == player ? "the video's menu" : "the playlist's menu");
            QMenu* menu = openMenu(target);
            ASSERT_NE(menu, nullptr);
            QAction* item = switchIn(menu);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->isCheckable());
            EXPECT_TRUE(item->isEnabled());
            EXPECT_EQ(item->isChecked(), on);
            menu->close();
            pumpEvents(1);
        }
        activateMain();
    }
    // A click on the switch in the menu a right click on `target` opens.
    void clickInMenu(QWidget* target)
    {
        QMenu* menu = openMenu(target);
        ASSERT_NE(menu, nullptr);
        QAction* item = switchIn(menu);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        pumpEvents(1);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // the click closed the menu
        activateMain();
    }
    // The state the switch is in everywhere it shows: the window's, the
    // remembered value, and what a new main window starts with.
    void checkState(bool on)
    {
        EXPECT_EQ(ctx().continuousPlay, on);
        auto* sw = window->findChild<ContinuousPlaySwitch*>();
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->isOn(), on);
        const auto settings = openUserSettings(ctx().env);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->value(QStringLiteral("playback/continuousPlay")).toBool(), on);
        const std::unique_ptr<MainWindow> next = env.makeMainWindow();
        EXPECT_EQ(next->context().continuousPlay, on);
        auto* nextSwitch = next->findChild<ContinuousPlaySwitch*>();
        ASSERT_NE(nextSwitch, nullptr);
        EXPECT_EQ(nextSwitch->action()->isChecked(), on);
    }
    void key(QWidget* target, int key)
    {
        QTest::keyClick(target, Qt::Key(key));
        pumpEvents(1);
    }
};

TEST_F(ContinuousSwitchTest, OffByDefaultTheEndOfAClipIsAsBefore)
{
    EXPECT_FALSE(ctx().continuousPlay);
    checkMenus(false);
    EXPECT_FALSE(QFileInfo::exists(userSettingsPath(ctx().env)));  // nothing written without a change

    // The end of a clip with a row after it: the control rewinds the same clip.
    loadAndPlay(0);
    EXPECT_TRUE(player->NextFileName().isEmpty());
    int ended = 0;
    int advanced = 0;
    QObject::connect(player, &MoviePlayer::PlaybackEnded, [&ended] { ++ended; });
    QObject::connect(player, &MoviePlayer::ClipAdvanced, [&advanced] { ++advanced; });
    advance(1.5);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(advanced, 0);
    EXPECT_EQ(player->FileName(), QDir(clipFolder()).filePath(QStringLiteral("00000001.AVI")));
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(0));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:01"));
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_TRUE(player->NextFileName().isEmpty());
    EXPECT_FALSE(ctx().continuousPlay);
}

TEST_F(ContinuousSwitchTest, MenusAndTheKeyLTurnItOnAndOffAndTheChoiceIsRemembered)
{
    enum How { KeyL, PlaylistMenu, VideoMenu, KeyLInTheKeyHelp };
    struct Step {
        const char* what;
        How how;
        bool on;  // the state after it
    };
    const Step steps[] = {
        {"key L", KeyL, true},
        {"the playlist's menu", PlaylistMenu, false},
        {"the video's menu", VideoMenu, true},
        {"key L in the key help window: nothing", KeyLInTheKeyHelp, true},
        {"key L again", KeyL, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.how) {
        case KeyL:
            key(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_L);
            break;
        case PlaylistMenu:
            clickInMenu(view().List3->viewport());
            break;
        case VideoMenu:
            clickInMenu(player);
            break;
        case KeyLInTheKeyHelp: {
            key(window.get(), Qt::Key_F1);
            QWidget* help = window->findChild<KeyboardShortcuts*>()->helpWindow();
            ASSERT_NE(help, nullptr);
            help->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(help));
            key(help, Qt::Key_L);
            help->close();
            activateMain();
            break;
        }
        }
        checkState(s.on);
        checkMenus(s.on);
    }
}

}  // namespace
}  // namespace tolvin
