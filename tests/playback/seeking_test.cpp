// The position slider's hover time and click-to-seek, and the one-second steps.
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QLabel>

namespace tolvin {
namespace {

using test::ClipShape;

class SeekingTest : public test::PlayerWindowTest {
protected:
    // The slider's pixels for `units` layout units.
    double pixels(double units) { return units / unitsPerPixelX(view().SLIDER1); }
};

TEST_F(SeekingTest, HoverShowsTheSecondUnderTheMouseInEveryState)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 61, .fps = 2, .audio = false});
    scan();
    SelectionSlider* slider = view().SLIDER1;
    slider->resize(int(std::round(pixels(9000))), slider->height());
    clickRow(0);
    ASSERT_EQ(main().slider_scale, qint16(std::trunc(slider->width() * unitsPerPixelX(slider) / 61)));
    main().slider_scale = 147;  // 9000 units over 61 seconds, whatever the screen's density

    // Stopped too: a tool tip always names the second under the pointer.
    moveOver(slider, {pixels(3000), 5});
    EXPECT_EQ(main().hover_second, 20);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("00:20/01:01"));

    click(view().BTN_PLAY);
    struct Case {
        double x;  // layout units
        qint16 second;
        const char* tip;
    };
    const Case cases[] = {
        {1500, 10, "00:10/01:01"},
        {9000, 61, "01:01/01:01"},
        {12000, 61, "01:01/01:01"},  // dragged past the right end
        {-600, 0, "00:00/01:01"},  // dragged left of the slider: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        moveOver(slider, {pixels(c.x), 5}, c.x < 0 || c.x > 9000 ? Qt::LeftButton : Qt::NoButton);
        EXPECT_EQ(main().hover_second, c.second);
        EXPECT_EQ(slider->toolTip(), QString::fromUtf8(c.tip));
    }
    EXPECT_EQ(main().hover_text, QStringLiteral("00:00/01:01"));

    click(view().BTN_PAUSE);
    moveOver(slider, {pixels(3000), 5});
    EXPECT_EQ(main().hover_second, 20);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("00:20/01:01"));

    // No scale: the hover is skipped.
    main().slider_scale = 0;
    moveOver(slider, {pixels(4500), 5});
    EXPECT_EQ(main().hover_second, 20);
}

TEST_F(SeekingTest, ClickSeeksToTheSecondUnderThePointerInEveryState)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 14});
    scan();
    clickRow(0);
    SelectionSlider* slider = view().SLIDER1;
    const double perSecond = main().slider_scale;

    // Stopped, never hovered: seeks to the clicked second, shown in the label.
    player->SetPosition(5);
    settle();
    click(slider, {int(pixels(perSecond * 7.5)), slider->height() / 2});
    settle();
    EXPECT_EQ(slider->value(), 7);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 7);
    EXPECT_EQ(label(), QStringLiteral("00:07/00:14"));
    EXPECT_EQ(slider->toolTip(), QStringLiteral("00:07/00:14"));

    // Paused: the hover second, shown on the slider and in the label.
    click(view().BTN_PLAY);
    click(view().BTN_PAUSE);
    moveOver(slider, {pixels(perSecond * 7.5), 5});
    ASSERT_EQ(main().hover_second, 7);
    click(slider, {int(pixels(perSecond * 7.5)), slider->height() / 2});
    settle();
    EXPECT_EQ(slider->value(), 7);
    EXPECT_EQ(slider->selLength(), 7);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 7);
    EXPECT_EQ(label(), QStringLiteral("00:07/00:14"));

    // Stopped again: the clicked second, not the one hovered during the pause.
    moveOver(slider, {pixels(perSecond * 3.2), 5});
    click(view().BTN_STOP);
    click(slider, {int(pixels(perSecond * 11.5)), slider->height() / 2});
    settle();
    EXPECT_EQ(slider->value(), 11);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 11);
    EXPECT_EQ(label(), QStringLiteral("00:11/00:14"));
    EXPECT_EQ(slider->toolTip(), QStringLiteral("00:11/00:14"));

    // Playing: the next report rewrites the label.
    click(view().BTN_PLAY);
    moveOver(slider, {pixels(perSecond * 9.5), 5});
    click(slider, {int(pixels(perSecond * 9.5)), slider->height() / 2});
    settle();
    EXPECT_EQ(slider->value(), 9);
    EXPECT_EQ(label(), QStringLiteral("00:09/00:14"));
}

// In a window wide enough that the slider holds more than 32767 layout units
// per second of a short clip, slider_scale stays in 16 bits and hover and
// clicks keep working.
TEST_F(SeekingTest, WideWindowAndShortClipKeepTheScaleInRange)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 1, .audio = false});
    scan();
    window->handOffCheck();  // activated: resizes lay the window out
    clickRow(0);
    ASSERT_EQ(main().clip_seconds, 1);
    window->resize(3200, window->height());
    SelectionSlider* slider = view().SLIDER1;
    ASSERT_GT(slider->width() * unitsPerPixelX(slider), 32767);
    EXPECT_EQ(main().slider_scale, 32767);
    moveOver(slider, {slider->width() - 2.0, 5});
    EXPECT_EQ(main().hover_second, 1);
    click(slider, {slider->width() - 2, slider->height() / 2});
    settle();
    EXPECT_EQ(slider->value(), 1);
}

TEST_F(SeekingTest, OneSecondStepsWhilePaused)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 14});
    scan();
    loadAndPlay(0);
    click(view().BTN_PAUSE);
    struct Case {
        const char* button;
        double from;
        double to;
        int slider;
        const char* label;
    };
    const Case cases[] = {
        {"BTN_position_1", 0.8, 0.8, -1, nullptr},  // not past the first second: nothing
        {"BTN_position_1", 1.6, 0.6, 1, "00:01/00:14"},
        {"BTN_position_2", 10.5, 11.5, 12, "00:12/00:14"},  // 11.5 goes to the even 12
        {"BTN_position_1", 12.5, 11.5, 12, "00:12/00:14"},
        {"BTN_position_2", 0, 1, 1, "00:01/00:14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        player->SetPosition(c.from);
        settle();
        ASSERT_DOUBLE_EQ(player->CurrentPosition(), c.from);
        view().SLIDER1->setValue(5);
        view().Label1->setText(QStringLiteral("unchanged"));
        click(window->findChild<QWidget*>(QString::fromLatin1(c.button)));
        settle();
        EXPECT_NEAR(player->CurrentPosition(), c.to, 1e-9);
        EXPECT_EQ(view().SLIDER1->value(), c.slider < 0 ? 5 : c.slider);
        EXPECT_EQ(label(), c.label ? QString::fromLatin1(c.label) : QStringLiteral("unchanged"));
    }
}

TEST_F(SeekingTest, StepsDoNothingWhilePlayingOrStopped)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 14});
    scan();
    clickRow(0);
    player->SetPosition(5);
    settle();
    for (qint16 state : {Stopped, Playing}) {
        if (state == Playing) click(view().BTN_PLAY);
        for (QWidget* step :
             {static_cast<QWidget*>(view().BTN_position_1), static_cast<QWidget*>(view().BTN_position_2)}) {
            const double before = player->CurrentPosition();
            click(step);
            settle();
            EXPECT_EQ(player->CurrentPosition(), before);
        }
    }
}

TEST_F(SeekingTest, StepForwardInTheLastSecondShowsTheLastFrame)
{
    const QString clip = addClip(QStringLiteral("00000001.AVI"));  // 3 s, frames 0 to 29
    scan();
    loadAndPlay(0);
    click(view().BTN_PAUSE);
    player->SetPosition(2.5);
    settle();

    click(view().BTN_position_2);
    settle();

    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 2.9);
    EXPECT_EQ(view().SLIDER1->value(), 3);
    EXPECT_EQ(label(), QStringLiteral("00:03/00:03"));
    EXPECT_LT(test::imageDifference(player->CurrentImage(), test::extractFrame(clip, 29)), 3.0);
    EXPECT_EQ(main().play_state, Paused);
    // Playing on from there reaches the end as usual.
    click(view().BTN_PAUSE);
    advance(0.5);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_TRUE(env.messages.empty());
}

}  // namespace
}  // namespace tolvin
