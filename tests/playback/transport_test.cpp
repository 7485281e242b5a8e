// Play, pause, stop, the speed button and the screen switch, clicked on the
// real window with the real video control.
#include "events.h"
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

namespace tolvin {
namespace {

class TransportTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"));
        addClip(QStringLiteral("00000002.AVI"));
        scan();
    }
    bool openButtonGrey() { return view().btn_open[0]->isHidden() && !view().btn_open[1]->isHidden(); }
};

TEST_F(TransportTest, PlayStateFollowsTheButtons)
{
    struct Step {
        const char* button;
        qint16 playState;
        FfmpegMoviePlayer::State engine;
    };
    const Step steps[] = {
        {"BTN_PAUSE", Stopped, FfmpegMoviePlayer::State::Stopped},  // nothing loaded, nothing to pause
        {"BTN_PLAY", Stopped, FfmpegMoviePlayer::State::Stopped},  // nothing loaded
        {"load", Stopped, FfmpegMoviePlayer::State::Stopped},
        {"BTN_PAUSE", Stopped, FfmpegMoviePlayer::State::Stopped},
        {"BTN_PLAY", Playing, FfmpegMoviePlayer::State::Playing},
        {"BTN_PLAY", Playing, FfmpegMoviePlayer::State::Playing},  // again while playing
        {"BTN_PAUSE", Paused, FfmpegMoviePlayer::State::Paused},
        {"BTN_PAUSE", Playing, FfmpegMoviePlayer::State::Playing},
        {"BTN_PAUSE", Paused, FfmpegMoviePlayer::State::Paused},
        {"BTN_PLAY", Playing, FfmpegMoviePlayer::State::Playing},  // from paused
        {"BTN_STOP", Stopped, FfmpegMoviePlayer::State::Stopped},
        {"BTN_STOP", Stopped, FfmpegMoviePlayer::State::Stopped},
        {"BTN_PLAY", Playing, FfmpegMoviePlayer::State::Playing},
        {"BTN_PAUSE", Paused, FfmpegMoviePlayer::State::Paused},
        {"BTN_STOP", Stopped, FfmpegMoviePlayer::State::Stopped},  // from paused
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        if (QLatin1String(s.button) == QLatin1String("load"))
            clickRow(0);
        else
            click(window->findChild<QWidget*>(QString::fromLatin1(s.button)));
        EXPECT_EQ(main().play_state, s.playState);
        EXPECT_EQ(player->state(), s.engine);
    }
}

TEST_F(TransportTest, PlayLocksThePlaylistAndOpenButtonAndStopUnlocksBoth)
{
    clickRow(0);
    click(view().BTN_PLAY);
    EXPECT_FALSE(view().List3->isEnabled());
    EXPECT_TRUE(openButtonGrey());
    click(view().BTN_PAUSE);
    EXPECT_FALSE(view().List3->isEnabled());
    EXPECT_TRUE(openButtonGrey());

    // A click on the locked playlist loads nothing.
    const QString loaded = player->FileName();
    clickRow(1);
    EXPECT_EQ(player->FileName(), loaded);
    EXPECT_EQ(main().current_index, 0);

    click(view().BTN_PLAY);
    advance(1.2);
    ASSERT_GT(view().SLIDER1->value(), 0);
    ASSERT_NE(label(), QStringLiteral("00:00/00:03"));
    click(view().BTN_STOP);
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_FALSE(openButtonGrey());
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(view().SLIDER1->selLength(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));  // the rewound picture's time
    settle();
    EXPECT_EQ(player->CurrentPosition(), 0);
}

TEST_F(TransportTest, SpeedButtonCyclesOnlyWhilePlaying)
{
    clickRow(0);
    QWidget* speed = view().btn_speed_up;
    click(speed);  // stopped: nothing, the tool tip included
    EXPECT_EQ(main().speed_step, SpeedNormal);
    EXPECT_EQ(speed->toolTip(), QString());

    click(view().BTN_PLAY);
    struct Step {
        qint16 step;
        double rate;
        const char* tip;
    };
    const Step cycle[] = {
        {SpeedDouble, 2, "撥放速度 X2"},
        {SpeedHalf, 0.5, "撥放速度 X0.5"},
        {SpeedNormal, 1, "撥放速度 X1"},
        {SpeedDouble, 2, "撥放速度 X2"},
    };
    for (const Step& s : cycle) {
        click(speed);
        EXPECT_EQ(main().speed_step, s.step);
        EXPECT_EQ(player->Rate(), s.rate);
        EXPECT_EQ(speed->toolTip(), QString::fromUtf8(s.tip));
    }

    click(view().BTN_PAUSE);
    click(speed);  // paused: nothing
    EXPECT_EQ(main().speed_step, SpeedDouble);
    EXPECT_EQ(player->Rate(), 2);
}

TEST_F(TransportTest, MoveOverSpeedButtonReappliesTheStepsRateWhilePlayingOrPaused)
{
    clickRow(0);
    QWidget* speed = view().btn_speed_up;
    moveOver(speed, {5, 5});
    EXPECT_EQ(speed->toolTip(), QStringLiteral("撥放速度"));

    click(view().BTN_PLAY);
    click(speed);  // X2
    click(view().BTN_PAUSE);
    player->setRate(0.3);  // as a capture leaves it
    moveOver(speed, {5, 5});
    EXPECT_EQ(player->Rate(), 2);
    EXPECT_EQ(speed->toolTip(), QStringLiteral("撥放速度 X2"));

    click(view().BTN_STOP);
    moveOver(speed, {5, 5});
    EXPECT_EQ(player->Rate(), 2);
    EXPECT_EQ(speed->toolTip(), QStringLiteral("撥放速度"));
}

// A load sets the step back to X1 and the control's rate with it: the next
// play runs at the speed the step says.
TEST_F(TransportTest, LoadAfterDoubleSpeedPlaysAtTheSpeedTheStepSays)
{
    clickRow(0);
    click(view().BTN_PLAY);
    click(view().btn_speed_up);
    ASSERT_EQ(player->Rate(), 2);
    click(view().BTN_STOP);
    clickRow(0);
    EXPECT_EQ(main().speed_step, SpeedNormal);
    EXPECT_EQ(player->Rate(), 1);
    click(view().BTN_PLAY);
    EXPECT_EQ(player->Rate(), 1);
    moveOver(view().btn_speed_up, {5, 5});
    EXPECT_EQ(player->Rate(), 1);
    EXPECT_EQ(view().btn_speed_up->toolTip(), QStringLiteral("撥放速度 X1"));
}

// The keyboard focus rests only where the user put it: it starts on the play
// button, and a row clicked keeps it on the playlist through load, play and
// stop. Space, pressed wherever the focus is, never ends the player.
TEST_F(TransportTest, SpaceNeverQuitsAndTheFocusStaysWhereTheUserPutIt)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto space = [&] {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Space);
        EXPECT_EQ(env.quitCalls, 0) << focused->objectName().toStdString();
    };
    EXPECT_EQ(QApplication::focusWidget(), view().BTN_PLAY);
    space();

    clickRow(0);
    EXPECT_EQ(QApplication::focusWidget(), view().List3);
    space();
    click(view().BTN_PLAY);
    ASSERT_EQ(main().play_state, Playing);
    EXPECT_NE(QApplication::focusWidget(), view().endfrom);
    space();
    click(view().BTN_STOP);
    EXPECT_EQ(QApplication::focusWidget(), view().List3);
    space();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TransportTest, ScreenSwitchCyclesThroughFullScreenOnlyWithAClipPlayingOrPaused)
{
    QWidget* full = view().BTN_FULL;
    // Stopped: normal -> maximised -> normal.
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, MaximisedWindow);
    EXPECT_TRUE(window->isMaximized());
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, NormalWindow);
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(player->isFullScreenShown());

    // Playing: normal -> maximised -> video full screen -> normal.
    clickRow(0);
    click(view().BTN_PLAY);
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, MaximisedWindow);
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, VideoFullScreen);
    EXPECT_TRUE(player->isFullScreenShown());
    EXPECT_TRUE(window->isMaximized());
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, NormalWindow);
    EXPECT_FALSE(window->isMaximized());
    EXPECT_FALSE(player->isFullScreenShown());

    // Paused goes to full screen as well.
    click(view().BTN_PAUSE);
    click(full);
    pumpEvents(2);
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, VideoFullScreen);
    EXPECT_TRUE(player->isFullScreenShown());
    click(full);
    pumpEvents(2);
    EXPECT_EQ(main().screen_mode, NormalWindow);
    EXPECT_TRUE(env.messages.empty());
}

}  // namespace
}  // namespace tolvin
