// A folder or a clip handed in from outside the folder dialog: dropped on the
// real main window, or named on the command line (parsed by the code main()
// uses); and what the playlist's rows tell and take beyond a click.
#include "command_line.h"
#include "notices.h"
#include "path_opening.h"
#include "picture_button.h"
#include "player_window.h"
#include "playlist_extras.h"
#include "picture_tip.h"
#include "thumbnail_service.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHelpEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <future>

namespace tolvin {
namespace {

// ---- the command line ----

TEST(CommandLineTest, ParsesTheWaysToStart)
{
    // Relative paths in the cases below are expected to come back joined to this folder, e.g.
    // "MOVIE/00000001.AVI" becomes cwd + "/MOVIE/00000001.AVI", while absolute ones are kept as
    // given.
    const QString cwd = QDir::currentPath();
    // Each case's args start with the program name, so the real arguments begin at the second
    // element.
    struct Case {
        QStringList args;
        CommandLine::Action action;
        QString path;
    };
    // After "--", "-odd name" counts as a path, not an option; "-h" wins over a path; of several
    // paths the first is kept; "--thumbnail" needs a clip, an output file and an optional size
    // that must be a positive number, and it must come straight after the program name.
    const Case cases[] = {
        {{"tolvin"}, CommandLine::Action::Run, {}},
        {{"tolvin", "/media/card/MOVIE"}, CommandLine::Action::Run, "/media/card/MOVIE"},
        {{"tolvin", "MOVIE/00000001.AVI"}, CommandLine::Action::Run, cwd + "/MOVIE/00000001.AVI"},
        {{"tolvin", "--", "-odd name"}, CommandLine::Action::Run, cwd + "/-odd name"},
        {{"tolvin", "--help"}, CommandLine::Action::Help, {}},
        {{"tolvin", "-h", "/x"}, CommandLine::Action::Help, {}},
        {{"tolvin", "--version"}, CommandLine::Action::Version, {}},
        {{"tolvin", "-v"}, CommandLine::Action::Version, {}},
        {{"tolvin", "--bogus"}, CommandLine::Action::Error, {}},
        // A file manager's multi-selection (the desktop entry's %F): the first.
        {{"tolvin", "/a", "/b"}, CommandLine::Action::Run, "/a"},
        {{"tolvin", "/card/00000002.AVI", "/card/00000001.AVI", "/card/00000003.AVI"},
         CommandLine::Action::Run,
         "/card/00000002.AVI"},
        {{"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png"}, CommandLine::Action::Thumbnail, "/c/00000001.AVI"},
        {{"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png", "128"},
         CommandLine::Action::Thumbnail,
         "/c/00000001.AVI"},
        {{"tolvin", "--thumbnail", "/c/00000001.AVI"}, CommandLine::Action::Error, {}},
        {{"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png", "0"}, CommandLine::Action::Error, {}},
        {{"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png", "big"}, CommandLine::Action::Error, {}},
        {{"tolvin", "/c", "--thumbnail", "/c/00000001.AVI", "/t/out.png"}, CommandLine::Action::Error, {}},
    };
    // SCOPED_TRACE puts the joined arguments into any failure, so a failing row of the table can
    // be told from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine parsed = parseCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.path, c.path);
        // Help, Version and Error carry a text to print; Run and Thumbnail carry none.
        EXPECT_EQ(parsed.text.isEmpty(),
                  c.action == CommandLine::Action::Run || c.action == CommandLine::Action::Thumbnail);
    }
    // With no size given, a thumbnail is 256.
    EXPECT_EQ(parseCommandLine({"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png"}).size, 256);
    EXPECT_EQ(parseCommandLine({"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png", "128"}).out,
              QStringLiteral("/t/out.png"));
    EXPECT_EQ(parseCommandLine({"tolvin", "--thumbnail", "/c/00000001.AVI", "/t/out.png", "128"}).size, 128);
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains(QStringLiteral("用法：tolvin [資料夾 | 影片檔]")));
    EXPECT_TRUE(parseCommandLine({"tolvin", "--version"}).text.startsWith(QStringLiteral("TOLVIN ")));
}

// ---- the window ----

class OpeningTest : public test::PlayerWindowTest {
protected:
    // Two clips of 3 and 2 seconds, plus an empty notes.txt that later cases use as a file that is
    // not a recorder clip.
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 3});
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 2});
        // Opening for writing creates the file; it is closed when `other` goes out of scope at the
        // end of SetUp.
        QFile other(QDir(clipFolder()).filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    // clip(2) is the second row: dropping it selects row 1 and tags it File_00000002.
    QString clip(int n) const { return QDir(clipFolder()).filePath(test::clipFileName(n)); }

    // Drags `paths` onto the middle of the main window; true when the window
    // takes the drag (the pointer does not show no-drop).
    bool dragEnter(const QStringList& paths)
    {
        // The event holds only a pointer to the mime data, so it is kept in a member, and drop()
        // sends the same data that dragEnter() offered.
        m_data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        // Strings with "://" stay URLs, so the https case below reaches the window as a non-local
        // URL; the rest become local-file URLs.
        for (const QString& p : paths) urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
        m_data->setUrls(urls);
        // sendEvent delivers the event at once, so isAccepted() already holds the window's answer
        // when it is read.
        QDragEnterEvent enter(window->rect().center(), Qt::CopyAction | Qt::LinkAction, m_data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        return enter.isAccepted();
    }
    // Drops what dragEnter() carried; true when the drop was taken.
    bool drop()
    {
        // Same point and actions as the enter event; settle() lets any loading the drop starts
        // finish before the caller checks.
        QDropEvent dropped(QPointF(window->rect().center()), Qt::CopyAction | Qt::LinkAction, m_data.get(),
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        settle();
        return dropped.isAccepted();
    }
    // Column 2 of each playlist row holds the clip's file name, which is what the tests compare.
    QStringList rows() const
    {
        QStringList names;
        for (int r = 0; r < view().List3->topLevelItemCount(); ++r) names << view().List3->topLevelItem(r)->text(2);
        return names;
    }
    MainView& view() const { return window->context().view; }

    std::unique_ptr<QMimeData> m_data;
};

// A dropped folder is listed and remembered, but no clip is loaded.
TEST_F(OpeningTest, DroppingAFolderListsItsClips)
{
    ASSERT_TRUE(dragEnter({clipFolder()}));
    ASSERT_TRUE(drop());
    EXPECT_EQ(rows(), (QStringList{"00000001.AVI", "00000002.AVI"}));
    // The remembered folder uses the platform's native separators.
    EXPECT_EQ(shared().clip_folder, QDir::toNativeSeparators(clipFolder()));
    EXPECT_TRUE(player->FileName().isEmpty());  // listed, nothing loaded

    // A folder without recorder clips says so where the clip path shows.
    const QString empty = env.path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(dragEnter({empty}));
    ASSERT_TRUE(drop());
    EXPECT_EQ(view().List3->topLevelItemCount(), 0);
    EXPECT_EQ(view().name_play->toolTip(), noClipsIn(QDir::toNativeSeparators(empty), 0).detail);
}

// A dropped clip lists its whole folder, selects its own row and loads it stopped at 00:00 of its
// 2 seconds.
TEST_F(OpeningTest, DroppingAClipListsItsFolderAndLoadsIt)
{
    ASSERT_TRUE(dragEnter({clip(2)}));
    ASSERT_TRUE(drop());
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(player->FileName(), clip(2));
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(1));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    EXPECT_EQ(shared().clip_tag, QStringLiteral("File_00000002"));
    EXPECT_EQ(main().play_state, Stopped);
}

// Each refused drag is turned away at enter, so nothing is ever listed.
TEST_F(OpeningTest, DropsAreRefusedForOtherThingsAndWhileTheOpenButtonRests)
{
    const QStringList refused[] = {
        {QDir(clipFolder()).filePath(QStringLiteral("notes.txt"))},  // not a recorder clip
        {clip(1), clip(2)},  // more than one
        {QDir(clipFolder()).filePath(QStringLiteral("gone"))},  // not there
        {QStringLiteral("https://example.invalid/00000001.AVI")},  // not a local file
    };
    for (const QStringList& paths : refused) {
        SCOPED_TRACE(paths.join(' ').toStdString());
        EXPECT_FALSE(dragEnter(paths));
    }
    EXPECT_EQ(view().List3->topLevelItemCount(), 0);

    // While a clip plays the open button is greyed, and drops are refused.
    ASSERT_TRUE(openPath(ctx(), clip(1)));
    click(view().BTN_PLAY);
    ASSERT_EQ(main().play_state, Playing);
    EXPECT_FALSE(dragEnter({clip(2)}));
    EXPECT_FALSE(drop());
    EXPECT_EQ(player->FileName(), clip(1));
}

// openPathWhenShown defers the open to the event loop, so nothing is loaded until the wait and
// settle() let it run.
TEST_F(OpeningTest, TheCommandLinePathOpensOnceTheWindowRuns)
{
    const CommandLine command = parseCommandLine({"tolvin", clip(1)});
    openPathWhenShown(ctx(), command.path);
    EXPECT_TRUE(player->FileName().isEmpty());  // not before the event loop runs
    QTest::qWait(50);
    settle();
    EXPECT_EQ(player->FileName(), clip(1));
    EXPECT_EQ(rows().size(), 2);
}

// With i = 7 the name is "10007.txt"; all these names sort before "90000001.AVI", so kMaxClips of
// them fill the scan before the clip is reached.
TEST_F(OpeningTest, APathThatCannotBeOpenedIsSaidUnderThePicture)
{
    // A folder of more files than the scan looks at: its last clip is not listed.
    const QString many = env.path(QStringLiteral("many"));
    ASSERT_TRUE(QDir().mkpath(many));
    for (int i = 1; i <= kMaxClips; ++i) {  // names that sort before the clip's
        QFile f(QDir(many).filePath(QStringLiteral("1%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::copy(clip(1), QDir(many).filePath(QStringLiteral("90000001.AVI"))));
    struct Case {
        QString path;
        QString says;
    };
    // Each message is checked with startsWith, so detail may follow it.
    const Case cases[] = {
        {env.path(QStringLiteral("nosuch")), QStringLiteral("無法開啟 nosuch：找不到")},
        {QDir(clipFolder()).filePath(QStringLiteral("notes.txt")),
         QStringLiteral("無法開啟 notes.txt：不是行車紀錄影片檔")},
        {QDir(many).filePath(QStringLiteral("90000001.AVI")), QStringLiteral("播放清單沒有列出 90000001.AVI")},
    };
    // Every case leaves no clip loaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        openPathWhenShown(ctx(), c.path);
        QTest::qWait(50);
        settle();
        EXPECT_TRUE(view().name_play->text().startsWith(c.says)) << view().name_play->text().toStdString();
        EXPECT_TRUE(player->FileName().isEmpty());
    }
    // Dragged over the window: refused, and said.
    view().name_play->clear();
    EXPECT_FALSE(dragEnter({env.path(QStringLiteral("gone.AVI"))}));
    EXPECT_TRUE(view().name_play->text().startsWith(QStringLiteral("無法開啟 gone.AVI：找不到")))
        << view().name_play->text().toStdString();
    EXPECT_FALSE(dragEnter({clip(1), clip(2)}));
    EXPECT_TRUE(view().name_play->text().startsWith(QStringLiteral("一次只能開啟一個")))
        << view().name_play->text().toStdString();
}

// The empty folder's notice replaces what the label showed; listing a folder with clips clears it,
// or brings back the loaded clip's path if one is loaded.
TEST_F(OpeningTest, AFolderNoticeGoesWhenAnotherFolderIsListed)
{
    const QString empty = env.path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(openPath(ctx(), empty));
    ASSERT_EQ(view().name_play->text(), QStringLiteral("這個資料夾沒有行車紀錄影片檔"));
    ASSERT_TRUE(openPath(ctx(), clipFolder()));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(view().name_play->text(), QString());
    // With a clip loaded, its path comes back.
    ASSERT_TRUE(openPath(ctx(), clip(2)));
    const QString shownClip = view().name_play->text();
    EXPECT_TRUE(shownClip.endsWith(test::clipFileName(2)));
    ASSERT_TRUE(openPath(ctx(), empty));
    ASSERT_EQ(view().name_play->text(), QStringLiteral("這個資料夾沒有行車紀錄影片檔"));
    ASSERT_TRUE(openPath(ctx(), clipFolder()));
    EXPECT_EQ(view().name_play->text(), shownClip);
}

// ---- the playlist's rows ----

TEST(ClipRowToolTip, StartEndAndLength)
{
    // Start is end minus length, and seconds are shown without their fractions: 08:15:24.700 minus
    // 24 s shows 08:15:00. The second case crosses the new year, 00:00:30 minus 61.5 s shows
    // 23:59:28, and 61.5 s shows as 01:02. With length 0 there is no start line.
    const QDateTime end(QDate(2026, 12, 1), QTime(8, 15, 24, 700));
    EXPECT_EQ(clipRowToolTip(end, 24.0),
              QStringLiteral("開始：2026-12-01 08:15:00\n結束：2026-12-01 08:15:24\n長度：00:24"));
    EXPECT_EQ(clipRowToolTip(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 30)), 61.5),
              QStringLiteral("開始：2025-12-31 23:59:28\n結束：2026-01-01 00:00:30\n長度：01:02"));
    EXPECT_EQ(clipRowToolTip(end, 0), QStringLiteral("結束：2026-12-01 08:15:24\n無法讀取影片長度"));
}

TEST_F(OpeningTest, ARowTellsItsRecordingTimesAndADoubleClickPlaysIt)
{
    QFile file(clip(1));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The file's modification time is taken as the recording's end; with the clip's 3 seconds, the
    // start shows 08:15:00.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 1), QTime(8, 15, 3)), QFileDevice::FileModificationTime));
    file.close();
    scan();
    auto* extras = view().List3->findChild<PlaylistExtras*>();
    ASSERT_NE(extras, nullptr);
    // The length is read on a worker thread: until it is in, the tip says so.
    const QString told = QStringLiteral("開始：2026-12-01 08:15:00\n結束：2026-12-01 08:15:03\n長度：00:03");
    // The worker may already be done, so either the pending tip or the final one is accepted.
    const QString first = extras->rowToolTip(0);
    EXPECT_TRUE(first == clipRowPendingToolTip() || first == told) << first.toStdString();
    TOLVIN_WAIT_EQ(extras->rowToolTip(0), told, 10000);
    // Beside it, the clip's first picture (a 320x240 clip in a 192 px tip).
    TOLVIN_WAIT_EQ(extras->rowPicture(0).size(), QSize(192, 144), 10000);
    // There are only two rows, so row 5 has no tip.
    EXPECT_EQ(extras->rowToolTip(5), QString());
    EXPECT_TRUE(player->FileName().isEmpty());  // telling loads nothing

    QTreeWidget* list = view().List3;
    // As a desktop delivers a double-click: press, release, double-click, release.
    const QPoint row2 = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row2);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row2);
    settle();
    EXPECT_EQ(player->FileName(), clip(2));
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_FALSE(list->isEnabled());
}

// The hook blocks only the thumbnail service's thread until the promise is set; since sendEvent
// returns with the tip shown, the window thread never waited.
TEST_F(OpeningTest, ARowsTipNeverWaitsForTheCard)
{
    scan();
    auto* thumbnails = window->findChild<ThumbnailService*>();
    ASSERT_NE(thumbnails, nullptr);
    // A card that does not answer: the service's thread waits, not the window.
    std::promise<void> cardAnswers;
    std::shared_future<void> answered = cardAnswers.get_future().share();
    thumbnails->setOpenHook([answered](const QString&) { answered.wait(); });
    QTreeWidget* list = view().List3;
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    QHelpEvent help(QEvent::ToolTip, row.center(), list->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(list->viewport(), &help);
    auto* extras = list->findChild<PlaylistExtras*>();
    PictureTip* tip = extras->tip();
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), clipRowPendingToolTip());
    EXPECT_TRUE(tip->picture().isNull());
    // The card answers: the tip that shows fills in.
    cardAnswers.set_value();
    TOLVIN_WAIT_TRUE(tip->text().startsWith(QStringLiteral("開始：")), 10000);
    TOLVIN_WAIT_TRUE(!tip->picture().isNull(), 10000);
    EXPECT_TRUE(tip->isVisible());
    // Cleared so later opens in the service no longer wait on this future.
    thumbnails->setOpenHook({});
}

}  // namespace
}  // namespace tolvin
