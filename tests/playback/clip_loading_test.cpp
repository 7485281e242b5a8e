// Loading the clip of a playlist row, through clicks on the real playlist.
#include "clip_rules.h"
#include "eliding_label.h"
#include "events.h"
#include "folder_dialog.h"
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

namespace tolvin {
namespace {

using test::ClipShape;

class ClipLoadingTest : public test::PlayerWindowTest {};

// The local time 2024-01-01 00:00:30 as a file time.
QDateTime newYearJustAfterMidnight() { return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 30)); }

// ReadWrite opens the existing file without truncating it. An ASSERT failure here leaves only this
// helper, and the test goes on.
void setModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

TEST_F(ClipLoadingTest, HalfSecondLengthRoundsToEvenAndPreparesTheSliderAndStartTime)
{
    // A 75.5-second clip at 2 frames per second with no sound.
    const QString path = addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 75.5, .fps = 2, .audio = false});
    setModified(path, newYearJustAfterMidnight());
    scan();
    clickRow(0);

    ASSERT_DOUBLE_EQ(player->Duration(), 75.5);
    // 75.5 s is shown as 76 s, that is 01:16, and the slider's maximum and clip_seconds take the
    // same 76.
    EXPECT_EQ(shared().total_time_text, QStringLiteral("01:16"));
    EXPECT_EQ(label(), QStringLiteral("00:00/01:16"));
    EXPECT_EQ(view().SLIDER1->maximum(), 76);
    EXPECT_EQ(main().clip_seconds, 76);
    // 00:00:30 less 76 seconds crosses midnight and the year.
    EXPECT_EQ(shared().clip_start, QStringLiteral("2023-12-31 23:59:14"));
    EXPECT_EQ(view().name_play->text(), QDir::toNativeSeparators(path));
    EXPECT_EQ(main().current_index, 0);
    EXPECT_EQ(main().play_state, Stopped);
    EXPECT_TRUE(view().List3->isEnabled());
    // Slider width in pixels times units per pixel gives its length in layout units. slider_scale
    // is that length divided by 76 seconds, truncated.
    const double sliderUnits = view().SLIDER1->width() * unitsPerPixelX(view().SLIDER1);
    EXPECT_EQ(main().slider_scale, qint16(std::trunc(sliderUnits / 76)));
}

TEST_F(ClipLoadingTest, SixtyOneSecondsOnANineThousandUnitSliderGiveScale147)
{
    addClip(QStringLiteral("00000001.AVI"), ClipShape{.seconds = 61, .fps = 2, .audio = false});
    scan();
    const double upp = unitsPerPixelX(view().SLIDER1);
    // The slider can only be sized to a whole number of pixels. Unless 9000 units come out whole,
    // the expected scale would not follow.
    if (std::fmod(9000, upp) != 0)
        TOLVIN_SKIP_OR_FAIL("9000 layout units are no whole number of pixels at " << upp << " units per pixel");
    // Sized so its length is exactly 9000 units: 9000 / 61 = 147.5…, truncated to 147.
    view().SLIDER1->resize(int(9000 / upp), view().SLIDER1->height());
    clickRow(0);
    EXPECT_EQ(main().clip_seconds, 61);
    EXPECT_EQ(main().slider_scale, 147);
}

TEST_F(ClipLoadingTest, ClipWithoutLengthKeepsTheEarlierSliderScaleSpeedAndStart)
{
    const QString good = addClip(QStringLiteral("00000001.AVI"));
    setModified(good, newYearJustAfterMidnight());
    addEmptyFile(QStringLiteral("00000002.AVI"));
    scan();
    clickRow(0);
    const int maximum = view().SLIDER1->maximum();
    const qint16 scale = main().slider_scale;
    const QString start = shared().clip_start;
    // Set before the failed load so the next checks show that it survives one.
    main().speed_step = SpeedDouble;

    // Row 1 is the empty file, which has no length.
    clickRow(1);

    EXPECT_EQ(player->Duration(), 0);
    EXPECT_EQ(shared().total_time_text, QStringLiteral("00:00"));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:00"));
    EXPECT_EQ(main().clip_seconds, 0);
    EXPECT_EQ(view().SLIDER1->maximum(), maximum);
    EXPECT_EQ(main().slider_scale, scale);
    EXPECT_EQ(main().speed_step, SpeedDouble);
    EXPECT_EQ(shared().clip_start, start);
    EXPECT_EQ(main().current_index, 1);
    EXPECT_TRUE(view().List3->isEnabled());
    // Nothing to play: the play button changes nothing.
    click(view().BTN_PLAY);
    EXPECT_EQ(main().play_state, Stopped);
    EXPECT_TRUE(view().List3->isEnabled());
    // With nothing loaded to play, btn_open[0] stays in view.
    EXPECT_FALSE(view().btn_open[0]->isHidden());
}

TEST_F(ClipLoadingTest, ClipTagFollowsTheLoadedRow)
{
    addClip(QStringLiteral("00000001.AVI"));
    addClip(QStringLiteral("00000002.AVI"));
    addClip(QStringLiteral("00000003.avi"));
    scan();
    ASSERT_EQ(view().List3->topLevelItemCount(), 3);
    ASSERT_EQ(shared().clip_tag, QStringLiteral("File_00000003"));  // the scan's last row
    for (int row : {0, 1, 2, 0}) {
        clickRow(row);
        // Each load sets clip_tag from the loaded row's clip name, replacing the value the scan
        // left.
        EXPECT_EQ(shared().clip_tag, clipTag(shared().clip_files[row]));
        EXPECT_EQ(main().current_index, row);
    }
    EXPECT_EQ(shared().clip_tag, QStringLiteral("File_00000001"));
}

TEST_F(ClipLoadingTest, FolderTextEndingInASeparatorGivesOneSeparatorInTheName)
{
    const QString path = addClip(QStringLiteral("00000001.AVI"));
    // The trailing separator must not be doubled when joined with the clip name.
    scan(QDir::toNativeSeparators(clipFolder() + QLatin1Char('/')));
    clickRow(0);
    EXPECT_EQ(view().name_play->text(), QDir::toNativeSeparators(path));
}

// A clip that does not open says why in name_play, with the whole text as its
// tool tip; the next good load shows the path again.
TEST_F(ClipLoadingTest, ClipThatDoesNotOpenSaysWhyUntilTheNextGoodLoad)
{
    const QString good = addClip(QStringLiteral("00000001.AVI"));
    addEmptyFile(QStringLiteral("00000002.AVI"));
    const QString gone = addClip(QStringLiteral("00000003.AVI"));
    const QString damaged = addEmptyFile(QStringLiteral("00000004.AVI"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString folder = addClip(QStringLiteral("00000005.AVI"));
    scan();
    // Both files are changed after the scan, so their rows stay while one clip is gone and the
    // other is now a folder.
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));

    const struct {
        int row;
        const char* why;
    } cases[] = {
        {1, "檔案是空的"}, {2, "找不到指定的檔案或資料夾"}, {3, "檔案已損壞或不是影片"}, {4, "這是資料夾，不是影片檔"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The good row is loaded first in each case, so the error text must replace a path that
        // was showing.
        clickRow(0);
        ASSERT_EQ(view().name_play->text(), QDir::toNativeSeparators(good));
        EXPECT_EQ(view().name_play->toolTip(), QDir::toNativeSeparators(good));
        clickRow(c.row);
        const QString name = shared().clip_files[c.row];
        EXPECT_EQ(view().name_play->text(),
                  QStringLiteral("無法開啟 ") + name + QStringLiteral("：") + QString::fromUtf8(c.why));
        EXPECT_TRUE(view().name_play->toolTip().contains(QDir::toNativeSeparators(shared().clip_paths[c.row])));
        EXPECT_TRUE(view().name_play->toolTip().contains(QString::fromUtf8(c.why)));
        EXPECT_EQ(label(), QStringLiteral("00:00/00:00"));
    }
}

// A long clip path leaves out its middle on the label, never the file name.
TEST_F(ClipLoadingTest, LongClipPathKeepsTheFileNameInSight)
{
    addClip(QStringLiteral("00000001.AVI"));
    const QString deep = env.path(QStringLiteral("a-rather-long-folder-name-for-recordings/") +
                                  QString(60, QLatin1Char('x')) + QStringLiteral("/clips"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deep).path()));
    // A link to the clip folder gives the same clips under a long path without copying them.
    ASSERT_TRUE(QFile::link(clipFolder(), deep));
    scan(QDir::toNativeSeparators(deep));
    clickRow(0);
    const QString whole = QDir::toNativeSeparators(deep + QStringLiteral("/00000001.AVI"));
    auto* namePlay = qobject_cast<ElidingLabel*>(view().name_play);
    ASSERT_NE(namePlay, nullptr);
    EXPECT_EQ(namePlay->text(), whole);
    EXPECT_EQ(namePlay->toolTip(), whole);
    const QString shown = namePlay->shownText();
    // The shown text, measured in the label's font, fits the label's width.
    EXPECT_LT(namePlay->fontMetrics().horizontalAdvance(shown), namePlay->width() + 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("00000001.AVI"))) << shown.toStdString();
    // U+2026 is the ellipsis that stands in for the left-out middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(ClipLoadingTest, ClickClosesTheFolderDialogLeftUpAndLoadsTheRow)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    shared().folder_dialog_closed = false;  // as the open button leaves it while waiting
    QPointer<FolderDialog> dialog = loadFolderDialog(ctx());
    ASSERT_TRUE(dialog);
    ASSERT_EQ(shared().pending_dialog, FolderDialogId);
    view().List3->setEnabled(true);  // as the stop button or the end of a clip leaves it

    clickRow(0);
    pumpEvents(2);

    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_TRUE(shared().folder_dialog_closed);
    EXPECT_EQ(shared().pending_dialog, NoDialog);
    EXPECT_GT(player->Duration(), 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
}

TEST_F(ClipLoadingTest, ClickOnAnEmptyPlaylistOnlyClosesThePendingDialog)
{
    shared().folder_dialog_closed = false;
    QPointer<FolderDialog> dialog = loadFolderDialog(ctx());
    ASSERT_TRUE(dialog);
    view().List3->setEnabled(true);
    const QString before = label();

    // The click lands on the playlist's empty viewport, where there is no row to load.
    click(view().List3->viewport());
    pumpEvents(2);

    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_TRUE(shared().folder_dialog_closed);
    EXPECT_EQ(shared().pending_dialog, NoDialog);
    EXPECT_EQ(player->FileName(), QString());
    EXPECT_EQ(label(), before);
}

TEST_F(ClipLoadingTest, DisabledPlaylistTakesNoClick)
{
    addClip(QStringLiteral("00000001.AVI"));
    scan();
    // Disabled as during playback. A click on the row must not load its clip.
    view().List3->setEnabled(false);
    clickRow(0);
    EXPECT_EQ(player->FileName(), QString());
}

TEST_F(ClipLoadingTest, LoadKeepsTheSliderValueSetsRateOneAndEndsARunningCapture)
{
    addClip(QStringLiteral("00000001.AVI"));
    addClip(QStringLiteral("00000002.AVI"));
    scan();
    clickRow(0);
    player->setRate(2);
    // Slider and rate are changed on the first clip so the second load shows which of them it
    // resets.
    view().SLIDER1->setValue(2);
    clickRow(1);
    EXPECT_EQ(player->Rate(), 1);  // speed_step is back at X1
    EXPECT_EQ(view().SLIDER1->value(), 2);

    // A capture belongs to the clip it started on.
    main().capture_running = true;
    // The rate is not 1 again, so the check below shows the new load reset it.
    player->setRate(0.3);
    clickRow(0);
    EXPECT_FALSE(main().capture_running);
    EXPECT_EQ(player->Rate(), 1);
}

}  // namespace
}  // namespace tolvin
