// The clip going away while it plays: deleted (a file manager, another
// program) or cut short (the card rewritten). The player keeps working: the
// clip plays on or ends early, and the next clip loads and plays.
#include "hardening_window.h"

#include "picture_button.h"
#include "selection_slider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

namespace tolvin::test {
namespace {

TEST_F(HardeningWindow, ClipDeletedWhilePlayingPlaysOnAndTheNextClipLoads)
{
    const QString first = addClip(clipFileName(1));
    addClip(clipFileName(2), 3.0);
    openWindow();
    scanAndLoad(0);
    play();
    reports(10);
    ASSERT_TRUE(QFile::remove(first));

    // What the player already holds open plays to its end.
    reports(20);
    ctx().view.btn_shot[0]->click();
    written();
    EXPECT_TRUE(playToEnd());
    EXPECT_EQ(positionReports, 59);
    EXPECT_EQ(ctx().view.SLIDER1->value(), 0);
    EXPECT_TRUE(ctx().view.List3->isEnabled());
    EXPECT_TRUE(env.messages.empty());
    EXPECT_EQ(filesUnder(shotFolder(env.homeDir())).size(), 1u);

    // Its row now loads nothing, and says so by a length of zero.
    load(0);
    EXPECT_EQ(player->Duration(), 0.0);
    EXPECT_EQ(ctx().view.Label1->text(), QStringLiteral("00:00/00:00"));
    ctx().view.BTN_PLAY->click();
    EXPECT_FALSE(nextReport());

    // The other clip loads and plays as usual.
    ctx().view.BTN_STOP->click();
    load(1);
    EXPECT_EQ(player->Duration(), 3.0);
    EXPECT_EQ(ctx().view.Label1->text(), QStringLiteral("00:00/00:03"));
    const int before = positionReports;
    play();
    EXPECT_TRUE(playToEnd());
    EXPECT_EQ(positionReports - before, 29);
}

TEST_F(HardeningWindow, ClipCutShortWhilePlayingEndsEarlyAndTheNextClipLoads)
{
    const QString first = addClip(clipFileName(1));
    addClip(clipFileName(2), 3.0);
    openWindow();
    scanAndLoad(0);
    play();
    reports(10);
    const qint64 size = QFileInfo(first).size();
    ASSERT_TRUE(QFile::resize(first, size / 3));

    // The frames still in the file (and those decoded ahead) play; then the
    // clip ends as if it were that short.
    EXPECT_TRUE(playToEnd());
    EXPECT_GE(positionReports, 10);
    EXPECT_LT(positionReports, 59);
    EXPECT_EQ(ctx().view.SLIDER1->value(), 0);
    EXPECT_TRUE(ctx().view.List3->isEnabled());

    // Reloaded, it has the length of what is left.
    ctx().view.BTN_STOP->click();
    load(0);
    EXPECT_GT(player->Duration(), 0.0);
    EXPECT_LT(player->Duration(), 6.0);
    play();
    EXPECT_TRUE(playToEnd());

    ctx().view.BTN_STOP->click();
    load(1);
    EXPECT_EQ(player->Duration(), 3.0);
    const int before = positionReports;
    play();
    EXPECT_TRUE(playToEnd());
    EXPECT_EQ(positionReports - before, 29);
}

}  // namespace
}  // namespace tolvin::test
