/*
 * Runs ScanClips on real files in a temporary folder and checks the playlist rows and the shared
 * clip record it leaves. The fixture hands a three-column tree widget to the context as List3 and
 * creates files with chosen modification times. It lists them by name without regard to case, the
 * order passed to ScanClips. Each row holds a kind letter, the date text and the file name.
 * clip_files and clip_paths follow row order, clip_tag comes from the last clip, and clip_folder
 * is the folder text as given.
 */
#include "clip_scan.h"

#include "clip_rules.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "printers.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvin {
namespace {

// A playlist and a record to scan into, and a temporary folder of files.
class ClipScanTest : public ::testing::Test {
protected:
    // The context keeps only a plain pointer to the list; ctx is declared after list, so it is
    // destroyed first.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        list = std::make_unique<QTreeWidget>();
        list->setColumnCount(3);
        ctx.view.List3 = list.get();
    }

    // Scans receive the native form of the path, and expected paths are built from the same text.
    QString folder() const { return nativePath(dir.path()); }

    // Creates `name` in the folder, last modified at `modified` when given.
    void touch(const QString& name, const QDateTime& modified = {})
    {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (modified.isValid()) {
            ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }

    // The folder's files as the file list holds them.
    QStringList listing() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase); }

    // Gives an empty list for a missing row, so a short list fails a comparison instead of
    // dereferencing null.
    QStringList row(int r) const
    {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList{};
    }

    // Values no scan would write, so a test can tell whether a scan touched the record.
    void presetRecord()
    {
        ctx.state.shared.clip_files[0] = QStringLiteral("earlier.AVI");
        ctx.state.shared.clip_paths[0] = QStringLiteral("/earlier/earlier.AVI");
        ctx.state.shared.clip_tag = QStringLiteral("File_earlier");
        ctx.state.shared.clip_folder = QStringLiteral("/earlier");
    }
    void expectRecordAsPreset()
    {
        EXPECT_EQ(ctx.state.shared.clip_files[0], QStringLiteral("earlier.AVI"));
        EXPECT_EQ(ctx.state.shared.clip_paths[0], QStringLiteral("/earlier/earlier.AVI"));
        EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_earlier"));
        EXPECT_EQ(ctx.state.shared.clip_folder, QStringLiteral("/earlier"));
    }

    QTemporaryDir dir;
    std::unique_ptr<QTreeWidget> list;
    MainContext ctx;
};

// Non-clip names are skipped and the old row is cleared. Clips appear in listing order whatever
// their extension's case, each dated from its modification time.
TEST_F(ClipScanTest, PicksClipsAmongMixedNamesInNameOrder)
{
    const QDateTime t1(QDate(2012, 6, 25), QTime(14, 30, 10), Qt::LocalTime);
    const QDateTime t2(QDate(2013, 1, 1), QTime(0, 0, 5), Qt::LocalTime);
    for (const char* other : {"readme.txt", "12345678.Avi", "1234567.AVI", "123456789.AVI", "1234567X.AVI"})
        touch(QString::fromLatin1(other));
    touch(QStringLiteral("00000002.avi"), t2);
    touch(QStringLiteral("00000001.AVI"), t1);
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2000/01/01", "old.AVI"}));

    ScanClips(ctx, folder(), listing());

    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(row(0), (QStringList{"N", "2012/06/25", "00000001.AVI"}));
    EXPECT_EQ(row(1), (QStringList{"N", "2013/01/01", "00000002.avi"}));
    const SharedState& sh = ctx.state.shared;
    EXPECT_EQ(sh.clip_files[0], QStringLiteral("00000001.AVI"));
    EXPECT_EQ(sh.clip_files[1], QStringLiteral("00000002.avi"));
    EXPECT_EQ(sh.clip_paths[0], folder() + QDir::separator() + QStringLiteral("00000001.AVI"));
    EXPECT_EQ(sh.clip_paths[1], folder() + QDir::separator() + QStringLiteral("00000002.avi"));
    EXPECT_EQ(sh.clip_tag, QStringLiteral("File_00000002"));
    EXPECT_EQ(sh.clip_folder, folder());
    // A scan that adds rows leaves hideSelection true.
    EXPECT_TRUE(hideSelection(list.get()));
}

// A folder text ending in its separator, as a root's does, is joined to the file name without a
// second separator.
TEST_F(ClipScanTest, RootStyleFolderGetsNoDoubledSeparator)
{
    touch(QStringLiteral("00000001.AVI"));
    const QString root = folder() + QDir::separator();  // a folder text that ends with its separator, as a root does

    ScanClips(ctx, root, listing());

    EXPECT_EQ(ctx.state.shared.clip_paths[0], root + QStringLiteral("00000001.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_folder, root);
}

TEST_F(ClipScanTest, ReadOnlyClipIsKindERed)
{
    touch(QStringLiteral("00000001.AVI"));
    touch(QStringLiteral("00000002.AVI"));
    const QString locked = QDir(dir.path()).filePath(QStringLiteral("00000001.AVI"));
    // Only the owner's write bit counts, whoever runs the test (root can write anyway).
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                  QFileDevice::WriteGroup));

    ScanClips(ctx, folder(), listing());

    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The owner lacks write permission on the first clip, so its kind is "E" with only the first
    // cell red; the second stays "N" with no colour.
    EXPECT_EQ(row(0).at(0), QStringLiteral("E"));
    EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), QColor(255, 0, 0));
    EXPECT_EQ(list->topLevelItem(0)->foreground(1).style(), Qt::NoBrush);  // only the first cell is red
    EXPECT_EQ(row(1).at(0), QStringLiteral("N"));
    EXPECT_EQ(list->topLevelItem(1)->foreground(0).style(), Qt::NoBrush);
}

// Only 500 clips are kept: rows and record stop at 00000500, slot 500 keeps its value, and the tag
// is the 500th clip's.
TEST_F(ClipScanTest, SixHundredClipsGiveTheFirstFiveHundred)
{
    for (int n = 1; n <= 600; ++n)
        touch(QString::number(n).rightJustified(8, QLatin1Char('0')) + QStringLiteral(".AVI"));
    ctx.state.shared.clip_files[500] = QStringLiteral("untouched");

    ScanClips(ctx, folder(), listing());

    ASSERT_EQ(list->topLevelItemCount(), 500);
    EXPECT_EQ(row(499).at(2), QStringLiteral("00000500.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_files[499], QStringLiteral("00000500.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_files[500], QStringLiteral("untouched"));
    EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_00000500"));
}

TEST_F(ClipScanTest, OnlyTheFirstFiveHundredEntriesAreLookedAt)
{
    // Ten names starting "0." sort ahead of the clips and use ten of the 500 entries looked at.
    // Only 490 clips are reached, so the tag is File_00000490.
    for (int n = 0; n < 10; ++n) touch(QStringLiteral("0.%1.txt").arg(n));  // "0." sorts before "00"
    for (int n = 1; n <= 500; ++n)
        touch(QString::number(n).rightJustified(8, QLatin1Char('0')) + QStringLiteral(".AVI"));

    ScanClips(ctx, folder(), listing());

    EXPECT_EQ(list->topLevelItemCount(), 490);
    EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_00000490"));
}

// An empty folder and a folder of non-clips both clear the list but leave the record as it was.
TEST_F(ClipScanTest, EmptyFolderAndFolderOfNonClipsLeaveTheRecord)
{
    presetRecord();
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2000/01/01", "old.AVI"}));
    ScanClips(ctx, folder(), listing());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    expectRecordAsPreset();
    EXPECT_FALSE(hideSelection(list.get()));  // an empty listing stops before the switch

    for (const char* other : {"readme.txt", "12345678.Avi", "1234567.AVI", "123456789.AVI", "1234567X.AVI"})
        touch(QString::fromLatin1(other));
    ScanClips(ctx, folder(), listing());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    expectRecordAsPreset();
}

// With the settings dialog as the previous dialog, the scan adds no row and keeps the record.
TEST_F(ClipScanTest, SaveRootPickerModeAddsNothing)
{
    touch(QStringLiteral("00000001.AVI"));
    presetRecord();
    ctx.state.shared.previous_dialog = SettingsDialogId;

    ScanClips(ctx, folder(), listing());

    EXPECT_EQ(list->topLevelItemCount(), 0);
    expectRecordAsPreset();
}

// The listing is taken before the first file is removed, so that entry still gets an "N" row with
// the "00.00" date of an unreadable time.
TEST_F(ClipScanTest, FileGoneBeforeItIsReadKeepsItsRowWithoutDate)
{
    touch(QStringLiteral("00000001.AVI"));
    touch(QStringLiteral("00000002.AVI"), QDateTime(QDate(2012, 6, 25), QTime(8, 0), Qt::LocalTime));
    const QStringList entries = listing();
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(QStringLiteral("00000001.AVI"))));

    ScanClips(ctx, folder(), entries);

    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(row(0), (QStringList{"N", "00.00", "00000001.AVI"}));
    EXPECT_EQ(row(1), (QStringList{"N", "2012/06/25", "00000002.AVI"}));
}

// The zero-time timer fires only once the first scan lets events run. The nested scan of another
// folder takes over and the older scan stops, so list and record hold only 00000009.
TEST_F(ClipScanTest, NewerScanAbandonsTheOlderOne)
{
    touch(QStringLiteral("00000001.AVI"));
    touch(QStringLiteral("00000002.AVI"));
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QFile f(QDir(other.path()).filePath(QStringLiteral("00000009.AVI")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // Runs while the first scan lets events run after its first clip.
    bool newerRan = false;
    QTimer::singleShot(0, [&] {
        newerRan = true;
        ScanClips(ctx, nativePath(other.path()), {QStringLiteral("00000009.AVI")});
    });
    ScanClips(ctx, folder(), listing());

    ASSERT_TRUE(newerRan);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(row(0).at(2), QStringLiteral("00000009.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_files[0], QStringLiteral("00000009.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_00000009"));
    EXPECT_EQ(ctx.state.shared.clip_folder, nativePath(other.path()));
}

}  // namespace
}  // namespace tolvin
