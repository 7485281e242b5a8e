// The keyboard on the real main window with the real video control: each key
// does what its button does, under the button's conditions, whichever control
// has the focus; the keys only the keyboard has (frame steps, 5 s jumps,
// volume, playlist rows, F1); and no key acts inside a dialog.
#include "capture.h"
#include "events.h"
#include "folder_dialog.h"
#include "key_help.h"
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"
#include "shortcuts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace tolvin {
namespace {

constexpr int kFps = 10;

class KeyboardTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        m_clip = addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 14, .fps = kFps});
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 3, .fps = kFps});
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A key press as the user makes it: to the control that has the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }
    void pauseAt(double seconds)
    {
        loadAndPlay(0);
        advance(seconds);
        click(view().BTN_PAUSE);
        ASSERT_EQ(main().play_state, Paused);
        settle();
    }
    QString shotFolder() const { return env.homeDir() + QStringLiteral("/TOLVIN/CAPTURE"); }

    QString m_clip;
};

TEST_F(KeyboardTest, SpacePlaysPausesAndResumesWhereverTheFocusIs)
{
    clickRow(0);
    settle();
    // The focus on the exit button: Space must not quit.
    view().endfrom->setFocus();
    key(Qt::Key_Space);
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_EQ(env.quitCalls, 0);
    view().List3->setFocus();
    key(Qt::Key_Space);
    EXPECT_EQ(main().play_state, Paused);
    key(Qt::Key_Space);
    EXPECT_EQ(main().play_state, Playing);
    click(view().BTN_STOP);
    key(Qt::Key_Space);
    EXPECT_EQ(main().play_state, Playing);
}

TEST_F(KeyboardTest, ArrowsStepASecondWhilePausedAndJumpFiveWhilePlaying)
{
    pauseAt(6.3);
    const double at = player->CurrentPosition();
    key(Qt::Key_Left);
    EXPECT_NEAR(player->CurrentPosition(), at - 1, 1e-6);
    EXPECT_EQ(view().SLIDER1->value(), 5);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_NEAR(player->CurrentPosition(), at + 1, 1e-6);
    EXPECT_EQ(label(), QStringLiteral("00:07/00:14"));

    click(view().BTN_PAUSE);  // playing again
    ASSERT_EQ(main().play_state, Playing);
    const double playing = player->CurrentPosition();
    key(Qt::Key_Right);
    EXPECT_NEAR(player->CurrentPosition(), playing + 5, 1e-6);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_NEAR(player->CurrentPosition(), playing - 5, 1e-6);
    key(Qt::Key_Left);
    EXPECT_EQ(player->CurrentPosition(), 0.0);  // kept within the clip
    advance(0.5);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(main().play_state, Playing);

    // Stopped, the arrows do nothing (as the step buttons).
    click(view().BTN_STOP);
    settle();
    key(Qt::Key_Right);
    EXPECT_EQ(player->CurrentPosition(), 0.0);
}

TEST_F(KeyboardTest, CommaAndPeriodStepExactlyOneFrameWhilePaused)
{
    pauseAt(2.05);
    const int shown = int(std::lround(player->CurrentPosition() * kFps));
    struct Step {
        int key;
        int frame;  // the frame number shown after it
    };
    const Step steps[] = {{Qt::Key_Period, shown + 1},
                          {Qt::Key_Period, shown + 2},
                          {Qt::Key_Comma, shown + 1},
                          {Qt::Key_Comma, shown},
                          {Qt::Key_Comma, shown - 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        key(s.key);
        EXPECT_NEAR(player->CurrentPosition(), double(s.frame) / kFps, 1e-6);
        const QImage reference = test::extractFrame(m_clip, s.frame);
        EXPECT_LT(test::imageDifference(player->CurrentImage().convertToFormat(QImage::Format_RGB32), reference), 3.0);
        EXPECT_EQ(view().SLIDER1->value(), int(std::lround(double(s.frame) / kFps)));
        EXPECT_EQ(label(), QStringLiteral("00:%1/00:14").arg(view().SLIDER1->value(), 2, 10, QLatin1Char('0')));
    }

    // Back at the first frame, a step back stays there; while playing, nothing.
    click(view().BTN_STOP);
    settle();
    click(view().BTN_PLAY);
    click(view().BTN_PAUSE);
    settle();
    key(Qt::Key_Comma);
    EXPECT_EQ(player->CurrentPosition(), 0.0);
    click(view().BTN_PAUSE);
    const double playing = player->CurrentPosition();
    key(Qt::Key_Period);
    EXPECT_EQ(player->CurrentPosition(), playing);
}

TEST_F(KeyboardTest, LettersAndArrowsPressTheirButtons)
{
    pauseAt(1.0);
    SelectionSlider* volume = view().Slider2;
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> happened;
    };
    const int step = volume->pageStep();
    const int before = volume->value();
    const Case cases[] = {
        {"volume down", Qt::Key_Down, Qt::NoModifier,
         [&] { return volume->value() == before - step && player->Volume() == before - step - 10000; }},
        {"volume up", Qt::Key_Up, Qt::NoModifier,
         [&] { return volume->value() == before && player->Volume() == before - 10000; }},
        {"mute", Qt::Key_M, Qt::NoModifier, [&] { return main().muted && view().BTN_SPEAKER[1]->isVisible(); }},
        {"sound on", Qt::Key_M, Qt::NoModifier, [&] { return !main().muted && view().BTN_SPEAKER[0]->isVisible(); }},
        {"snapshot", Qt::Key_S, Qt::NoModifier,
         [&] { return waitForSavedFrames(ctx(), 5000) && QDir(shotFolder()).entryList(QDir::Files).size() == 1; }},
        {"screen switch", Qt::Key_F, Qt::NoModifier, [&] { return main().screen_mode == MaximisedWindow; }},
        {"screen switch back", Qt::Key_F, Qt::NoModifier, [&] { return main().screen_mode == VideoFullScreen; }},
        {"speed, paused: nothing", Qt::Key_X, Qt::NoModifier, [&] { return main().speed_step == SpeedNormal; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key(c.key, c.modifiers);
        EXPECT_TRUE(c.happened());
    }
    // In full screen the keys still act, and F returns to the window.
    ASSERT_NE(player->fullScreenWindow(), nullptr);
    player->fullScreenWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(player->fullScreenWindow()));
    QTest::keyClick(player->fullScreenWindow(), Qt::Key_Space);
    EXPECT_EQ(main().play_state, Playing);
    key(Qt::Key_X);
    EXPECT_EQ(main().speed_step, SpeedDouble);
    QTest::keyClick(player->fullScreenWindow(), Qt::Key_F);
    EXPECT_EQ(main().screen_mode, NormalWindow);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // The capture button's own condition: only at X1.
    key(Qt::Key_C);
    EXPECT_FALSE(main().capture_running);
    key(Qt::Key_X);  // X0.5
    key(Qt::Key_X);  // X1
    EXPECT_EQ(main().speed_step, SpeedNormal);
    key(Qt::Key_C);
    EXPECT_TRUE(main().capture_running);
}

TEST_F(KeyboardTest, PageKeysChooseRowsWhileThePlaylistTakesClicks)
{
    view().BTN_PLAY->setFocus();
    key(Qt::Key_PageDown);
    EXPECT_EQ(player->FileName(), QDir(clipFolder()).filePath(QStringLiteral("00000001.AVI")));
    key(Qt::Key_PageDown);
    EXPECT_EQ(player->FileName(), QDir(clipFolder()).filePath(QStringLiteral("00000002.AVI")));
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(1));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
    key(Qt::Key_PageDown);  // the last row stays
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(1));
    key(Qt::Key_PageUp);
    EXPECT_EQ(player->FileName(), QDir(clipFolder()).filePath(QStringLiteral("00000001.AVI")));

    click(view().BTN_PLAY);  // the playlist is locked while playing
    key(Qt::Key_PageDown);
    EXPECT_EQ(player->FileName(), QDir(clipFolder()).filePath(QStringLiteral("00000001.AVI")));
}

TEST_F(KeyboardTest, CtrlOOpensTheFolderDialogWhereKeysDoNothing)
{
    clickRow(0);
    settle();
    bool sawDialog = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<FolderDialog*>(view().Form_open.data());
        sawDialog = dialog != nullptr;
        if (!dialog) return;
        dialog->activateWindow();
        (void)QTest::qWaitForWindowActive(dialog);
        // Inside the dialog the keys are the dialog's own: Space is not the
        // play key, F1 opens nothing. (The end-to-end road walks this dialog
        // by Tab, the arrows and Enter in a real X window.)
        QTest::keyClick(dialog, Qt::Key_Space);
        QTest::keyClick(dialog, Qt::Key_F1);
        EXPECT_EQ(main().play_state, Stopped);
        dialog->cancel();
    });
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(view().Form_open, nullptr);
    auto* shortcuts = window->findChild<KeyboardShortcuts*>();
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_EQ(shortcuts->helpWindow(), nullptr);

    // Playing, the open button is greyed: Ctrl+O does nothing.
    click(view().BTN_PLAY);
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(view().Form_open, nullptr);
}

TEST_F(KeyboardTest, F1ListsTheKeys)
{
    key(Qt::Key_F1);
    auto* shortcuts = window->findChild<KeyboardShortcuts*>();
    ASSERT_NE(shortcuts, nullptr);
    QWidget* help = shortcuts->helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("按鍵說明"));
    EXPECT_EQ(KeyHelpWindow::rows().size(), 23);
    key(Qt::Key_F1);  // again: the same window
    EXPECT_EQ(shortcuts->helpWindow(), help);
}

}  // namespace
}  // namespace tolvin
