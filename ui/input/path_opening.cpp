#include "path_opening.h"

#include "clip_loading.h"
#include "clip_rules.h"
#include "clip_scan.h"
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
#include <cstdio>

namespace tolvin {

bool mayOpenPath(const MainContext& ctx) {
    const PictureButton* open = ctx.view.btn_open[0];
    return open && open->isVisible() && open->isEnabled() && ctx.state.shared.pending_dialog == NoDialog;
}

bool isOpenablePath(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return false;
    return info.isDir() || (info.isFile() && isClipName(info.fileName()));
}

bool openPath(MainContext& ctx, const QString& path) {
    if (!mayOpenPath(ctx) || !isOpenablePath(path)) return false;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QDir dir(folder);
    const QString shown = nativePath(QDir::cleanPath(folder));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    ScanClips(ctx, shown, files);
    if (info.isDir()) {
        // What the folder dialog's "確定" says of such a folder.
        if (!dir.isReadable()) showNotice(ctx, folderUnreadable(shown));
        else if (ctx.view.List3->topLevelItemCount() == 0)
            showNotice(ctx, noClipsIn(shown, std::max<qsizetype>(0, files.size() - kMaxClips)));
        return true;
    }

    // The clip's row, by its full path as the scan recorded it.
    const QString clip = nativePath(info.absoluteFilePath());
    QTreeWidget* list = ctx.view.List3;
    for (int r = 0; r < list->topLevelItemCount() && r < int(ctx.state.shared.clip_paths.size()); ++r) {
        if (QFileInfo(ctx.state.shared.clip_paths[size_t(r)]) != QFileInfo(clip)) continue;
        list->setCurrentItem(list->topLevelItem(r));
        list->scrollToItem(list->topLevelItem(r));
        List3Click(ctx);
        break;
    }
    return true;
}

void openPathWhenShown(MainContext& ctx, const QString& path) {
    QTimer::singleShot(0, ctx.view.Main, [&ctx, path] {
        if (!openPath(ctx, path))
            std::fprintf(stderr, "tolvin：無法開啟 %s\n", QFile::encodeName(QDir::toNativeSeparators(path)).constData());
    });
}

DropOpener::DropOpener(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx) {
    ctx.view.Main->setAcceptDrops(true);
    ctx.view.Main->installEventFilter(this);
}

QString DropOpener::acceptedPath(const QMimeData* data) const {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !mayOpenPath(m_ctx)) return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return isOpenablePath(path) ? path : QString();
}

bool DropOpener::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (acceptedPath(drag->mimeData()).isEmpty()) {
            drag->ignore();  // the pointer shows no-drop
        } else {
            drag->acceptProposedAction();
        }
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
