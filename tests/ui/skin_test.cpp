/*
 * These tests drive the main window with synthetic mouse moves and clicks on its picture buttons.
 * They then check which member of each button group shows, which tooltips appear, and what the
 * test environment recorded as message boxes and quit calls. Each test gets a fresh, shown window
 * from TestEnvironment in SetUp. Play state and pending dialog are written straight into the
 * window's context before acting.
 */
#include "main_window.h"
#include "picture_button.h"
#include "test_environment.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

using test::TestEnvironment;

void moveOver(QWidget* w)
{
    // The move lands at local (5, 5) with no button held. sendEvent delivers it synchronously, so
    // the group states can be read right after the call.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Which member of btn_info, btn_setup, btn_save, btn_shot shows (0 lit, 1 plain).
std::array<int, 4> shown(const MainView& v)
{
    // A group counts as plain (1) when its member 0 is hidden, and lit (0) otherwise.
    auto member = [](const ButtonGroup& g) { return g[0]->isHidden() ? 1 : 0; };
    return {member(v.btn_info), member(v.btn_setup), member(v.btn_save), member(v.btn_shot)};
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = env.makeMainWindow();
        window->show();
    }
    MainContext& ctx() { return window->context(); }
    TestEnvironment env;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SkinTest, HoverLightsAGroupOnlyInItsPlayStates)
{
    struct Case {
        qint16 playState;
        const char* over;
        std::array<int, 4> after;  // info, setup, save, shot
    };
    // Stopped lights only info or setup, so hovering save or shot leaves all four plain. Save
    // lights only while Playing and shot while Paused: Playing over save gives {1, 1, 0, 1}.
    const Case cases[] = {
        {Stopped, "btn_info(1)", {0, 1, 1, 1}}, {Stopped, "btn_setup(1)", {1, 0, 1, 1}},
        {Stopped, "btn_save(1)", {1, 1, 1, 1}}, {Stopped, "btn_shot(1)", {1, 1, 1, 1}},
        {Playing, "btn_info(1)", {1, 1, 1, 1}}, {Playing, "btn_setup(1)", {1, 1, 1, 1}},
        {Playing, "btn_save(1)", {1, 1, 0, 1}}, {Paused, "btn_shot(1)", {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.over);
        // Every group is reset to plain first, so a case's result never carries over the previous
        // case's hover.
        for (ButtonGroup* g : {&ctx().view.btn_info, &ctx().view.btn_setup, &ctx().view.btn_save, &ctx().view.btn_shot})
            showMember(*g, 1);
        ctx().state.main.play_state = c.playState;
        moveOver(window->findChild<QWidget*>(QString::fromLatin1(c.over)));
        EXPECT_EQ(shown(ctx().view), c.after);
    }
}

TEST_F(SkinTest, BackgroundTurnsThreeGroupsPlainButNotSettings)
{
    moveOver(ctx().view.btn_setup[1]);
    // The background leaves setup lit, giving {1, 0, 1, 1}.
    moveOver(window.get());
    EXPECT_EQ(shown(ctx().view), (std::array<int, 4>{1, 0, 1, 1}));
    moveOver(ctx().view.btn_info[1]);
    EXPECT_EQ(shown(ctx().view), (std::array<int, 4>{0, 1, 1, 1}));
    // Straight onto the play button: the lit group stays lit.
    moveOver(ctx().view.BTN_PLAY);
    EXPECT_EQ(shown(ctx().view), (std::array<int, 4>{0, 1, 1, 1}));
    // After the play button, the background now turns info plain as well.
    moveOver(window.get());
    EXPECT_EQ(shown(ctx().view), (std::array<int, 4>{1, 1, 1, 1}));
}

TEST_F(SkinTest, TransportButtonsOfferTheirToolTipsAfterAMove)
{
    const MainView& v = ctx().view;
    const std::pair<PictureButton*, const char*> tips[] = {{v.BTN_PLAY, "撥放"},
                                                           {v.BTN_PAUSE, "暫停"},
                                                           {v.BTN_STOP, "停止"},
                                                           {v.BTN_position_1, "上一秒"},
                                                           {v.BTN_position_2, "下一秒"}};
    for (const auto& [button, tip] : tips) {
        // The tooltip is empty until the first move over the button sets it.
        EXPECT_TRUE(button->toolTip().isEmpty());
        moveOver(button);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip));
    }
}

TEST_F(SkinTest, AboutBoxOnlyWhileStoppedWithoutDialog)
{
    struct Case {
        qint16 playState;
        qint16 pending;
        bool shows;
    };
    const Case cases[] = {{Stopped, NoDialog, true},
                          {Playing, NoDialog, false},
                          {Paused, NoDialog, false},
                          {Stopped, SettingsDialogId, false},
                          {Stopped, FolderDialogId, false}};
    for (const Case& c : cases) {
        // Cleared so each case counts only the boxes its own click produced.
        env.messages.clear();
        ctx().state.main.play_state = c.playState;
        ctx().state.shared.pending_dialog = c.pending;
        ctx().view.btn_info[1]->click();
        // ASSERT ends the test before messages[0] is read when the count is wrong.
        ASSERT_EQ(env.messages.size(), c.shows ? 1u : 0u);
        if (c.shows) {
            EXPECT_EQ(env.messages[0].text, QStringLiteral("tolvin 撥放器 V1.0a"));
            EXPECT_EQ(env.messages[0].title, QStringLiteral("tolvin"));
            EXPECT_EQ(env.messages[0].icon, MessageIcon::Information);
        }
    }
}

TEST_F(SkinTest, ExitEndsTheProgramInAnyState)
{
    ctx().state.main.play_state = Playing;
    ctx().state.shared.pending_dialog = SettingsDialogId;
    // Even while Playing with a settings dialog pending, exit quits once without any message box.
    ctx().view.endfrom->click();
    EXPECT_EQ(env.quitCalls, 1);
    EXPECT_TRUE(env.messages.empty());
}

}  // namespace
}  // namespace tolvin
