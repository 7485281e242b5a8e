// The folder dialog against a main window made of plain widgets: its
// definition, its two modes, moving through folders, closing, the open
// button's wait and the playlist's close.
#include "folder_dialog.h"

#include "clip_scan.h"
#include "fake_player.h"
#include "paths.h"
#include "printers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tolvin {
namespace {

// Tests the folder dialog against a bare QWidget main window, holding a QTreeWidget playlist and a
// fake player, wired into a MainContext by hand. SetUp points HOME and XDG_CONFIG_HOME into a
// temporary tree, so the desktop and documents folders resolve to home/Desktop and home/Documents.
// It also builds work/ with mixed-case and hidden sub-folders. Tests call loadFolderDialog
// directly, drive the dialog through setFolder, key events and button clicks, and read the shared
// state and the playlist. OpenButtonTest adds the open button's wait, running the dialog steps
// inside it under a guard timer.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything below lives under tmp; if it could not be made, nothing else holds.
        ASSERT_TRUE(tmp.isValid());
        // Saved so TearDown can restore the process environment for the tests that follow.
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The desktop and documents folders come from the user's home.
        qputenv("HOME", path("home").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path("home/.config").toLocal8Bit());
        // work/A and work/b give mixed-case names for the case-ignoring sort; work/.hidden must
        // not be listed.
        for (const char* sub : {"home/Desktop", "home/Documents", "work/A", "work/b", "work/.hidden", "work/clips"})
            QDir(tmp.path()).mkpath(QString::fromLatin1(sub));

        // list and player are Qt children of main, so resetting main deletes them.
        main = std::make_unique<QWidget>();
        list = new QTreeWidget(main.get());
        list->setColumnCount(3);
        player = new test::FakePlayer(main.get());
        // The context holds only what the dialog uses here: main window, playlist, player and the
        // working folder it opens in.
        ctx.view.Main = main.get();
        ctx.view.List3 = list;
        ctx.view.MoviePlayer1 = player;
        ctx.env.workingDir = path("work");
    }
    void TearDown() override
    {
        flushDeletes();
        main.reset();  // the dialogs go with it
        qputenv("HOME", m_oldHome);
        // qgetenv gives an empty value when the variable is unset, so that case is unset again
        // rather than left set to empty.
        if (m_oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    QString path(const QString& relative) const { return QDir(tmp.path()).filePath(relative); }
    QString path(const char* relative) const { return path(QString::fromLatin1(relative)); }
    // Native form, as the dialog reports folders.
    QString shown(const char* relative) const { return nativePath(path(relative)); }

    void touch(const QString& relative)
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    FolderDialog* dialog() const { return qobject_cast<FolderDialog*>(ctx.view.Form_open.data()); }
    template <class T>
    T* control(const char* name) const
    {
        return dialog() ? dialog()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QListWidgetItem* dirEntry(const QString& folderPath) const
    {
        // Matches on the cleaned path in Qt::UserRole; null when the folder is not listed.
        auto* dir1 = control<QListWidget>("Dir1");
        for (int i = 0; i < dir1->count(); ++i)
            if (dir1->item(i)->data(Qt::UserRole).toString() == QDir::cleanPath(folderPath)) return dir1->item(i);
        return nullptr;
    }
    void pressEnterOn(QListWidgetItem* item)
    {
        auto* dir1 = control<QListWidget>("Dir1");
        dir1->setCurrentItem(item);
        // Enter on the current item opens that folder, the keyboard way to move.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dir1, &enter);
    }
    int rows() const { return list->topLevelItemCount(); }

    QTemporaryDir tmp;
    std::unique_ptr<QWidget> main;
    QTreeWidget* list = nullptr;
    test::FakePlayer* player = nullptr;
    MainContext ctx;

private:
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

TEST_F(FolderDialogTest, WindowFollowsItsDefinition)
{
    loadFolderDialog(ctx);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("Form_open"));
    const Qt::WindowFlags flags = dialog()->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    // CustomizeWindowHint with no title or frame buttons: the window has no title bar and no frame
    // way out.
    EXPECT_FALSE(flags & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(dialog()->minimumSize(), QSize(363, 279));
    EXPECT_EQ(dialog()->maximumSize(), QSize(363, 279));

    struct Expected {
        const char* name;
        QRect place;
        const char* text;
        bool enabled;
        bool visible;
    };
    // File1 exists but is hidden; the nethood button and the two blank buttons are disabled.
    const Expected controls[] = {
        {"Drive1", {112, 16, 241, 19}, nullptr, true, true},
        {"Dir1", {112, 48, 241, 165}, nullptr, true, true},
        {"File1", {0, 256, 113, 17}, nullptr, true, false},
        {"btn_desktop", {8, 24, 97, 41}, "桌面", true, true},
        {"btn_document", {8, 64, 97, 41}, "我的文件", true, true},
        {"btn_nethood", {8, 104, 97, 41}, "網路上的芳鄰", false, true},
        {"Command4", {8, 144, 97, 41}, "", false, true},
        {"Command2", {8, 184, 97, 41}, "", false, true},
        {"btn_load_cancel", {144, 224, 89, 33}, "確定", true, true},
        {"Command1", {240, 224, 89, 33}, "取消", true, true},
    };
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        auto* w = control<QWidget>(e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), e.place);
        EXPECT_EQ(w->isEnabled(), e.enabled);
        // isHidden reads each control's own flag, whether or not its parents are shown.
        EXPECT_EQ(!w->isHidden(), e.visible);
        if (e.text) {
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), QString::fromUtf8(e.text));
        }
    }
    for (const char* name : {"btn_load_cancel", "Command1"}) {
        const QFont font = control<QPushButton>(name)->font();
        EXPECT_EQ(font.families().value(0), QStringLiteral("新細明體"));
        EXPECT_EQ(font.pointSize(), 10);
        EXPECT_TRUE(font.bold());
    }

    // Keyboard order, and the drive list holds the focus first.
    const QStringList tabOrder{"Drive1",       "Dir1",     "btn_load_cancel", "File1",       "Command1",
                               "btn_document", "Command4", "btn_nethood",     "btn_desktop", "Command2"};
    QStringList seen;
    QWidget* w = control<QWidget>("Drive1");
    // Goes once round the whole focus chain from Drive1 and keeps the first visit of each named
    // control, so unnamed widgets in the chain do not upset the order.
    do {
        if (tabOrder.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
        w = w->nextInFocusChain();
    } while (w != control<QWidget>("Drive1"));
    EXPECT_EQ(seen, tabOrder);
    EXPECT_EQ(dialog()->focusWidget(), control<QWidget>("Drive1"));
}

TEST_F(FolderDialogTest, ClipPickerLoadDisablesPlaylistKeepingRows)
{
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2012/06/25", "00000001.AVI"}));
    loadFolderDialog(ctx);

    EXPECT_EQ(ctx.state.shared.previous_dialog, NoDialog);
    EXPECT_EQ(ctx.state.shared.pending_dialog, FolderDialogId);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(rows(), 1);  // showing the dialog does not scan
    EXPECT_EQ(dialog()->desktopPath(), shown("home/Desktop"));
    EXPECT_EQ(dialog()->documentsPath(), shown("home/Documents"));
    // No network folder here, so its path is empty and its button disabled.
    EXPECT_EQ(dialog()->nethoodPath(), QString());
    EXPECT_TRUE(control<QPushButton>("btn_desktop")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("btn_document")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("btn_nethood")->isEnabled());
}

TEST_F(FolderDialogTest, SaveRootPickerLoadKeepsPlaylistEnabled)
{
    ctx.state.shared.pending_dialog = SettingsDialogId;
    loadFolderDialog(ctx);
    // With the settings dialog pending, loading records it as previous and leaves the playlist
    // enabled.
    EXPECT_EQ(ctx.state.shared.previous_dialog, SettingsDialogId);
    EXPECT_EQ(ctx.state.shared.pending_dialog, FolderDialogId);
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(FolderDialogTest, MissingSpecialFolderDisablesItsButton)
{
    ASSERT_TRUE(QDir(path("home/Documents")).removeRecursively());
    loadFolderDialog(ctx);
    // A missing special folder gives an empty path and a disabled button; the others are
    // unaffected.
    EXPECT_EQ(dialog()->documentsPath(), QString());
    EXPECT_FALSE(control<QPushButton>("btn_document")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("btn_desktop")->isEnabled());
}

TEST_F(FolderDialogTest, StartsAtTheWorkingFolderInTheClassicList)
{
    loadFolderDialog(ctx);
    EXPECT_EQ(dialog()->folder(), shown("work"));
    // The drive is the cleaned root of the volume holding work.
    EXPECT_EQ(dialog()->drive(), QDir::cleanPath(QStorageInfo(path("work")).rootPath()));

    auto* dir1 = control<QListWidget>("Dir1");
    QStringList entries;
    for (int i = 0; i < dir1->count(); ++i) entries << dir1->item(i)->data(Qt::UserRole).toString();
    // The chain from the root down to the folder, then its visible sub-folders ignoring case.
    QStringList chain;
    // Climbs from work to the filesystem root, prepending each folder, so the chain runs root
    // first.
    for (QDir d(path("work"));; d.cdUp()) {
        chain.prepend(QDir::cleanPath(d.absolutePath()));
        if (d.isRoot()) break;
    }
    // After the chain come the sub-folders sorted ignoring case (A, b, clips); .hidden is left
    // out.
    EXPECT_EQ(entries, (chain + QStringList{path("work/A"), path("work/b"), path("work/clips")}));
    EXPECT_EQ(dir1->currentItem()->data(Qt::UserRole).toString(), QDir::cleanPath(path("work")));
    // The first entry's label is the root in native form, with any indent trimmed.
    EXPECT_EQ(dir1->item(0)->text().trimmed(), nativePath(chain.first()));
}

TEST_F(FolderDialogTest, OpeningFoldersEmptiesAndRefillsThePlaylist)
{
    // Two clips whose extensions differ in case, one non-clip file and a hidden clip.
    touch("work/clips/00000002.avi");
    touch("work/clips/00000001.AVI");
    touch("work/clips/Readme.txt");
    touch("work/clips/.hidden.AVI");
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2012/06/25", "old.AVI"}));
    loadFolderDialog(ctx);

    pressEnterOn(dirEntry(path("work/clips")));
    EXPECT_EQ(dialog()->folder(), shown("work/clips"));
    // Both clips are listed whatever the case of the extension; the hidden clip and Readme.txt are
    // not.
    ASSERT_EQ(rows(), 2);
    // Sorted by name: 00000001 comes first though it was touched second.
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("00000001.AVI"));
    EXPECT_EQ(ctx.state.shared.clip_folder, shown("work/clips"));
    auto* file1 = control<QListWidget>("File1");
    QStringList files;
    for (int i = 0; i < file1->count(); ++i) files << file1->item(i)->text();
    // File1 lists every visible file, sorted, clip or not.
    EXPECT_EQ(files, (QStringList{"00000001.AVI", "00000002.avi", "Readme.txt"}));

    // Back up the chain by double-click: a folder without clips empties the list.
    emit control<QListWidget>("Dir1")->itemDoubleClicked(dirEntry(path("work")));
    EXPECT_EQ(dialog()->folder(), shown("work"));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_00000002"));  // the record stays
}

TEST_F(FolderDialogTest, FolderThatCannotBeReadGivesEmptyLists)
{
    loadFolderDialog(ctx);
    // A folder that does not exist is still taken as current.
    dialog()->setFolder(path("work/gone/deeper"));
    EXPECT_EQ(dialog()->folder(), shown("work/gone/deeper"));
    EXPECT_EQ(control<QListWidget>("File1")->count(), 0);
    EXPECT_EQ(control<QListWidget>("Dir1")->currentItem()->data(Qt::UserRole).toString(),
              QDir::cleanPath(path("work/gone/deeper")));
    EXPECT_EQ(rows(), 0);
}

TEST_F(FolderDialogTest, ConfirmEnablesThePlaylistAndDiscardsTheDialog)
{
    touch("work/clips/00000001.AVI");
    loadFolderDialog(ctx);
    dialog()->setFolder(path("work/clips"));
    // Guarded pointer so the deferred deletion can be seen after flushDeletes.
    QPointer<QWidget> window = ctx.view.Form_open;

    control<QPushButton>("btn_load_cancel")->click();

    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(ctx.state.shared.pending_dialog, NoDialog);
    EXPECT_EQ(ctx.state.shared.previous_dialog, NoDialog);
    EXPECT_TRUE(ctx.state.shared.folder_dialog_closed);
    EXPECT_EQ(ctx.view.Form_open, nullptr);
    flushDeletes();
    EXPECT_EQ(window, nullptr);
}

TEST_F(FolderDialogTest, CancelAndWindowManagerCloseLeaveThePlaylistDisabled)
{
    // Both ways out, the "取消" button and a close through the window manager, must give the same
    // result.
    for (const bool byWindowManager : {false, true}) {
        SCOPED_TRACE(byWindowManager);
        // Reset so each pass checks that its own close sets the flag.
        ctx.state.shared.folder_dialog_closed = false;
        loadFolderDialog(ctx);
        if (byWindowManager)
            dialog()->close();
        else
            control<QPushButton>("Command1")->click();
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(ctx.state.shared.pending_dialog, NoDialog);
        EXPECT_TRUE(ctx.state.shared.folder_dialog_closed);
        EXPECT_EQ(ctx.view.Form_open, nullptr);
        // Deletes this pass's dialog before the next load.
        flushDeletes();
    }
}

TEST_F(FolderDialogTest, SaveRootPickerFollowsEveryFolderAndCancelPutsTheFirstBack)
{
    touch("work/clips/00000001.AVI");
    QLabel label;
    // setupLabel1 points at a local label so its text can be checked.
    ctx.view.setupLabel1 = &label;
    ctx.state.shared.pending_dialog = SettingsDialogId;
    ctx.state.shared.save_root = QStringLiteral("before");
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2012/06/25", "old.AVI"}));
    loadFolderDialog(ctx);

    for (const char* folder : {"work/A", "work", "work/clips"}) {
        SCOPED_TRACE(folder);
        dialog()->setFolder(path(folder));
        EXPECT_EQ(ctx.state.shared.save_root, shown(folder));
        EXPECT_EQ(label.text(), shown(folder));
        EXPECT_EQ(rows(), 0);  // emptied, and the scan adds nothing
    }
    // "取消" gives back the root from when the picker opened and leaves the settings dialog pending.
    control<QPushButton>("Command1")->click();
    EXPECT_EQ(ctx.state.shared.save_root, QStringLiteral("before"));
    EXPECT_EQ(label.text(), QStringLiteral("before"));
    EXPECT_EQ(ctx.state.shared.pending_dialog, SettingsDialogId);
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(FolderDialogTest, QuickButtonGoesToItsFolderOnItsVolume)
{
    touch("home/Desktop/00000007.AVI");
    loadFolderDialog(ctx);

    control<QPushButton>("btn_desktop")->click();

    EXPECT_EQ(dialog()->folder(), shown("home/Desktop"));
    // The drive follows the quick button's folder to its own volume.
    EXPECT_EQ(dialog()->drive(), QDir::cleanPath(QStorageInfo(path("home/Desktop")).rootPath()));
    ASSERT_EQ(rows(), 1);
    // clip_tag is "File_" plus the clip's base name: 00000007.AVI gives File_00000007.
    EXPECT_EQ(ctx.state.shared.clip_tag, QStringLiteral("File_00000007"));
}

TEST_F(FolderDialogTest, DriveListStartsWithTheRootAndIgnoresUnknownVolumes)
{
    // driveVolumes puts the filesystem root first.
    const QList<Volume> volumes = driveVolumes();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.first().root, QDir::cleanPath(QStorageInfo::root().rootPath()));
    loadFolderDialog(ctx);
    EXPECT_EQ(control<QComboBox>("Drive1")->count(), volumes.size());
    EXPECT_TRUE(control<QComboBox>("Drive1")->currentText().startsWith(nativePath(dialog()->drive())));
    // A path that is no known volume leaves the folder where it was.
    dialog()->setDrive(path("no such volume"));
    EXPECT_EQ(dialog()->folder(), shown("work"));
}

TEST_F(FolderDialogTest, ConfirmKeepsTheKeyboardFocus)
{
    loadFolderDialog(ctx);
    dialog()->activateWindow();
    QApplication::processEvents();
    auto* ok = control<QPushButton>("btn_load_cancel");
    ok->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(ok->hasFocus());
    // Focus given to Dir1 must not leave the confirm button.
    control<QListWidget>("Dir1")->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(ok->hasFocus());
}

TEST_F(FolderDialogTest, ClosingDuringAScanDeletesTheDialogOnlyAfterwards)
{
    for (int n = 1; n <= 3; ++n) touch(QStringLiteral("work/clips/0000000%1.AVI").arg(n));
    loadFolderDialog(ctx);
    QPointer<FolderDialog> window = dialog();
    // Fires while setFolder's scan lets events run, so confirm happens mid-scan.
    QTimer::singleShot(0, window, [&] {
        window->confirm();
        flushDeletes();  // the scan's frame is still on the stack: nothing may go yet
        EXPECT_NE(window, nullptr);
    });

    // Returns only after the scan, which finishes over its listing even though confirm ran during
    // it.
    window->setFolder(path("work/clips"));

    EXPECT_EQ(rows(), 3);  // the scan finished over its listing
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(ctx.state.shared.pending_dialog, NoDialog);
    // With the scan's frame gone, the queued deletion can run.
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_EQ(window, nullptr);
}

// Clicks a dialog button once the open button's wait runs; a guard ends a
// stuck wait with "取消" and reports it.
class OpenButtonTest : public FolderDialogTest {
protected:
    void runOpenButton(const std::function<void()>& whileWaiting)
    {
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            // Ends a stuck wait the way "取消" does.
            closePendingFolderDialog(ctx);
        });
        guard.start(10000);
        QTimer::singleShot(0, main.get(), whileWaiting);
        // Returns only once the dialog has closed.
        btnOpenClick(ctx);
        EXPECT_FALSE(guardFired);
    }
};

TEST_F(OpenButtonTest, MovesALoadedClipLongerThanOneSecondAfterTheWait)
{
    struct Case {
        const char* file;
        double duration;
        bool moved;
    };
    // Only a loaded file longer than one second is moved: an empty name, 0.5 s and exactly 1.0 s
    // are not.
    const Case cases[] = {
        {"", 10.0, false}, {"clip.AVI", 10.0, true}, {"clip.AVI", 0.5, false}, {"clip.AVI", 1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.duration);
        player->fileName = QString::fromLatin1(c.file);
        player->duration = c.duration;
        player->positions.clear();
        bool wasOpen = false;
        runOpenButton([&] {
            // Inside the wait the dialog must be up, pending and not yet marked closed.
            wasOpen = dialog() != nullptr && ctx.state.shared.pending_dialog == FolderDialogId &&
                      !ctx.state.shared.folder_dialog_closed;
            EXPECT_TRUE(player->positions.empty());  // nothing moves before the dialog has closed
            control<QPushButton>("btn_load_cancel")->click();
        });
        EXPECT_TRUE(wasOpen);
        EXPECT_TRUE(ctx.state.shared.folder_dialog_closed);
        // A moved clip goes to 0.033 once, after the dialog has closed.
        EXPECT_EQ(player->positions, c.moved ? std::vector<double>{0.033} : std::vector<double>{});
        flushDeletes();
    }
}

TEST_F(OpenButtonTest, SecondPressBringsTheSameDialogAndEachPressMovesOnce)
{
    player->fileName = QStringLiteral("clip.AVI");
    player->duration = 10;
    FolderDialog* first = nullptr;
    runOpenButton([&] {
        first = dialog();
        ctx.state.shared.previous_dialog = 7;  // would be overwritten if the load steps ran again
        // Queued inside the first wait, it fires inside the second wait that the btnOpenClick
        // below starts.
        QTimer::singleShot(0, main.get(), [&] {
            EXPECT_EQ(dialog(), first);
            EXPECT_EQ(ctx.state.shared.previous_dialog, 7);
            ctx.state.shared.previous_dialog = NoDialog;
            control<QPushButton>("Command1")->click();
        });
        // The second press finds the dialog already open and waits on it without loading it again.
        btnOpenClick(ctx);
    });
    // The one "取消" ends both waits, and each moves the player once.
    EXPECT_EQ(player->positions, (std::vector<double>{0.033, 0.033}));
}

TEST_F(OpenButtonTest, PlaylistClickEndsTheWaitAsCancel)
{
    QPointer<QWidget> window;
    runOpenButton([&] {
        window = ctx.view.Form_open;
        // Called inside the wait, it ends it like "取消": playlist disabled, dialog cleared and
        // deleted.
        closePendingFolderDialog(ctx);
    });
    EXPECT_EQ(ctx.state.shared.pending_dialog, NoDialog);
    EXPECT_TRUE(ctx.state.shared.folder_dialog_closed);
    EXPECT_EQ(ctx.view.Form_open, nullptr);
    EXPECT_FALSE(list->isEnabled());
    flushDeletes();
    EXPECT_EQ(window, nullptr);

    // With no dialog pending it does nothing.
    ctx.state.shared.pending_dialog = SettingsDialogId;
    closePendingFolderDialog(ctx);
    EXPECT_EQ(ctx.state.shared.pending_dialog, SettingsDialogId);
}

}  // namespace
}  // namespace tolvin
