#pragma once
// The folder dialog `Form_open`: a drive list, a folder list and quick buttons
// for choosing the clip folder (clip picker, opened by the open button) or the
// save root (save-root picker, opened while the settings dialog is up), plus
// the open button's handler and the waits for the dialog to close.
//
// Threads: GUI thread only.

#include "busy_count.h"
#include "main_view.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tolvin {

// Path of one of the user's special folders by its shell folder id: 0 the
// desktop, 5 the documents folder, 19 the network places folder. Native
// separators; empty when the folder does not exist (19 never does here).
QString GetFolderPath(int folderId);

// A volume the drive list offers: root path (clean form, "/" separators) and name.
struct Volume {
    QString root;
    QString name;
};

// The mounted, ready volumes with a real file system, the file system's root
// first, each root once.
QList<Volume> driveVolumes();

class FolderDialog : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its definition and runs the load steps:
    // previous_dialog := pending_dialog, pending_dialog := 1; the clip picker
    // disables List3; quick buttons without a folder are disabled. The drive
    // and folder lists start at the working folder; nothing is scanned.
    explicit FolderDialog(MainContext& ctx, QWidget* parent = nullptr);
    ~FolderDialog() override;

    QString desktopPath() const { return m_desktopPath; }
    QString documentsPath() const { return m_documentsPath; }
    QString nethoodPath() const { return m_nethoodPath; }

    // Root of the volume the drive list shows (clean form).
    QString drive() const;
    // The folder list's folder as the user sees it: native separators, a root
    // with its separator, other folders without.
    QString folder() const;

    // Choosing a volume in the drive list; when it is another than the one
    // shown, the drive change runs: List3 is emptied and the folder list moves
    // to that volume's current folder (the working folder when it lies there,
    // else the root). An unknown root does nothing.
    void setDrive(const QString& root);
    // Moving the folder list to `path`; when it is another folder, the folder
    // change runs: List3 is emptied, the file list is read and scanned
    // (ScanClips), and in save-root picker mode save_root and the settings
    // dialog's label become the folder.
    void setFolder(const QString& path);

    // The quick buttons' action: the drive list to the volume holding `path`,
    // then the folder list to `path`. An empty path does nothing.
    void goToQuickFolder(const QString& path);

    // "確定" (btn_load_cancel) and "取消" (Command1): pending_dialog :=
    // previous_dialog, folder_dialog_closed := true, and the window closes.
    // "確定" in the clip picker first scans the folder when the playlist does
    // not show its scan yet, says in name_play when the folder cannot be read
    // or holds no clips, and enables List3. "取消" in the save-root picker
    // puts back the save root (and the settings dialog's label) of the
    // picker's opening.
    void confirm();
    void cancel();

    // Closes and discards the window without touching the state: after
    // unload() the dialog is no longer ctx.view.Form_open, and it is deleted
    // once none of its handlers is running. Waits are woken.
    void unload();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc acts as "取消".
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void driveChange();
    void dirChange();
    void showFolderEntries();
    void openFolderEntry(QListWidgetItem* item);
    void closeAs(bool confirmed);
    void confirmClipFolder();
    void takeActivationBack();
    int driveIndexFor(const QString& path) const;
    QString currentFolderOn(int driveIndex) const;

    MainContext& m_ctx;
    QString m_desktopPath;
    QString m_documentsPath;
    QString m_nethoodPath;
    QList<Volume> m_volumes;
    int m_driveIndex = -1;
    QString m_folder;  // clean form
    bool m_scanned = false;  // the playlist holds the scan of m_folder made by this dialog
    QString m_saveRootAtLoad;  // save-root picker: the save root when it opened

    QComboBox* m_drive1 = nullptr;
    QListWidget* m_dir1 = nullptr;
    QListWidget* m_file1 = nullptr;
    QPushButton* m_btnDesktop = nullptr;
    QPushButton* m_btnDocument = nullptr;
    QPushButton* m_btnNethood = nullptr;
    QPushButton* m_ok = nullptr;  // btn_load_cancel, "確定"
    QPushButton* m_cancel = nullptr;  // Command1, "取消"

    // Handlers of the dialog now running: an unload during one of them (a
    // close from inside the scan's event run) deletes it after the outermost.
    BusyCount m_busy;
    bool m_unloaded = false;
};

// Loads the folder dialog unless it is loaded (then its load steps do not run
// again), shows it and brings it to the front. Sets ctx.view.Form_open.
FolderDialog* loadFolderDialog(MainContext& ctx);

// The open button (member 0 of btn_open): folder_dialog_closed := false, load
// and show the folder dialog, let window events run until it has closed, then
// move a loaded clip longer than 1 s to 0.033 s. Returns during the wait only
// when the application is ending (the move is then left out).
void btnOpenClick(MainContext& ctx);

// The playlist click's first step: while folder_dialog_closed is false, an
// open folder dialog is closed as "取消" closes it (pending_dialog :=
// previous_dialog), and folder_dialog_closed := true. Otherwise nothing.
void closePendingFolderDialog(MainContext& ctx);

// Lets window events run until `done()` holds, re-checking it whenever a
// dialog's state changes (wakeDialogWaits). Returns false, early, when the
// application is ending.
bool waitForDialogs(const std::function<bool()>& done);

// Called after pending_dialog or folder_dialog_closed changed: makes every
// running waitForDialogs() check its condition again.
void wakeDialogWaits();

}  // namespace tolvin
