// The position slider and time label following the video control's reports,
// and the end of a clip.
#include "events.h"
#include "picture_button.h"
#include "player_window.h"
#include "position.h"
#include "selection_slider.h"

#include <QLabel>
#include <QTreeWidget>

namespace tolvin {
namespace {

using test::ClipShape;

// Each test gets a fresh window, clip folder and manual clock from the base fixture.
class PositionTest : public test::PlayerWindowTest {};

TEST_F(PositionTest, ReportsAtPointFourAndPointSixSeconds)
{
    addClip(QStringLiteral("00000001.AVI"));  // 3 s at 10 frames a second
    scan();
    loadAndPlay(0);
    SelectionSlider* slider = view().SLIDER1;
    slider->setToolTip(QStringLiteral("before"));

    // At 0.4 s the report rounds to second 0, so the slider, label, selection and tool tip stay as
    // they were. At 0.6 s it rounds to 1, and all four update.
    advance(0.4);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 0.4);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
    EXPECT_EQ(slider->selLength(), 0);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("before"));

    advance(0.2);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 0.6);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:03"));
    EXPECT_EQ(slider->selLength(), 1);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("00:01/00:03"));
}

TEST_F(PositionTest, MinutesOfLongClips)
{
    addClip(QStringLiteral("00000001.AVI"),
            ClipShape{.seconds = 601, .fps = 1, .width = 160, .height = 120, .audio = false});
    scan();
    loadAndPlay(0);
    ASSERT_EQ(shared().total_time_text, QStringLiteral("10:01"));
    // On a 1 fps clip, 59 s gives 00:59 and 600 s gives 10:00, which checks that minutes carry
    // over.
    for (const auto& [at, text] : {std::pair{59.0, "00:59/10:01"}, std::pair{600.0, "10:00/10:01"}}) {
        // A direct seek, not a mouse click; settle() lets the decoder show the frame before the
        // checks.
        player->SetPosition(at);
        settle();
        EXPECT_EQ(view().SLIDER1->value(), int(at));
        EXPECT_EQ(label(), QString::fromLatin1(text));
    }
}

TEST_F(PositionTest, EndOfClipRewindsShowsTheFirstSecondAndUnlocksThePlaylistOnly)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    loadAndPlay(0);
    click(view().btn_speed_up);  // X2
    ASSERT_EQ(main().speed_step, SpeedDouble);
    int ended = 0;
    QObject::connect(player, &MoviePlayer::PlaybackEnded, [&ended] { ++ended; });

    // 1.6 s of clock at X2 covers 3.2 s of clip, past the 3 s end, so PlaybackEnded fires once.
    advance(1.6);  // 3.2 s of clip at X2
    ASSERT_EQ(ended, 1);

    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(view().SLIDER1->selLength(), 0);
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_EQ(main().speed_step, SpeedNormal);
    EXPECT_EQ(player->Rate(), 1);  // as the step says
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));  // the rewound picture's time
    // Left as they were: the play state, the grey open button.
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_TRUE(view().btn_open[0]->isHidden());
    EXPECT_FALSE(view().btn_open[1]->isHidden());
    // Once the rewound frame is presented, the position reads exactly 0.
    settle();
    EXPECT_EQ(player->CurrentPosition(), 0);

    // The playlist takes a click again; the play button plays from the start.
    clickRow(0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
    click(view().BTN_PLAY);
    // At X1, one second of clock should reach about 1.0 s of clip. The tolerance allows for the
    // 0.1 s frame spacing.
    advance(1.0);
    // Playing again after the end must not raise a second end.
    EXPECT_EQ(ended, 1);
    EXPECT_NEAR(player->CurrentPosition(), 1.0, 0.15);  // at X1
    EXPECT_EQ(player->Rate(), 1);
}

TEST_F(PositionTest, EndOfClipEndsARunningCapture)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    loadAndPlay(0);
    advance(2.9);  // every frame shown; the last one still has its time to run
    ASSERT_DOUBLE_EQ(player->CurrentPosition(), 2.9);
    main().capture_running = true;
    // At rate 0.3, one second of clock covers 0.3 s of clip: 2.9 + 0.3 = 3.2 s, past the end,
    // which must also restore rate 1.
    player->setRate(0.3);

    advance(1.0);

    EXPECT_FALSE(main().capture_running);
    EXPECT_EQ(player->Rate(), 1);
    EXPECT_EQ(view().SLIDER1->value(), 0);
}

TEST_F(PositionTest, ReportDuringACaptureMovesOnlyTheSliderAndAsksForTheCaptureStep)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    clickRow(0);
    main().capture_running = true;
    // The handler is called directly. With a capture running it moves the slider to 2, leaves the
    // label and selection alone, and returns true.
    EXPECT_TRUE(MoviePlayer1PositionChanged(ctx(), 2.0));
    EXPECT_EQ(view().SLIDER1->value(), 2);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
    EXPECT_EQ(view().SLIDER1->selLength(), 0);

    main().capture_running = false;
    // Without a capture it returns false and rewrites the label. 2.5 s shows as 00:02.
    EXPECT_FALSE(MoviePlayer1PositionChanged(ctx(), 2.5));
    EXPECT_EQ(label(), QStringLiteral("00:02/00:03"));
}

TEST_F(PositionTest, ReportsBeyondTheSliderStayWithinItsRange)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    clickRow(0);
    // Out-of-range reports clamp to the slider's range: 1e12 gives 3 (the maximum) and -5 gives 0.
    MoviePlayer1PositionChanged(ctx(), 1e12);
    EXPECT_EQ(view().SLIDER1->value(), 3);
    EXPECT_EQ(label(), QStringLiteral("00:03/00:03"));
    MoviePlayer1PositionChanged(ctx(), -5);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
}

}  // namespace
}  // namespace tolvin
