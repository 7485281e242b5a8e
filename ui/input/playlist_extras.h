#pragma once
// What the playlist tells and takes beyond a click: a row's tool tip with the
// clip's recording start, end and length (found when the pointer rests on
// the row, so the scan stays as quick as it was), and a double-click that
// loads the row's clip and plays it.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QDateTime>
#include <QObject>

#include <map>

namespace tolvin {

// The tool tip of a clip whose file was last modified at `fileTime` (the end
// of the recording) and that lasts `seconds`: three lines, start, end and
// length; when the length is unknown (0), the end and "無法讀取影片長度".
QString clipRowToolTip(const QDateTime& fileTime, double seconds);

class PlaylistExtras : public QObject {
    Q_OBJECT
public:
    // Watches ctx.view.List3 (its parent).
    explicit PlaylistExtras(MainContext& ctx);

    // The tool tip of row `row` (0-based); empty for no such row. Lengths are
    // found once per file and kept while the file stays unchanged.
    QString rowToolTip(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Known {
        QDateTime modified;
        qint64 size = 0;
        double seconds = 0;
    };
    MainContext& m_ctx;
    std::map<QString, Known> m_lengths;  // by clip path
};

}  // namespace tolvin
