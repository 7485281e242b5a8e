/*
 * Runs the folder picker, which either chooses the playlist's clip folder or, when another dialog
 * was pending at load, picks the save root. The constructor moves the shared pending_dialog into
 * previous_dialog, and that value decides the mode for the dialog's whole life. Drive,
 * quick-folder and list choices all lead to setFolder. Its dirChange refills the hidden file list,
 * runs ScanClips and, in save-root mode, stores the folder. Confirm, cancel, Escape and the window
 * close all reach closeAs, which restores pending_dialog, sets folder_dialog_closed and unloads.
 * Callers block in waitForDialogs on nested event loops until wakeDialogWaits exits them.
 */
#include "folder_dialog.h"

#include "clip_scan.h"
#include "fonts.h"
#include "movie_player.h"
#include "notices.h"
#include "paths.h"
#include "settings_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tolvin {

namespace {

// loop.exec() returns the code given to exit(); any other code means the loop ended for some
// reason other than a wake.
constexpr int kWakeCode = 1;  // exit code of a wait's event loop woken by wakeDialogWaits()
// Event loops of the waits now running, innermost last; each wait adds its loop before exec and
// removes it afterwards.
std::vector<QEventLoop*> g_waits;

// Paths on Windows compare without case, so "C:/Clips" and "c:/clips" name the same folder and
// volume.
constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// Kernel and memory file systems that hold no user files, and images mounted
// read-only by the system; volumes of these types are not offered.
bool isPseudoFileSystem(const QByteArray& type)
{
    // Built once on first use; a type must match one of these names exactly, so any other file
    // system is offered.
    static const QSet<QByteArray> pseudo{
        "autofs",   "binfmt_misc", "bpf",        "cgroup",     "cgroup2",  "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs",  "mqueue",   "nsfs",     "overlay", "proc",
        "pstore",   "ramfs",       "rpc_pipefs", "securityfs", "squashfs", "sysfs",    "tmpfs",   "tracefs",
    };
    return pseudo.contains(type);
}

// Absolute, clean, "/"-separated form of a path the user or the system gave.
QString cleanAbsolute(const QString& path)
{
    // Separators become "/" first, so a Windows "C:\a\..\b" is resolved and cleaned to "C:/b"; a
    // relative path is taken against the current folder.
    return QDir::cleanPath(QDir(QDir::fromNativeSeparators(path)).absolutePath());
}

// A root ending in "/" (such as "/" or "C:/") is a plain prefix test; any other root must match
// exactly or be followed by "/", so "/media/usb2/x" is not on "/media/usb".
bool isOnVolume(const QString& cleanPath, const QString& root)
{
    if (root.endsWith(QLatin1Char('/'))) return cleanPath.startsWith(root, kPathCase);
    return cleanPath.compare(root, kPathCase) == 0 || cleanPath.startsWith(root + QLatin1Char('/'), kPathCase);
}

// At a root the result can equal the input, which is why showFolderEntries stops when the parent
// equals the path.
QString parentFolder(const QString& cleanPath) { return QFileInfo(cleanPath).path(); }

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(true);  // Enter presses the focused button, as Space does
    return button;
}

}  // namespace

// Only ids 0 and 5 map to a location; every other id, 19 included, gives an empty result, as does
// a location that is not an existing folder.
QString GetFolderPath(int folderId)
{
    QString path;
    if (folderId == 0)
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    else if (folderId == 5)
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // 19, network places: desktops here have no such folder, so it stays empty.
    if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
    return nativePath(QDir::cleanPath(path));
}

// Each root appears at most once (compared per kPathCase); the first entry for a root wins, so the
// system root's entry comes from QStorageInfo::root().
QList<Volume> driveVolumes()
{
    QList<Volume> volumes;
    auto add = [&volumes](const QStorageInfo& info) {
        const QString root = QDir::cleanPath(info.rootPath());
        if (root.isEmpty() || !QFileInfo(root).isDir()) return;  // bind-mounted single files
        const bool known = std::any_of(volumes.cbegin(), volumes.cend(),
                                       [&root](const Volume& v) { return v.root.compare(root, kPathCase) == 0; });
        if (!known) volumes.push_back({root, info.name()});
    };
    // Added first, the system root is index 0, which the constructor falls back to when the
    // working folder lies on no listed volume.
    add(QStorageInfo::root());
    QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
    // Sorting by root text keeps the volume order the same whatever order the mount table gives.
    std::sort(mounted.begin(), mounted.end(),
              [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& info : mounted)
        if (info.isValid() && info.isReady() && !isPseudoFileSystem(info.fileSystemType())) add(info);
    return volumes;
}

FolderDialog::FolderDialog(MainContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint),
      m_ctx(ctx)
{
    // A fixed dialog frame without title bar: no title text, no buttons.
    setObjectName(QStringLiteral("Form_open"));
    setFixedSize(363, 279);

    m_drive1 = new QComboBox(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->setGeometry(112, 16, 241, 19);
    m_dir1 = new QListWidget(this);
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    m_dir1->setGeometry(112, 48, 241, 165);
    m_file1 = new QListWidget(this);
    m_file1->setObjectName(QStringLiteral("File1"));
    // Hidden list of the current folder's file names; confirmClipFolder uses its count for the "no
    // clips" notice.
    m_file1->setGeometry(0, 256, 113, 17);
    m_file1->hide();
    m_btnDesktop = makeButton(this, "btn_desktop", QStringLiteral("桌面"), {8, 24, 97, 41});
    m_btnDocument = makeButton(this, "btn_document", QStringLiteral("我的文件"), {8, 64, 97, 41});
    m_btnNethood = makeButton(this, "btn_nethood", QStringLiteral("網路上的芳鄰"), {8, 104, 97, 41});
    QPushButton* command4 = makeButton(this, "Command4", QString(), {8, 144, 97, 41});
    command4->setEnabled(false);
    QPushButton* command2 = makeButton(this, "Command2", QString(), {8, 184, 97, 41});
    command2->setEnabled(false);
    m_ok = makeButton(this, "btn_load_cancel", QStringLiteral("確定"), {144, 224, 89, 33});
    m_cancel = makeButton(this, "Command1", QStringLiteral("取消"), {240, 224, 89, 33});
    m_ok->setFont(mingLiUFont(10, true));
    m_cancel->setFont(mingLiUFont(10, true));

    // Chains each widget to the next in this order; disabled buttons are skipped by Qt when
    // tabbing.
    QWidget* const tabOrder[] = {m_drive1,      m_dir1,   m_ok,         m_file1,      m_cancel,
                                 m_btnDocument, command4, m_btnNethood, m_btnDesktop, command2};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_drive1->setFocus();

    // Load steps.
    SharedState& sh = m_ctx.state.shared;
    // NoDialog here means clip-folder mode; any other earlier dialog makes this the save-root
    // picker.
    sh.previous_dialog = sh.pending_dialog;
    sh.pending_dialog = FolderDialogId;
    // Clip mode locks the playlist while the picker is open; save-root mode instead remembers the
    // save root so "取消" can put it back.
    if (sh.previous_dialog == NoDialog)
        setEnabledKeepingFocus(m_ctx.view.List3, false);
    else
        m_saveRootAtLoad = sh.save_root;
    m_desktopPath = GetFolderPath(0);
    m_documentsPath = GetFolderPath(5);
    // GetFolderPath(19) is always empty, so the network-places button always starts disabled.
    m_nethoodPath = GetFolderPath(19);
    m_btnDesktop->setEnabled(!m_desktopPath.isEmpty());
    m_btnDocument->setEnabled(!m_documentsPath.isEmpty());
    m_btnNethood->setEnabled(!m_nethoodPath.isEmpty());

    // Both lists start at the working folder; nothing is scanned yet.
    m_volumes = driveVolumes();
    // Combo rows are added in m_volumes order, so a combo index is also a volume index; the
    // activated handler relies on this.
    for (const Volume& v : m_volumes)
        m_drive1->addItem(v.name.isEmpty() ? nativePath(v.root)
                                           : nativePath(v.root) + QStringLiteral("  [") + v.name + QLatin1Char(']'));
    const QString working = cleanAbsolute(m_ctx.env.workingDir.isEmpty() ? QDir::currentPath() : m_ctx.env.workingDir);
    // driveIndexFor gives -1 for a folder on no listed volume, and the max turns that into the
    // first volume.
    m_driveIndex = std::max(driveIndexFor(working), 0);
    m_drive1->setCurrentIndex(m_driveIndex);
    m_folder = working;
    // Only lists the folders: dirChange is not called, so nothing is scanned and m_scanned stays
    // false until the folder changes.
    showFolderEntries();
    m_file1->addItems(QDir(m_folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));

    // activated fires only on a user choice, so the setCurrentIndex call in setDrive does not come
    // back here.
    connect(m_drive1, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_volumes.size()) setDrive(m_volumes.at(index).root);
    });
    connect(m_dir1, &QListWidget::itemDoubleClicked, this, &FolderDialog::openFolderEntry);
    m_dir1->installEventFilter(this);
    m_ok->installEventFilter(this);
    connect(m_btnDesktop, &QPushButton::clicked, this, [this] { goToQuickFolder(m_desktopPath); });
    connect(m_btnDocument, &QPushButton::clicked, this, [this] { goToQuickFolder(m_documentsPath); });
    connect(m_btnNethood, &QPushButton::clicked, this, [this] { goToQuickFolder(m_nethoodPath); });
    connect(m_ok, &QPushButton::clicked, this, &FolderDialog::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &FolderDialog::cancel);

    // Centred on the screen of the window that opened it.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - rect().center());
}

// Leaves the state alone: the dialog can outlive the main window's state
// when it goes with the main window's children. ctx.view.Form_open is a
// QPointer and clears itself.
FolderDialog::~FolderDialog() = default;

QString FolderDialog::drive() const
{
    // An empty string when no volume is selected.
    return m_driveIndex >= 0 && m_driveIndex < m_volumes.size() ? m_volumes.at(m_driveIndex).root : QString();
}

QString FolderDialog::folder() const { return nativePath(m_folder); }

// The longest matching root wins: "/media/usb/clips" is on both "/" and "/media/usb", and
// "/media/usb" is chosen.
int FolderDialog::driveIndexFor(const QString& path) const
{
    int best = -1;
    for (int i = 0; i < m_volumes.size(); ++i)
        if (isOnVolume(path, m_volumes.at(i).root) &&
            (best < 0 || m_volumes.at(i).root.size() > m_volumes.at(best).root.size()))
            best = i;
    return best;
}

// The working folder when it lies on that drive, else the drive's root.
QString FolderDialog::currentFolderOn(int driveIndex) const
{
    const QString working = cleanAbsolute(m_ctx.env.workingDir.isEmpty() ? QDir::currentPath() : m_ctx.env.workingDir);
    return driveIndexFor(working) == driveIndex ? working : m_volumes.at(driveIndex).root;
}

// An unknown root is ignored; choosing the drive already selected only syncs the combo and does
// not rescan.
void FolderDialog::setDrive(const QString& root)
{
    BusyCount::Hold busy(m_busy);
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const auto it = std::find_if(m_volumes.cbegin(), m_volumes.cend(),
                                 [&clean](const Volume& v) { return v.root.compare(clean, kPathCase) == 0; });
    if (it == m_volumes.cend()) return;
    const int index = int(it - m_volumes.cbegin());
    if (m_drive1->currentIndex() != index) m_drive1->setCurrentIndex(index);
    if (index == m_driveIndex) return;
    m_driveIndex = index;
    driveChange();
}

void FolderDialog::driveChange()
{
    BusyCount::Hold busy(m_busy);
    // The playlist is emptied even when setFolder below finds the same folder and returns without
    // scanning.
    m_ctx.view.List3->clear();
    setFolder(currentFolderOn(m_driveIndex));
}

void FolderDialog::setFolder(const QString& path)
{
    BusyCount::Hold busy(m_busy);
    const QString clean = cleanAbsolute(path);
    // Picking the folder already shown does nothing, so it is not rescanned and the save root is
    // not set again.
    if (clean == m_folder) return;
    m_folder = clean;
    showFolderEntries();
    dirChange();
}

void FolderDialog::dirChange()
{
    BusyCount::Hold busy(m_busy);
    SharedState& sh = m_ctx.state.shared;
    m_ctx.view.List3->clear();
    // The file list follows the folder; its change runs the scan.
    const QStringList files = QDir(m_folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    m_file1->clear();
    m_file1->addItems(files);
    const QString shown = folder();
    // Set before the scan so confirmClipFolder treats this folder as scanned even if the scan
    // finds no clips.
    m_scanned = true;
    if (sh.previous_dialog == NoDialog && !QDir(m_folder).isReadable()) showNotice(m_ctx, folderUnreadable(shown));
    ScanClips(m_ctx, shown, files);
    // In save-root mode every folder visited becomes the save root at once; closeAs puts back
    // m_saveRootAtLoad on "取消".
    if (sh.previous_dialog != NoDialog) {
        // The settings file keeps the save root on one line: a folder whose
        // path holds a line break cannot be stored, so it is refused here.
        if (!isStorableSaveRoot(shown)) {
            if (m_ctx.env.showMessage)
                m_ctx.env.showMessage(Message{
                    QStringLiteral("TOLVIN"),
                    QStringLiteral("這個資料夾的路徑含有換行字元，不能當作儲存位置，儲存位置仍是 %1").arg(sh.save_root),
                    MessageIcon::None});
            // Leaves save_root at its previous value, the one the message names.
            return;
        }
        sh.save_root = shown;
        if (m_ctx.view.setupLabel1) m_ctx.view.setupLabel1->setText(sh.save_root);
    }
}

void FolderDialog::showFolderEntries()
{
    // The classic single list: the chain from the root down to the folder
    // (open folders), then the folder's own sub-folders (closed folders).
    QStringList chain{m_folder};
    // Walks parent by parent up to the root, putting each in front, so "/a/b" gives "/", "/a",
    // "/a/b"; the 4096 cap bounds the walk.
    for (QString p = m_folder; !QDir(p).isRoot();) {
        const QString up = parentFolder(p);
        if (up == p || chain.size() > 4096) break;
        chain.prepend(up);
        p = up;
    }
    m_dir1->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // Each level is indented by two spaces; the item keeps its clean path in Qt::UserRole for
    // openFolderEntry.
    auto add = [this](const QString& path, const QIcon& icon, int depth, const QString& text) {
        auto* item = new QListWidgetItem(icon, QString(depth * 2, QLatin1Char(' ')) + text, m_dir1);
        item->setData(Qt::UserRole, path);
        return item;
    };
    QListWidgetItem* current = nullptr;
    for (int i = 0; i < chain.size(); ++i)
        current = add(chain.at(i), open, i, i == 0 ? nativePath(chain.at(i)) : QFileInfo(chain.at(i)).fileName());
    const QFileInfoList subs =
        QDir(m_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& sub : subs)
        add(QDir::cleanPath(sub.absoluteFilePath()), closed, int(chain.size()), sub.fileName());
    m_dir1->setCurrentItem(current);
}

void FolderDialog::openFolderEntry(QListWidgetItem* item)
{
    if (!item) return;
    BusyCount::Hold busy(m_busy);
    setFolder(item->data(Qt::UserRole).toString());
}

// Switches drive first, which may scan that drive's folder, then moves to the quick folder itself.
void FolderDialog::goToQuickFolder(const QString& path)
{
    if (path.isEmpty()) return;
    BusyCount::Hold busy(m_busy);
    const QString clean = cleanAbsolute(path);
    const int index = driveIndexFor(clean);
    if (index < 0) return;
    setDrive(m_volumes.at(index).root);
    if (m_unloaded) return;  // closed while the drive's folder was scanned
    setFolder(clean);
}

void FolderDialog::confirm() { closeAs(true); }

void FolderDialog::cancel() { closeAs(false); }

void FolderDialog::closeAs(bool confirmed)
{
    // A second close, or one arriving during a nested scan after unload, does nothing.
    if (m_unloaded) return;
    BusyCount::Hold busy(m_busy);
    SharedState& sh = m_ctx.state.shared;
    if (sh.previous_dialog == NoDialog) {
        if (confirmed) {
            confirmClipFolder();
            if (m_unloaded) return;  // closed while the folder was scanned
        }
    } else if (!confirmed) {
        // "取消" of the save-root picker: the save root it found stays.
        sh.save_root = m_saveRootAtLoad;
        if (m_ctx.view.setupLabel1) m_ctx.view.setupLabel1->setText(sh.save_root);
    }
    // Restores the dialog that was pending before this one and releases any waitForDialogs caller.
    sh.pending_dialog = sh.previous_dialog;
    sh.folder_dialog_closed = true;
    if (confirmed && sh.previous_dialog == NoDialog) setEnabledKeepingFocus(m_ctx.view.List3, true);
    unload();
}

void FolderDialog::confirmClipFolder()
{
    // Only a folder change scans; a folder confirmed as it was opened has not
    // been scanned unless the playlist already shows it.
    QTreeWidget* list = m_ctx.view.List3;
    // The playlist counts as showing this folder if a folder change scanned it, or if rows exist
    // whose clip_folder equals the shown text.
    const bool shown = m_scanned || (list->topLevelItemCount() > 0 && m_ctx.state.shared.clip_folder == folder());
    if (!shown) {
        dirChange();
        if (m_unloaded) return;
    }
    if (!QDir(m_folder).isReadable()) {
        showNotice(m_ctx, folderUnreadable(folder()));
    } else if (list->topLevelItemCount() == 0) {
        // The count is the files the scan did not look at: with more than kMaxClips files, the
        // extra files beyond kMaxClips; otherwise 0.
        showNotice(m_ctx, noClipsIn(folder(), std::max<qsizetype>(0, m_file1->count() - kMaxClips)));
    }
}

void FolderDialog::unload()
{
    // Safe to call twice; Form_open is cleared only if it still points at this dialog.
    if (m_unloaded) return;
    m_unloaded = true;
    if (m_ctx.view.Form_open == this) m_ctx.view.Form_open = nullptr;
    hide();
    // Deletion is handed to m_busy rather than done here, because this may run inside a nested
    // scan whose callers still use the dialog.
    m_busy.deleteWhenIdle(this);
    wakeDialogWaits();
}

void FolderDialog::closeEvent(QCloseEvent* event)
{
    // The window manager's close acts as "取消", so no wait stays stuck.
    cancel();
    event->accept();
}

void FolderDialog::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape cancels; with modifiers it goes to the base handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FolderDialog::event(QEvent* e)
{
    // The state is looked at later, in takeActivationBack(): a deactivation can
    // also come while the main window, and the state with it, is being destroyed.
    if (e->type() == QEvent::WindowDeactivate && !m_unloaded)
        QMetaObject::invokeMethod(this, &FolderDialog::takeActivationBack, Qt::QueuedConnection);
    return QWidget::event(e);
}

void FolderDialog::takeActivationBack()
{
    // Only from another window of this program, and never from a message box.
    if (m_unloaded || !isVisible() || m_ctx.state.shared.pending_dialog != FolderDialogId) return;
    const QWidget* active = QApplication::activeWindow();
    // Nothing happens when no window of this program is active or a modal or popup widget is
    // showing.
    if (!active || active == this || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    raise();
    activateWindow();
}

bool FolderDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so the focus is taken back after the current focus change has finished.
    if (watched == m_ok && event->type() == QEvent::FocusOut && !m_unloaded) {
        // "確定" keeps the keyboard focus: it takes it back once the change is done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_unloaded) m_ok->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    } else if (watched == m_dir1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return or Enter in the folder list opens the current entry and is consumed, so it does
        // not press the focused default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openFolderEntry(m_dir1->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

FolderDialog* loadFolderDialog(MainContext& ctx)
{
    // Reuses a dialog already open through the QPointer; a new one is parented to the main window.
    auto* dialog = qobject_cast<FolderDialog*>(ctx.view.Form_open.data());
    if (!dialog) {
        dialog = new FolderDialog(ctx, ctx.view.Main);
        ctx.view.Form_open = dialog;
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void btnOpenClick(MainContext& ctx)
{
    SharedState& sh = ctx.state.shared;
    // Cleared before showing so the wait below lasts until this dialog closes.
    sh.folder_dialog_closed = false;
    loadFolderDialog(ctx);
    if (!waitForDialogs([&sh] { return sh.folder_dialog_closed; })) return;
    MoviePlayer* player = ctx.view.MoviePlayer1;
    // After the dialog closes, a loaded clip longer than one second is moved to 0.033 s.
    if (player && !player->FileName().isEmpty() && player->Duration() > 1.0) player->SetPosition(0.033);
}

// Closes a still-open picker without a scan, save-root restore or playlist re-enable, then wakes
// all waits.
void closePendingFolderDialog(MainContext& ctx)
{
    SharedState& sh = ctx.state.shared;
    if (sh.folder_dialog_closed) return;
    if (auto* dialog = qobject_cast<FolderDialog*>(ctx.view.Form_open.data())) {
        sh.pending_dialog = sh.previous_dialog;
        dialog->unload();
    }
    sh.folder_dialog_closed = true;
    wakeDialogWaits();
}

bool waitForDialogs(const std::function<bool()>& done)
{
    // A wake can be meant for another dialog, so the condition is checked again and a new loop
    // started until it holds.
    while (!done()) {
        QEventLoop loop;
        g_waits.push_back(&loop);
        const int code = loop.exec();
        // Removed by pointer, as nested waits may have added and removed their own loops
        // meanwhile.
        g_waits.erase(std::find(g_waits.begin(), g_waits.end(), &loop));
        if (code != kWakeCode) return false;  // the application is ending
    }
    return true;
}

void wakeDialogWaits()
{
    // Exits every running wait; each one rechecks its own condition.
    for (QEventLoop* loop : g_waits) loop->exit(kWakeCode);
}

}  // namespace tolvin
