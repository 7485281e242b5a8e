// A folder or a clip handed in from outside the folder dialog: dropped on the
// real main window, or named on the command line (parsed by the code main()
// uses); and what the playlist's rows tell and take beyond a click.
#include "command_line.h"
#include "notices.h"
#include "path_opening.h"
#include "picture_button.h"
#include "player_window.h"
#include "playlist_extras.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

namespace tolvin {
namespace {

// ---- the command line ----

TEST(CommandLineTest, ParsesTheWaysToStart) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList args;
        CommandLine::Action action;
        QString path;
    };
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
        {{"tolvin", "/card/00000002.AVI", "/card/00000001.AVI", "/card/00000003.AVI"}, CommandLine::Action::Run,
         "/card/00000002.AVI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine parsed = parseCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.path, c.path);
        EXPECT_EQ(parsed.text.isEmpty(), c.action == CommandLine::Action::Run);
    }
    EXPECT_TRUE(parseCommandLine({"tolvin", "--help"}).text.contains(QStringLiteral("用法：tolvin [資料夾 | 影片檔]")));
    EXPECT_TRUE(parseCommandLine({"tolvin", "--version"}).text.startsWith(QStringLiteral("TOLVIN ")));
}

// ---- the window ----

class OpeningTest : public test::PlayerWindowTest {
protected:
    void SetUp() override {
        PlayerWindowTest::SetUp();
        addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 3});
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 2});
        QFile other(QDir(clipFolder()).filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    QString clip(int n) const { return QDir(clipFolder()).filePath(test::clipFileName(n)); }

    // Drags `paths` onto the middle of the main window; true when the window
    // takes the drag (the pointer does not show no-drop).
    bool dragEnter(const QStringList& paths) {
        m_data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& p : paths) urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
        m_data->setUrls(urls);
        QDragEnterEvent enter(window->rect().center(), Qt::CopyAction | Qt::LinkAction, m_data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        return enter.isAccepted();
    }
    // Drops what dragEnter() carried; true when the drop was taken.
    bool drop() {
        QDropEvent dropped(QPointF(window->rect().center()), Qt::CopyAction | Qt::LinkAction, m_data.get(),
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        settle();
        return dropped.isAccepted();
    }
    QStringList rows() const {
        QStringList names;
        for (int r = 0; r < view().List3->topLevelItemCount(); ++r) names << view().List3->topLevelItem(r)->text(2);
        return names;
    }
    MainView& view() const { return window->context().view; }

    std::unique_ptr<QMimeData> m_data;
};

TEST_F(OpeningTest, DroppingAFolderListsItsClips) {
    ASSERT_TRUE(dragEnter({clipFolder()}));
    ASSERT_TRUE(drop());
    EXPECT_EQ(rows(), (QStringList{"00000001.AVI", "00000002.AVI"}));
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

TEST_F(OpeningTest, DroppingAClipListsItsFolderAndLoadsIt) {
    ASSERT_TRUE(dragEnter({clip(2)}));
    ASSERT_TRUE(drop());
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(player->FileName(), clip(2));
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(1));
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    EXPECT_EQ(shared().clip_tag, QStringLiteral("File_00000002"));
    EXPECT_EQ(main().play_state, Stopped);
}

TEST_F(OpeningTest, DropsAreRefusedForOtherThingsAndWhileTheOpenButtonRests) {
    const QStringList refused[] = {
        {QDir(clipFolder()).filePath(QStringLiteral("notes.txt"))},  // not a recorder clip
        {clip(1), clip(2)},                                          // more than one
        {QDir(clipFolder()).filePath(QStringLiteral("gone"))},       // not there
        {QStringLiteral("https://example.invalid/00000001.AVI")},    // not a local file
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

TEST_F(OpeningTest, TheCommandLinePathOpensOnceTheWindowRuns) {
    const CommandLine command = parseCommandLine({"tolvin", clip(1)});
    openPathWhenShown(ctx(), command.path);
    EXPECT_TRUE(player->FileName().isEmpty());  // not before the event loop runs
    QTest::qWait(50);
    settle();
    EXPECT_EQ(player->FileName(), clip(1));
    EXPECT_EQ(rows().size(), 2);
}

// ---- the playlist's rows ----

TEST(ClipRowToolTip, StartEndAndLength) {
    const QDateTime end(QDate(2026, 12, 1), QTime(8, 15, 24, 700));
    EXPECT_EQ(clipRowToolTip(end, 24.0), QStringLiteral("開始：2026-12-01 08:15:00\n結束：2026-12-01 08:15:24\n長度：00:24"));
    EXPECT_EQ(clipRowToolTip(QDateTime(QDate(2026, 1, 1), QTime(0, 0, 30)), 61.5),
              QStringLiteral("開始：2025-12-31 23:59:28\n結束：2026-01-01 00:00:30\n長度：01:02"));
    EXPECT_EQ(clipRowToolTip(end, 0), QStringLiteral("結束：2026-12-01 08:15:24\n無法讀取影片長度"));
}

TEST_F(OpeningTest, ARowTellsItsRecordingTimesAndADoubleClickPlaysIt) {
    QFile file(clip(1));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 1), QTime(8, 15, 3)), QFileDevice::FileModificationTime));
    file.close();
    scan();
    auto* extras = view().List3->findChild<PlaylistExtras*>();
    ASSERT_NE(extras, nullptr);
    EXPECT_EQ(extras->rowToolTip(0), QStringLiteral("開始：2026-12-01 08:15:00\n結束：2026-12-01 08:15:03\n長度：00:03"));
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

}  // namespace
}  // namespace tolvin
