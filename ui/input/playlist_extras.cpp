/*
 * Adds a picture tool tip and a double-click play to the playlist. A ToolTip event on the viewport
 * asks the thumbnail service for the row's facts and thumbnail, then shows whatever is already
 * known. It stores the row's path in m_tipPath. The service's factsReady and thumbnailReady
 * signals later update the open tip, but only when they concern that same path. Rows and paths map
 * to each other through clip_paths, indexed by the list's top-level row.
 */
#include "playlist_extras.h"

#include "camera_rows.h"
#include "clip_loading.h"
#include "clip_rules.h"
#include "movie_player.h"
#include "picture_button.h"
#include "picture_tip.h"
#include "slider_values.h"
#include "thumbnail_service.h"

#include <QHelpEvent>
#include <QTreeWidget>

#include <algorithm>

namespace tolvin {

namespace {

// The size of the tip's picture: the large thumbnail at half its side.
constexpr int kTipPictureSide = 192;

QImage forTip(const QImage& thumbnail)
{
    // A null thumbnail stays null, and larger ones only shrink. Example: a 384×216 thumbnail
    // becomes 192×108, while 160×90 is kept as is.
    if (thumbnail.isNull()) return {};
    return thumbnail.width() > kTipPictureSide || thumbnail.height() > kTipPictureSide
               ? thumbnail.scaled(kTipPictureSide, kTipPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : thumbnail;
}

}  // namespace

QString clipRowToolTip(const QDateTime& fileTime, double seconds)
{
    // Milliseconds are dropped so the end reads in whole seconds: 12:00:05.750 shows 12:00:05.
    const QDateTime end = fileTime.addMSecs(-fileTime.time().msec());
    const QString endText = end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A length of 0 or less counts as unknown and gives the two-line tip.
    const std::optional<QString> start = seconds > 0 ? clipStart(fileTime, seconds) : std::nullopt;
    if (!start) return QStringLiteral("結束：%1\n無法讀取影片長度").arg(endText);
    return QStringLiteral("開始：%1\n結束：%2\n長度：%3").arg(*start, endText, Sec2Text(wholeSeconds(seconds)));
}

QString clipRowPendingToolTip() { return QStringLiteral("讀取影片長度中…"); }

QString withCamerasLine(const QString& tip, const std::vector<Camera>& cameras)
{
    if (cameras.size() < 2) return tip;
    std::vector<QChar> letters;
    for (const Camera& camera : cameras) letters.push_back(camera.letter);
    return tip + QLatin1Char('\n') + camerasText(letters);
}

QString PlaylistExtras::tipText(int row, const ClipFacts& facts) const
{
    return withCamerasLine(clipRowToolTip(facts.modified, facts.seconds),
                           withStreams(rowCameras(m_ctx, row), facts.videoStreams));
}

PlaylistExtras::PlaylistExtras(MainContext& ctx, ThumbnailService* thumbnails)
    : QObject(ctx.view.List3),
      m_ctx(ctx),
      m_thumbnails(thumbnails)
{
    QTreeWidget* list = ctx.view.List3;
    list->viewport()->installEventFilter(this);
    m_tip = new PictureTip(list->viewport());
    if (thumbnails) {
        connect(thumbnails, &ThumbnailService::factsReady, this, &PlaylistExtras::factsArrived);
        connect(thumbnails, &ThumbnailService::thumbnailReady, this,
                [this](const QString& path) { thumbnailArrived(path); });
    }
    // The first click of the two loads the row (the playlist's click); the
    // double-click loads it when that click did not, then plays it as the
    // play button does.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        QTreeWidget* list = m_ctx.view.List3;
        if (!list->isEnabled()) return;
        const int row = list->indexOfTopLevelItem(item);
        const QString& path = m_ctx.state.shared.clip_paths[size_t(std::max(row, 0))];
        // Loads only when the row is not the current one or the player holds another file, so a
        // load already done by the first click is not repeated.
        if (row < 0 || m_ctx.state.main.current_index != row || m_ctx.view.MoviePlayer1->FileName() != path) {
            list->setCurrentItem(item);
            List3Click(m_ctx);
        }
        PictureButton* play = m_ctx.view.BTN_PLAY;
        // The play button is clicked only when it is shown and enabled, as a user could click it.
        if (play->isVisible() && play->isEnabled()) play->click();
    });
}

QString PlaylistExtras::pathOf(int row) const
{
    const auto& paths = m_ctx.state.shared.clip_paths;
    // The row must exist both in the list and in clip_paths. Otherwise the path is empty, which
    // the callers read as no tip.
    if (row < 0 || row >= m_ctx.view.List3->topLevelItemCount() || size_t(row) >= paths.size()) return {};
    return paths[size_t(row)];
}

QString PlaylistExtras::rowToolTip(int row)
{
    const QString path = pathOf(row);
    if (path.isEmpty() || !m_thumbnails) return {};
    // Asked on every hover even when the answer is known, so a changed clip is read again. The
    // answers arrive through factsArrived and thumbnailArrived.
    m_thumbnails->requestFacts(path);
    m_thumbnails->requestThumbnail(path);
    const std::optional<ClipFacts> facts = m_thumbnails->knownFacts(path);
    if (!facts) return clipRowPendingToolTip();
    if (!facts->modified.isValid()) return {};  // the file is gone
    return tipText(row, *facts);
}

QImage PlaylistExtras::rowPicture(int row) const
{
    const QString path = pathOf(row);
    if (path.isEmpty() || !m_thumbnails) return {};
    bool failed = false;
    const QImage thumbnail = m_thumbnails->knownThumbnail(path, &failed);
    // 192 × 9 / 16 gives 108, so the placeholder is 192×108.
    if (failed) return PictureTip::unavailablePicture(QSize(kTipPictureSide, kTipPictureSide * 9 / 16));
    return forTip(thumbnail);
}

void PlaylistExtras::factsArrived(const QString& path, const ClipFacts& facts)
{
    // Ignores answers about another clip, or any answer while the tip is hidden, since the hover
    // has moved on.
    if (path != m_tipPath || !m_tip->isVisible()) return;
    if (!facts.modified.isValid()) {
        m_tip->hide();
        return;
    }
    m_tip->setText(tipText(rowOf(path), facts));
}

int PlaylistExtras::rowOf(const QString& path) const
{
    return int(std::find(m_ctx.state.shared.clip_paths.begin(), m_ctx.state.shared.clip_paths.end(), path) -
               m_ctx.state.shared.clip_paths.begin());
}

void PlaylistExtras::thumbnailArrived(const QString& path)
{
    if (path != m_tipPath || !m_tip->isVisible()) return;
    m_tip->setPicture(rowPicture(rowOf(path)));
}

bool PlaylistExtras::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidget* list = m_ctx.view.List3;
    QTreeWidgetItem* item = list->itemAt(help->pos());
    const int row = item ? list->indexOfTopLevelItem(item) : -1;
    const QString text = item ? rowToolTip(row) : QString();
    // No item or an empty text hides the tip and forgets its path, so late answers are ignored.
    if (text.isEmpty()) {
        m_tip->hide();
        m_tipPath.clear();
    } else {
        m_tipPath = pathOf(row);
        m_tip->showFor(help->globalPos(), list->visualItemRect(item), text, rowPicture(row));
    }
    // Returning true keeps the list's own tool tip from showing over this one.
    return true;
}

}  // namespace tolvin
