// The two dialogs through the real main window (offscreen): the open button's
// clip picker, the settings button's guards, the settings dialog with its
// save-root picker, and the folder check the main window runs after it.
#include "fake_player.h"
#include "folder_dialog.h"
#include "main_window.h"
#include "paths.h"
#include "picture_button.h"
#include "printers.h"
#include "settings_file.h"
#include "setup_dialog.h"
#include "test_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolvin {
namespace {

// Drives the real main window offscreen through its two dialogs. The first is the folder dialog.
// The open button brings it up as a clip picker, or as a save-root picker while the settings
// dialog is up. The second is the settings dialog behind the settings button. Each test gets a
// fresh, shown main window over a fake player, and presses buttons and sends keys as a user does,
// reading the shared state after each step. Handlers that wait for the folder dialog go through
// runWaiting, whose zero-delay timer runs the dialog steps inside that wait. flushDeletes delivers
// queued deferred deletions, so a closed dialog can be seen gone through a QPointer.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Fixture over a test environment holding work/clips with two empty clip files, the empty folder
// work/other, and a main window built on the fake player.
class DialogFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Folders and files must exist before the main window is built, so its start-up and the
        // dialogs see them.
        for (const char* sub : {"work/clips", "work/other", "roots/first", "roots/second"})
            QDir(env.path()).mkpath(QString::fromLatin1(sub));
        for (const char* clip : {"work/clips/00000001.AVI", "work/clips/00000002.AVI"}) {
            QFile f(env.path(QString::fromLatin1(clip)));
            // Opening for write creates the empty file, which closes when f leaves scope at the
            // end of each iteration.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // The raw pointer is handed to the main window; tests read its positions after a dialog
        // has closed.
        player = new test::FakePlayer;
        window = env.makeMainWindow(player);
        window->show();
        // Lets the show and any work the window queued at start-up run before the test body
        // starts.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Dialogs still queued for deletion are delivered while the main window that holds their
        // context is alive.
        flushDeletes();
        window.reset();
    }

    MainContext& ctx() { return window->context(); }
    SharedState& sh() { return ctx().state.shared; }
    QTreeWidget* list() { return ctx().view.List3; }
    // Null when no folder dialog is open, because the tests expect Form_open to be cleared as the
    // dialog closes.
    FolderDialog* folderDialog() { return qobject_cast<FolderDialog*>(ctx().view.Form_open.data()); }
    SetupDialog* setupDialog() { return qobject_cast<SetupDialog*>(ctx().view.setup.data()); }
    template <class T>
    T* in(QWidget* dialog, const char* name)
    {
        // A null dialog gives null, so callers can ASSERT_NE on the result instead of crashing in
        // findChild.
        return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Folders are shown and stored in native form, so expected paths are converted the same way.
    QString shown(const char* relative) { return nativePath(env.path(QString::fromLatin1(relative))); }

    // Opens the folder-list entry for `relative` with Enter, as a user does.
    void enterFolder(const char* relative)
    {
        auto* dir1 = in<QListWidget>(folderDialog(), "Dir1");
        ASSERT_NE(dir1, nullptr);
        // Dir1 items carry the cleaned absolute path in Qt::UserRole, so the entry is matched on
        // that and not on its indented display text.
        const QString wanted = QDir::cleanPath(env.path(QString::fromLatin1(relative)));
        for (int i = 0; i < dir1->count(); ++i)
            if (dir1->item(i)->data(Qt::UserRole).toString() == wanted) dir1->setCurrentItem(dir1->item(i));
        // Fails here if no entry matched, which also catches a folder the list did not show.
        ASSERT_EQ(dir1->currentItem()->data(Qt::UserRole).toString(), wanted);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent synchronously, so the folder change and the scan it starts have run by the time
        // this returns.
        QCoreApplication::sendEvent(dir1, &enter);
    }

    // Runs `handler` (a handler that waits for the folder dialog) while
    // `whileWaiting` runs inside its wait; a guard cancels a stuck wait.
    void runWaiting(const std::function<void()>& handler, const std::function<void()>& whileWaiting)
    {
        bool guardFired = false;
        QTimer guard;
        guard.setSingleShot(true);
        // On timeout the dialog, if still open, is cancelled so the wait ends and the test can
        // report it instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            if (FolderDialog* d = folderDialog()) d->cancel();
        });
        // Ten seconds is far beyond a normal run, so only a stuck wait reaches it.
        guard.start(10000);
        // A zero-delay timer fires only once handler is inside its event-loop wait, so
        // whileWaiting runs while the dialog is up.
        QTimer::singleShot(0, window.get(), whileWaiting);
        handler();
        // handler returns only after the dialog closes; the local guard timer stops when this
        // scope ends.
        EXPECT_FALSE(guardFired) << "the wait did not end";
    }

    // Row r of the playlist shows element r of the record.
    void expectRowsMatchRecords()
    {
        for (int r = 0; r < list()->topLevelItemCount(); ++r) {
            SCOPED_TRACE(r);
            // Column 2 shows the file name, and clip_paths[r] must be clip_folder joined with that
            // same name, so rows and records stay index-aligned.
            EXPECT_EQ(list()->topLevelItem(r)->text(2), sh().clip_files[r]);
            EXPECT_EQ(sh().clip_paths[r], joinPath(sh().clip_folder, sh().clip_files[r]));
        }
    }

    // The main window becoming active again, as after a dialog closed.
    void activateMain()
    {
        window->activateWindow();
        QApplication::processEvents();
        // Called explicitly after processing events, so the check the main window runs on
        // activation happens at a known point.
        window->handOffCheck();
    }

    test::TestEnvironment env;
    test::FakePlayer* player = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_F(DialogFlowTest, ClipPickerFillsThePlaylistAndConfirmEnablesIt)
{
    // A loaded 10 s clip: once the wait ends the player is moved once, to 0.033, as checked
    // further down.
    player->fileName = QStringLiteral("loaded.AVI");
    player->duration = 10;
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   ASSERT_NE(folderDialog(), nullptr);
                   // While the clip picker is up it is the pending dialog, no dialog is behind it,
                   // and the playlist is disabled.
                   EXPECT_EQ(sh().pending_dialog, FolderDialogId);
                   EXPECT_EQ(sh().previous_dialog, NoDialog);
                   EXPECT_FALSE(list()->isEnabled());
                   EXPECT_EQ(folderDialog()->folder(), shown("work"));
                   enterFolder("work/clips");
                   // Entering a folder scans it at once: both clips are listed, but the playlist
                   // stays disabled until confirm.
                   EXPECT_EQ(list()->topLevelItemCount(), 2);
                   EXPECT_FALSE(list()->isEnabled());
                   enterFolder("work");
                   // Entering work, which holds no clips, empties the playlist.
                   EXPECT_EQ(list()->topLevelItemCount(), 0);
                   enterFolder("work/clips");
                   // Nothing moves the player while the wait is still running.
                   EXPECT_TRUE(player->positions.empty());
                   // btn_load_cancel is the "確定" button, which confirms.
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // Confirm enables the playlist, keeps the last scan and hands nothing off, since no dialog was
    // behind the picker.
    EXPECT_TRUE(list()->isEnabled());
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(sh().clip_paths[1], shown("work/clips/00000002.AVI"));
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_EQ(sh().previous_dialog, NoDialog);
    EXPECT_TRUE(sh().folder_dialog_closed);
    EXPECT_EQ(player->positions, std::vector<double>{0.033});

    activateMain();  // nothing left to do
    // Confirm already cleared Form_open, so activation reopens nothing.
    EXPECT_EQ(ctx().view.Form_open, nullptr);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
}

TEST_F(DialogFlowTest, CancelLeavesThePlaylistDisabled)
{
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/clips");
                   // Command1 is "取消": the rows scanned while the dialog was up stay, but the
                   // playlist stays disabled.
                   in<QPushButton>(folderDialog(), "Command1")->click();
               });
    EXPECT_FALSE(list()->isEnabled());
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_TRUE(sh().folder_dialog_closed);
}

TEST_F(DialogFlowTest, ActivatingTheMainWindowBringsTheOpenFolderDialogBack)
{
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   // With the folder dialog still pending, activating the main window must show it
                   // again.
                   folderDialog()->hide();
                   activateMain();
                   EXPECT_TRUE(folderDialog()->isVisible());
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    EXPECT_EQ(sh().pending_dialog, NoDialog);
}

TEST_F(DialogFlowTest, SettingsButtonGuards)
{
    struct Case {
        qint16 play;
        qint16 pending;
        bool opens;
    };
    // Only the last case opens the dialog: the button is ignored while playing or paused, and
    // while any dialog is pending. After it opens, pending_dialog names the settings dialog.
    const Case cases[] = {{Playing, NoDialog, false},
                          {Paused, NoDialog, false},
                          {Stopped, FolderDialogId, false},
                          {Stopped, SettingsDialogId, false},
                          {Stopped, NoDialog, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.play << " " << c.pending);
        ctx().state.main.play_state = c.play;
        sh().pending_dialog = c.pending;
        ctx().view.btn_setup[1]->click();
        EXPECT_EQ(setupDialog() != nullptr, c.opens);
    }
    EXPECT_EQ(sh().pending_dialog, SettingsDialogId);
    EXPECT_TRUE(setupDialog()->isVisible());
    // On opening, the dialog's label shows the current save root.
    EXPECT_EQ(ctx().view.setupLabel1->text(), sh().save_root);
}

TEST_F(DialogFlowTest, SettingsDialogFollowsItsDefinition)
{
    ctx().view.btn_setup[1]->click();
    SetupDialog* d = setupDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), QStringLiteral("setup"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Setup"));
    const Qt::WindowFlags flags = d->windowFlags();
    // A dialog window with a title but no system menu, close or min/max buttons, so the frame
    // offers no way out.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    // Minimum and maximum are equal, so the size is fixed.
    EXPECT_EQ(d->minimumSize(), QSize(411, 103));
    EXPECT_EQ(d->maximumSize(), QSize(411, 103));

    struct Expected {
        const char* name;
        QRect place;
        const char* text;
    };
    // Name, geometry and button text for each control; Picture1 and Label1 are not buttons, so
    // only their place is checked.
    const Expected controls[] = {{"Picture1", {8, 16, 41, 41}, nullptr},
                                 {"Label1", {56, 24, 249, 25}, nullptr},
                                 {"Command1", {312, 24, 57, 25}, "流覽"},
                                 {"Command2", {312, 56, 57, 25}, "離開"}};
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.name);
        auto* w = in<QWidget>(d, e.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), e.place);
        EXPECT_TRUE(w->isEnabled());
        // The font checks apply only to the two buttons.
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(e.text));
            EXPECT_EQ(button->font().families().value(0), QStringLiteral("新細明體"));
            EXPECT_EQ(button->font().pointSize(), 8);
            EXPECT_TRUE(button->font().bold());
        }
    }
    const QPixmap logo = in<QLabel>(d, "Picture1")->pixmap();
    EXPECT_EQ(logo.size(), QSize(60, 56));
    // Tab from Command1 leads to Command2, and Command1 holds the focus on opening.
    EXPECT_EQ(in<QWidget>(d, "Command1")->nextInFocusChain(), in<QWidget>(d, "Command2"));
    EXPECT_EQ(d->focusWidget(), in<QWidget>(d, "Command1"));

    // Only "離開" leaves it.
    d->close();
    // close() is refused: the dialog stays visible and still pending.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(sh().pending_dialog, SettingsDialogId);
}

TEST_F(DialogFlowTest, LeavingAtOnceRewritesTheFileAndChecksTheFoldersOnce)
{
    const QString root = sh().save_root;
    // Start-up made the save folders; remove them to see the check that follows "離開".
    const QString product = QDir(root).filePath(QStringLiteral("TOLVIN"));
    ASSERT_TRUE(QDir(product).exists());
    ASSERT_TRUE(QDir(product).removeRecursively());
    ctx().view.btn_setup[1]->click();
    // Guarded pointer so the dialog's deferred deletion can be seen after flushDeletes.
    QPointer<QWidget> d = ctx().view.setup;
    // Command2 is "離開".
    in<QPushButton>(setupDialog(), "Command2")->click();

    // Leaving clears both view pointers at once, before the deletion has run.
    EXPECT_EQ(ctx().view.setup, nullptr);
    EXPECT_EQ(ctx().view.setupLabel1, nullptr);
    QFile ini(QDir(env.programDir()).filePath(QStringLiteral("TOLVIN.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The settings file is rewritten with the unchanged root, byte for byte as settingsFileBytes
    // builds it.
    EXPECT_EQ(ini.readAll(), settingsFileBytes(root));
    flushDeletes();
    EXPECT_EQ(d, nullptr);

    // The activation check recreates CAPTURE and CAPTURE_30 under TOLVIN in the save root and
    // clears both hand-off values.
    activateMain();
    EXPECT_TRUE(QDir(product).exists(QStringLiteral("CAPTURE")));
    EXPECT_TRUE(QDir(product).exists(QStringLiteral("CAPTURE_30")));
    EXPECT_EQ(sh().previous_dialog, NoDialog);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    ASSERT_TRUE(QDir(product).removeRecursively());
    activateMain();  // once only
    // previous_dialog is back to NoDialog, so the second activation makes no folders.
    EXPECT_FALSE(QDir(product).exists());
}

TEST_F(DialogFlowTest, LeavingSetsTheHandOffValues)
{
    ctx().view.btn_setup[1]->click();
    // Checked at once, before an activation of the main window can act on them.
    const qint16 pendingBefore = sh().pending_dialog;
    // Called directly with no event processing, so nothing the main window does on activation can
    // run before the checks.
    setupDialog()->leave();
    EXPECT_EQ(pendingBefore, SettingsDialogId);
    // Leaving records the settings dialog as previous for the main window's check and leaves
    // nothing pending.
    EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
}

TEST_F(DialogFlowTest, BrowsingChangesTheSaveRootOnEveryMoveCancelPutsItBackAndLeavingStoresIt)
{
    const QString before = sh().save_root;
    ctx().view.btn_setup[1]->click();
    QLabel* label = ctx().view.setupLabel1;
    // An old row shows that the save-root picker also empties the playlist on each move.
    list()->addTopLevelItem(new QTreeWidgetItem(QStringList{"N", "2012/06/25", "old.AVI"}));

    runWaiting([&] { in<QPushButton>(setupDialog(), "Command1")->click(); },
               [&] {
                   ASSERT_NE(folderDialog(), nullptr);
                   EXPECT_EQ(sh().pending_dialog, FolderDialogId);
                   EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
                   // Unlike the clip picker, the save-root picker leaves the playlist enabled.
                   EXPECT_TRUE(list()->isEnabled());
                   // The settings button stays out while the picker is up.
                   ctx().view.btn_setup[1]->click();
                   EXPECT_EQ(sh().pending_dialog, FolderDialogId);
                   for (const char* folder : {"work/clips", "work", "work/other"}) {
                       SCOPED_TRACE(folder);
                       enterFolder(folder);
                       // Each folder entered becomes the save root and the label text at once,
                       // before any confirm.
                       EXPECT_EQ(sh().save_root, shown(folder));
                       EXPECT_EQ(label->text(), shown(folder));
                       EXPECT_EQ(list()->topLevelItemCount(), 0);
                   }
                   in<QPushButton>(folderDialog(), "Command1")->click();  // "取消": the root of the opening
               });
    // Cancel returns to the settings dialog as pending, with the root it had when the picker
    // opened.
    EXPECT_EQ(sh().pending_dialog, SettingsDialogId);
    EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
    EXPECT_EQ(sh().save_root, before);
    EXPECT_EQ(label->text(), before);
    EXPECT_EQ(ctx().view.Form_open, nullptr);

    // "確定" keeps the folder chosen.
    runWaiting([&] { in<QPushButton>(setupDialog(), "Command1")->click(); },
               [&] {
                   enterFolder("work/clips");
                   enterFolder("work");
                   enterFolder("work/other");
                   // Confirm keeps the last folder entered as the save root.
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    EXPECT_EQ(sh().save_root, shown("work/other"));
    EXPECT_EQ(label->text(), shown("work/other"));

    in<QPushButton>(setupDialog(), "Command2")->click();
    QFile ini(QDir(env.programDir()).filePath(QStringLiteral("TOLVIN.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Leaving stores the new root in the file, and the next activation makes the folders under it.
    EXPECT_EQ(ini.readAll(), settingsFileBytes(shown("work/other")));
    activateMain();
    EXPECT_TRUE(QDir(env.path(QStringLiteral("work/other/TOLVIN/CAPTURE_30"))).exists());
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_EQ(sh().previous_dialog, NoDialog);
}

TEST_F(DialogFlowTest, OpenButtonWhileTheSettingsDialogIsUpOpensTheSaveRootPicker)
{
    ctx().view.btn_setup[1]->click();
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   // With the settings dialog pending, the open button brings the folder dialog up
                   // as a save-root picker: entering a folder changes save_root and lists no
                   // clips.
                   EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
                   enterFolder("work/clips");
                   EXPECT_EQ(sh().save_root, shown("work/clips"));
                   EXPECT_EQ(list()->topLevelItemCount(), 0);
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // Confirm returns to the settings dialog, whose label shows the new root.
    EXPECT_EQ(sh().pending_dialog, SettingsDialogId);
    EXPECT_EQ(ctx().view.setupLabel1->text(), shown("work/clips"));
}

TEST_F(DialogFlowTest, LeavingWhileThePickerIsOpenClosesItAndNothingStaysStuck)
{
    const QString before = sh().save_root;
    ctx().view.btn_setup[1]->click();
    runWaiting([&] { in<QPushButton>(setupDialog(), "Command1")->click(); },
               [&] {
                   enterFolder("work/clips");
                   // Clicked from inside the picker's wait; this must close both dialogs and still
                   // end the wait.
                   in<QPushButton>(setupDialog(), "Command2")->click();  // "離開" with the picker up
               });
    EXPECT_EQ(ctx().view.Form_open, nullptr);
    EXPECT_EQ(ctx().view.setup, nullptr);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    // previous_dialog stays at SettingsDialogId for the activation check to act on.
    EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
    EXPECT_EQ(sh().save_root, before);  // closed as its "取消" closes it
    flushDeletes();

    activateMain();  // the folder check, once; no dialog comes back
    EXPECT_EQ(ctx().view.Form_open, nullptr);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_EQ(sh().previous_dialog, NoDialog);
    // A second activation finds nothing to do and brings no dialog back.
    activateMain();
    EXPECT_EQ(ctx().view.Form_open, nullptr);

    // The about and settings buttons work again.
    ctx().view.btn_info[1]->click();
    ASSERT_FALSE(env.messages.empty());
    // The about message is recorded by the test environment, not shown.
    EXPECT_EQ(env.messages.back().text, QStringLiteral("tolvin 撥放器 V1.0a"));
    ctx().view.btn_setup[1]->click();
    EXPECT_NE(setupDialog(), nullptr);
}

// After every scan row r shows clip_files[r - 1]; an older scan still letting
// events run stops when a newer one starts, even one of an empty folder.
TEST_F(DialogFlowTest, EveryScanEndsAnOlderOneSoRowsAndRecordsMatch)
{
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   bool moved = false;
                   // Queued before Enter. The scan that Enter starts lets events run, so this
                   // fires mid-scan and starts a newer scan, of an empty folder.
                   QTimer::singleShot(0, window.get(), [&] {
                       moved = true;
                       folderDialog()->setFolder(env.path(QStringLiteral("work/other")));
                   });
                   enterFolder("work/clips");
                   // moved proves the newer scan did start while the older one ran.
                   EXPECT_TRUE(moved);
                   // Lets anything left over from the stopped scan run before confirming.
                   QCoreApplication::processEvents();
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // Zero rows: the older scan of work/clips added nothing after the newer one emptied the list.
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    expectRowsMatchRecords();

    // The same with a folder of clips as the newer scan.
    QDir(env.path()).mkpath(QStringLiteral("work/third"));
    // work/third gets one clip, named like the others.
    QFile(env.path(QStringLiteral("work/clips/00000001.AVI")))
        .copy(env.path(QStringLiteral("work/third/00000005.AVI")));
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   QTimer::singleShot(0, window.get(),
                                      [&] { folderDialog()->setFolder(env.path(QStringLiteral("work/third"))); });
                   enterFolder("work/clips");
                   QCoreApplication::processEvents();
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // One row and clip_folder set to work/third: the records follow the newer scan only.
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    expectRowsMatchRecords();
    EXPECT_EQ(sh().clip_folder, shown("work/third"));
}

TEST_F(DialogFlowTest, ConfirmListsTheFolderTheDialogOpenedIn)
{
    // The dialog opens at workingDir, so confirming without entering any folder still scans
    // work/clips.
    ctx().env.workingDir = env.path(QStringLiteral("work/clips"));
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] { in<QPushButton>(folderDialog(), "btn_load_cancel")->click(); });
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    expectRowsMatchRecords();
    EXPECT_EQ(sh().clip_folder, shown("work/clips"));
    EXPECT_TRUE(list()->isEnabled());

    // Opening alone still does not scan; "取消" lists nothing new.
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   EXPECT_EQ(list()->topLevelItemCount(), 2);
                   // Command1 "取消" closes the dialog without a scan.
                   in<QPushButton>(folderDialog(), "Command1")->click();
               });
    EXPECT_EQ(list()->topLevelItemCount(), 2);
}

// What a confirmed folder holds is told in name_play: no clips, or more files
// than the scan looks at.
TEST_F(DialogFlowTest, ConfirmedFolderWithoutClipsOrWithTooManyFilesSaysSo)
{
    QLabel* namePlay = ctx().view.name_play;
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/other");
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // With no clips, name_play's text says so and its tooltip names the folder.
    EXPECT_EQ(namePlay->text(), QStringLiteral("這個資料夾沒有行車紀錄影片檔"));
    EXPECT_TRUE(namePlay->toolTip().contains(shown("work/other"))) << namePlay->toolTip().toStdString();

    // 503 clips: the scan looks at the first 500 and says 3 were not looked at.
    QDir(env.path()).mkpath(QStringLiteral("work/many"));
    for (int i = 1; i <= 503; ++i) {
        // Names padded to eight digits, like the clip files: 00000001.AVI up to 00000503.AVI.
        QFile f(env.path(QStringLiteral("work/many/%1.AVI").arg(i, 8, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/many");
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    // Capped at 500 rows; 503 - 500 = 3 files reported as not looked at.
    EXPECT_EQ(list()->topLevelItemCount(), 500);
    EXPECT_EQ(namePlay->text(), QStringLiteral("只列出前 500 個檔案，另有 3 個檔案未檢查"));
    EXPECT_TRUE(namePlay->toolTip().contains(shown("work/many"))) << namePlay->toolTip().toStdString();
}

TEST_F(DialogFlowTest, ANoticeAboutAFolderLastsOnlyWhileThatFolderIsListed)
{
    QLabel* namePlay = ctx().view.name_play;
    // name_play's text and tooltip before any notice; they must come back once a folder with clips
    // is listed.
    const QString text = namePlay->text();
    const QString tip = namePlay->toolTip();
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/other");
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    ASSERT_EQ(namePlay->text(), QStringLiteral("這個資料夾沒有行車紀錄影片檔"));
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/clips");
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(namePlay->text(), text);
    EXPECT_EQ(namePlay->toolTip(), tip);
}

// Esc as a key press reaching the dialog from its focused control.
void pressEsc(QWidget* dialog)
{
    // Sent to the focused control when there is one, as a real key press would be, so the dialog
    // must handle Esc reaching it from a child.
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &esc);
}

TEST_F(DialogFlowTest, EscDoesWhatTheDialogsWayOutDoes)
{
    // The clip picker: as "取消".
    runWaiting([&] { ctx().view.btn_open[0]->click(); },
               [&] {
                   enterFolder("work/clips");
                   // Esc in the clip picker acts as "取消": rows kept, playlist disabled, Form_open
                   // cleared.
                   pressEsc(folderDialog());
               });
    EXPECT_EQ(ctx().view.Form_open, nullptr);
    EXPECT_FALSE(list()->isEnabled());
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_TRUE(sh().folder_dialog_closed);

    // The save-root picker: as "取消", the save root of its opening back.
    ctx().view.btn_setup[1]->click();
    const QString root = sh().save_root;
    runWaiting([&] { in<QPushButton>(setupDialog(), "Command1")->click(); },
               [&] {
                   enterFolder("work/other");
                   EXPECT_EQ(sh().save_root, shown("work/other"));
                   // Esc gives back the root the picker opened with.
                   pressEsc(folderDialog());
               });
    EXPECT_EQ(ctx().view.Form_open, nullptr);
    EXPECT_EQ(sh().save_root, root);
    EXPECT_EQ(sh().pending_dialog, SettingsDialogId);

    // The settings dialog: as "離開", its one way out.
    pressEsc(setupDialog());
    EXPECT_EQ(ctx().view.setup, nullptr);
    EXPECT_EQ(sh().pending_dialog, NoDialog);
    EXPECT_EQ(sh().previous_dialog, SettingsDialogId);
    QFile ini(QDir(env.programDir()).filePath(QStringLiteral("TOLVIN.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Esc rewrote the settings file just as "離開" does.
    EXPECT_EQ(ini.readAll(), settingsFileBytes(root));
}

TEST_F(DialogFlowTest, ASaveRootWithALineBreakIsRefusedAtThePicker)
{
    // A real folder whose name holds a line break.
    ASSERT_TRUE(QDir(env.path()).mkpath(QStringLiteral("work/odd\nname")));
    ctx().view.btn_setup[1]->click();
    const QString before = sh().save_root;
    runWaiting([&] { in<QPushButton>(setupDialog(), "Command1")->click(); },
               [&] {
                   enterFolder("work/odd\nname");
                   // Entering it leaves save_root and the label unchanged.
                   EXPECT_EQ(sh().save_root, before);
                   EXPECT_EQ(ctx().view.setupLabel1->text(), before);
                   in<QPushButton>(folderDialog(), "btn_load_cancel")->click();
               });
    EXPECT_EQ(sh().save_root, before);
    // Exactly one message, naming the line break.
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_TRUE(env.messages[0].text.contains(QStringLiteral("換行"))) << env.messages[0].text.toStdString();
    in<QPushButton>(setupDialog(), "Command2")->click();
    QFile ini(QDir(env.programDir()).filePath(QStringLiteral("TOLVIN.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The file keeps the root from before the picker.
    EXPECT_EQ(ini.readAll(), settingsFileBytes(before));
}

TEST_F(DialogFlowTest, OpenDialogsGoWithTheMainWindow)
{
    ctx().view.btn_setup[1]->click();
    loadFolderDialog(ctx());  // the picker up, nobody waiting for it
    QPointer<QWidget> setup = ctx().view.setup;
    QPointer<QWidget> picker = ctx().view.Form_open;
    // The picker is made the active window before the main window goes.
    picker->activateWindow();
    QApplication::processEvents();
    // Destroying the main window must take both open dialogs with it, the active one included.
    window.reset();
    QApplication::processEvents();
    EXPECT_EQ(setup, nullptr);
    EXPECT_EQ(picker, nullptr);
}

}  // namespace
}  // namespace tolvin
