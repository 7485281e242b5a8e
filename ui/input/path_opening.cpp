/*
 * Opens a folder or clip handed in from a drop or from the command line. Both paths go through
 * openPath(), which is gated by mayOpenPath() and isOpenablePath(). openPath() scans the folder
 * into the playlist. For a clip, it then finds the clip's row, either by the row's own path or as
 * another camera's file of that row, and loads it as a click would. The notice helpers build a
 * short text and a full-path text that explain a refusal.
 */
#include "path_opening.h"

#include "camera_rows.h"
#include "camera_set.h"
#include "clip_loading.h"
#include "clip_rules.h"
#include "clip_scan.h"
#include "error_texts.h"
#include "notices.h"
#include "paths.h"
#include "picture_button.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tolvin {

namespace {

// Why `path` is no folder or clip openPath() takes.
Notice pathNotOpened(const QString& path)
{
    const QFileInfo info(path);
    // A path with no file name, such as one ending in a separator, shows the whole native path
    // instead.
    const QString name = info.fileName().isEmpty() ? nativePath(path) : info.fileName();
    QString why;
    // Causes are checked in order. A file that passes every check was refused only because
    // mayOpenPath() said no, hence the last text.
    if (!info.exists())
        why = errorText(ENOENT);
    else if (!info.isDir() && !info.isFile())
        why = QStringLiteral("不是一般的檔案（可能是管線、裝置或通訊端）");
    else if (!cameraClipName(info.fileName()))
        why = QStringLiteral("不是行車紀錄影片檔（檔名須為八位數字加 .AVI，如 00000001.AVI）");
    else
        why = QStringLiteral("現在不能開啟");
    return {QStringLiteral("無法開啟 %1：%2").arg(name, why),
            QStringLiteral("無法開啟 %1：%2").arg(nativePath(path), why)};
}

// A clip whose folder's playlist does not list it: it lies beyond the files
// the scan looks at.
Notice clipNotListed(const QString& path)
{
    return {QStringLiteral("播放清單沒有列出 %1").arg(QFileInfo(path).fileName()),
            QStringLiteral("播放清單沒有列出 %1：資料夾只列出依名稱排序的前 %2 個檔案中的影片")
                .arg(nativePath(path))
                .arg(kMaxClips)};
}

// Why a drop of `data` is refused, while a drop could be taken.
Notice dropRefused(const QMimeData* data)
{
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    // Count is checked before locality, so three dropped local files are refused for their number.
    if (urls.size() > 1) {
        const QString text = QStringLiteral("一次只能開啟一個資料夾或影片檔（拖放了 %1 個）").arg(urls.size());
        return {text, text};
    }
    if (urls.isEmpty() || !urls.constFirst().isLocalFile()) {
        const QString text = QStringLiteral("只能開啟這台電腦上的資料夾或影片檔");
        return {text, text};
    }
    return pathNotOpened(urls.constFirst().toLocalFile());
}

}  // namespace

bool mayOpenPath(const MainContext& ctx)
{
    const PictureButton* open = ctx.view.btn_open[0];
    // A missing open button means nothing can be opened.
    return open && open->isVisible() && open->isEnabled() && ctx.state.shared.pending_dialog == NoDialog;
}

bool isOpenablePath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return false;
    // Any camera's clip: 00000001.AVI, or 00000001F.AVI / 00000001_R.AVI of
    // a recorder with several cameras (camera_set.h).
    return info.isDir() || (info.isFile() && cameraClipName(info.fileName()));
}

bool openPath(MainContext& ctx, const QString& path)
{
    if (!mayOpenPath(ctx) || !isOpenablePath(path)) return false;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QDir dir(folder);
    const QString shown = nativePath(QDir::cleanPath(folder));
    // Files are sorted by name, ignoring case, before the scan. noClipsIn gets the count of files
    // past kMaxClips, floored at 0. Example: 1200 files with a kMaxClips of 1000 gives 200.
    const QStringList files = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    ScanClips(ctx, shown, files);
    if (info.isDir()) {
        // What the folder dialog's "確定" says of such a folder.
        if (!dir.isReadable())
            showNotice(ctx, folderUnreadable(shown));
        else if (ctx.view.List3->topLevelItemCount() == 0)
            showNotice(ctx, noClipsIn(shown, std::max<qsizetype>(0, files.size() - kMaxClips)));
        // A folder returns true even when it lists no clips; the notice is the only sign.
        return true;
    }

    // The clip's row, by its full path as the scan recorded it.
    const QString clip = nativePath(info.absoluteFilePath());
    QTreeWidget* list = ctx.view.List3;
    // The loop also stops at clip_paths' size, so a row without a recorded path is never read.
    for (int r = 0; r < list->topLevelItemCount() && r < int(ctx.state.shared.clip_paths.size()); ++r) {
        // Compared as QFileInfo rather than as strings, so two spellings of one file still match.
        if (QFileInfo(ctx.state.shared.clip_paths[size_t(r)]) != QFileInfo(clip)) continue;
        list->setCurrentItem(list->topLevelItem(r));
        list->scrollToItem(list->topLevelItem(r));
        List3Click(ctx);
        return true;
    }
    // Another camera's file of a listed moment: the moment's row.
    for (int r = 0; r < list->topLevelItemCount() && r < int(ctx.state.shared.clip_paths.size()); ++r) {
        const std::vector<Camera> cameras = rowCameras(ctx, r);
        if (std::none_of(cameras.begin(), cameras.end(),
                         [&](const Camera& c) { return QFileInfo(c.path) == QFileInfo(clip); }))
            continue;
        list->setCurrentItem(list->topLevelItem(r));
        list->scrollToItem(list->topLevelItem(r));
        List3Click(ctx);
        return true;
    }
    // Still true: the folder was listed, and only the clip has no row.
    showNotice(ctx, clipNotListed(clip));
    return true;
}

void openPathWhenShown(MainContext& ctx, const QString& path)
{
    // Delay 0 runs this once the event loop starts. ctx is captured by reference, so it must
    // outlive the main window's queued call.
    QTimer::singleShot(0, ctx.view.Main, [&ctx, path] {
        if (openPath(ctx, path)) return;
        const Notice notice = pathNotOpened(path);
        showNotice(ctx, notice);
        std::fprintf(stderr, "tolvin：%s\n", notice.detail.toLocal8Bit().constData());
    });
}

DropOpener::DropOpener(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    ctx.view.Main->setAcceptDrops(true);
    ctx.view.Main->installEventFilter(this);
}

QString DropOpener::acceptedPath(const QMimeData* data) const
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !mayOpenPath(m_ctx)) return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return isOpenablePath(path) ? path : QString();
}

bool DropOpener::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // DragMove is checked too, because mayOpenPath can change while the pointer stays over the
        // window.
        if (acceptedPath(drag->mimeData()).isEmpty()) {
            drag->ignore();  // the pointer shows no-drop
            // Says why, once per drag, unless the window takes no drops now.
            if (event->type() == QEvent::DragEnter && mayOpenPath(m_ctx))
                showNotice(m_ctx, dropRefused(drag->mimeData()));
        } else {
            drag->acceptProposedAction();
        }
        // The event is consumed either way, so the window's own handlers never see drags.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = acceptedPath(drop->mimeData());
        if (path.isEmpty()) {
            drop->ignore();
        } else {
            drop->acceptProposedAction();
            openPath(m_ctx, path);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace tolvin
