#pragma once
// What the playlist tells and takes beyond a click: a row's tool tip with the
// clip's thumbnail beside its recording start, end and length (and the
// cameras of a row that has several), and a
// double-click that loads the row's clip and plays it.
//
// The tool tip never waits for the clip: its length and thumbnail come from
// the thumbnail service's threads (and their caches), and the tip shows what
// is known at once and fills in the rest when it arrives. A damaged clip on a
// slow card holds a worker thread, never the window.
//
// Threads: GUI thread only.

#include "camera_set.h"
#include "main_view.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>

namespace tolvin {

class PictureTip;
class ThumbnailService;
struct ClipFacts;

// The tool tip of a clip whose file was last modified at `fileTime` (the end
// of the recording) and that lasts `seconds`: three lines, start, end and
// length; when the length is unknown (0), the end and "無法讀取影片長度".
QString clipRowToolTip(const QDateTime& fileTime, double seconds);

// The tip's text while the clip's length is being read.
QString clipRowPendingToolTip();

// `tip` and, for a row of several cameras, a line naming them
// ("攝影機：前、後"); `tip` alone for one camera.
QString withCamerasLine(const QString& tip, const std::vector<Camera>& cameras);

class PlaylistExtras : public QObject {
    Q_OBJECT
public:
    // Watches ctx.view.List3 (its parent); `thumbnails` answers for the clips.
    PlaylistExtras(MainContext& ctx, ThumbnailService* thumbnails);

    // The tool tip text of row `row` (0-based) as known now, and asks the
    // service again (the clip may have changed): empty for no such row or a
    // clip that is gone, clipRowPendingToolTip() until the length is known.
    QString rowToolTip(int row);
    // The row's thumbnail as known now: null until it is, a marked
    // placeholder when the clip gives no picture.
    QImage rowPicture(int row) const;
    // The tip while it shows (or last showed).
    PictureTip* tip() const { return m_tip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString pathOf(int row) const;
    int rowOf(const QString& path) const;
    // The tip of row `row` whose main file's facts are `facts`: the times,
    // and its cameras when it has several.
    QString tipText(int row, const ClipFacts& facts) const;
    void factsArrived(const QString& path, const ClipFacts& facts);
    void thumbnailArrived(const QString& path);

    MainContext& m_ctx;
    QPointer<ThumbnailService> m_thumbnails;
    PictureTip* m_tip = nullptr;
    QString m_tipPath;  // the clip the tip is about
};

}  // namespace tolvin
