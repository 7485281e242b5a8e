// Volume and mute: the volume slider's left-button moves and the mute button,
// with the video control's Volume.
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"

namespace tolvin {
namespace {

class VolumeTest : public test::PlayerWindowTest {
protected:
    // A move over the volume slider standing at `value`, with `buttons` held.
    void drag(int value, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        view().Slider2->setValue(value);
        moveOver(view().Slider2, {10, 5}, buttons);
    }
    void clickMute()
    {
        // Whichever member shows takes the click.
        const ButtonGroup& speaker = view().BTN_SPEAKER;
        click(speaker[0]->isHidden() ? speaker[1] : speaker[0]);
    }
    // Member of the mute button that shows; -1 when not exactly one does.
    int speakerShown()
    {
        const ButtonGroup& speaker = view().BTN_SPEAKER;
        if (speaker[0]->isHidden() == speaker[1]->isHidden()) return -1;
        return speaker[0]->isHidden() ? 1 : 0;
    }
};

TEST_F(VolumeTest, StartsAtFullLoudnessWithTheThumbAtTheRight)
{
    EXPECT_EQ(player->Volume(), 0);
    EXPECT_FALSE(main().muted);
    EXPECT_EQ(view().Slider2->value(), 10000);
    EXPECT_EQ(view().Slider2->selLength(), 50);
    EXPECT_EQ(speakerShown(), 0);
    EXPECT_EQ(view().BTN_SPEAKER[0]->toolTip(), QStringLiteral("音量"));
    EXPECT_EQ(view().BTN_SPEAKER[1]->toolTip(), QStringLiteral("靜音"));
}

TEST_F(VolumeTest, TransitionTable)
{
    enum Action { Mute, Drag, Move };  // mute button; left-button move at a value; move with other buttons
    struct Step {
        Action action;
        int slider;  // value the slider stands at for the move
        Qt::MouseButtons buttons;
        qint16 volume;
        bool muted;
        int selection;
        const char* why;
    };
    const Step steps[] = {
        {Drag, 7000, Qt::LeftButton, -3000, false, 7000, "sound on, drag"},
        {Mute, 0, {}, -10000, true, 7000, "sound on, mute button"},
        {Mute, 0, {}, -3000, false, 7000, "muted, mute button: back to the loudness before"},
        {Drag, 100, Qt::LeftButton, -9900, false, 100, "sound on, drag"},
        {Drag, 0, Qt::LeftButton, -10000, true, 100, "sound on, drag to 0 mutes"},
        {Drag, 0, Qt::LeftButton, -10000, true, 100, "muted, drag at 0: nothing"},
        {Mute, 0, {}, -9900, false, 100, "muted, mute button: the last loudness before 0; the slider stays"},
        {Mute, 0, {}, -10000, true, 100, "mute button with the slider at 0 keeps 0"},
        {Mute, 0, {}, -10000, false, 100, "so un-muting stays silent"},
        {Mute, 0, {}, -10000, true, 100, "mute again"},
        {Drag, 4000, Qt::LeftButton, -6000, false, 4000, "muted, drag away from 0 switches on there"},
        {Move, 9000, Qt::NoButton, -6000, false, 4000, "move without a button: nothing"},
        {Move, 9000, Qt::RightButton, -6000, false, 4000, "right button: nothing"},
        {Move, 9000, Qt::LeftButton | Qt::RightButton, -6000, false, 4000, "two buttons: nothing"},
        {Drag, 9000, Qt::LeftButton, -1000, false, 9000, "the next left-button move applies the slider"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        if (s.action == Mute)
            clickMute();
        else
            drag(s.slider, s.buttons);
        EXPECT_EQ(player->Volume(), s.volume);
        EXPECT_EQ(main().muted, s.muted);
        EXPECT_EQ(speakerShown(), s.muted ? 1 : 0);
        EXPECT_EQ(view().Slider2->selLength(), s.selection);
    }
}

TEST_F(VolumeTest, MuteButtonRestoresTheLoudnessWhateverTheSliderShows)
{
    drag(6500);
    clickMute();
    view().Slider2->setValue(200);  // a keyboard step: no move, no loudness change
    EXPECT_EQ(player->Volume(), -10000);
    clickMute();
    EXPECT_EQ(player->Volume(), -3500);
    EXPECT_EQ(view().Slider2->value(), 200);
}

TEST_F(VolumeTest, WorksWithAClipPlaying)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    loadAndPlay(0);
    drag(2500);
    EXPECT_EQ(player->Volume(), -7500);
    clickMute();
    EXPECT_EQ(player->Volume(), -10000);
    // A new clip keeps the loudness.
    click(view().BTN_STOP);
    clickRow(0);
    EXPECT_EQ(player->Volume(), -10000);
    clickMute();
    EXPECT_EQ(player->Volume(), -7500);
}

}  // namespace
}  // namespace tolvin
