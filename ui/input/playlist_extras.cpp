#include "playlist_extras.h"

#include "clip_loading.h"
#include "clip_probe.h"
#include "clip_rules.h"
#include "movie_player.h"
#include "picture_button.h"
#include "slider_values.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

QString clipRowToolTip(const QDateTime& fileTime, double seconds) {
    const QDateTime end = fileTime.addMSecs(-fileTime.time().msec());
    const QString endText = end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const std::optional<QString> start = seconds > 0 ? clipStart(fileTime, seconds) : std::nullopt;
    if (!start) return QStringLiteral("結束：%1\n無法讀取影片長度").arg(endText);
    return QStringLiteral("開始：%1\n結束：%2\n長度：%3").arg(*start, endText, Sec2Text(wholeSeconds(seconds)));
}

PlaylistExtras::PlaylistExtras(MainContext& ctx) : QObject(ctx.view.List3), m_ctx(ctx) {
    QTreeWidget* list = ctx.view.List3;
    list->viewport()->installEventFilter(this);
    // The first click of the two loads the row (the playlist's click); the
    // double-click loads it when that click did not, then plays it as the
    // play button does.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        QTreeWidget* list = m_ctx.view.List3;
        if (!list->isEnabled()) return;
        const int row = list->indexOfTopLevelItem(item);
        const QString& path = m_ctx.state.shared.clip_paths[size_t(std::max(row, 0))];
        if (row < 0 || m_ctx.state.main.current_index != row || m_ctx.view.MoviePlayer1->FileName() != path) {
            list->setCurrentItem(item);
            List3Click(m_ctx);
        }
        PictureButton* play = m_ctx.view.BTN_PLAY;
        if (play->isVisible() && play->isEnabled()) play->click();
    });
}

QString PlaylistExtras::rowToolTip(int row) {
    const auto& paths = m_ctx.state.shared.clip_paths;
    if (row < 0 || row >= m_ctx.view.List3->topLevelItemCount() || size_t(row) >= paths.size()) return {};
    const QString path = paths[size_t(row)];
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    Known& known = m_lengths[path];
    if (known.modified != info.lastModified() || known.size != info.size()) {
        known = {info.lastModified(), info.size(), probeClipLength(path)};
    }
    return clipRowToolTip(info.lastModified(), known.seconds);
}

bool PlaylistExtras::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidget* list = m_ctx.view.List3;
    QTreeWidgetItem* item = list->itemAt(help->pos());
    const QString text = item ? rowToolTip(list->indexOfTopLevelItem(item)) : QString();
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, list->viewport(), list->visualItemRect(item));
    return true;
}

}  // namespace tolvin
