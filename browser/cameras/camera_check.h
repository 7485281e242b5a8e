#pragma once
// Checks the listed rows' cameras by recording start, and notes the video
// streams of the rows' main files, without the window ever waiting: the
// clips' lengths come from the thumbnail service's threads (the facts the
// tool tips and the timeline use, and keep).
//
// For a folder of several cameras, every camera file of the listed rows is
// asked for; once a row's files are all known, pairByStart() decides its
// cameras (camera_rows.h). When every row is checked and a partner was left
// unpaired, name_play says so (a notice about the folder). The facts of any
// row's main file that arrive (a tool tip asked for them) note its video
// streams, so a file holding several cameras shows them too. A folder of
// one camera asks for nothing.
//
// Threads: GUI thread only. Owned by the playlist (its parent).

#include "main_view.h"
#include "notices.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <map>
#include <vector>

namespace tolvin {

class ThumbnailService;
struct ClipFacts;

// The notice of partners left unpaired (their paths): their start lies more
// than 3 s from their main camera's.
Notice partnersUnpaired(const QStringList& paths);

class CameraCheck : public QObject {
    Q_OBJECT
public:
    CameraCheck(MainContext& ctx, ThumbnailService* thumbnails);

    // True while rows of the listed folder wait for their check.
    bool checking() const { return !m_waiting.empty() || m_refresh.isActive(); }

signals:
    // Row `row`'s cameras changed (checked, or its streams found).
    void rowCamerasChanged(int row);

private:
    void refresh();
    void factsArrived(const QString& path, const ClipFacts& facts);
    bool checkRow(int row);
    void askAgain();
    void tellUnpaired();

    MainContext& m_ctx;
    QPointer<ThumbnailService> m_thumbnails;
    QTimer m_refresh;  // the playlist's rows changed
    QTimer m_retry;  // asks again for what has not come (other work may drop it)
    std::multimap<QString, int> m_waiting;  // camera file -> rows waiting for its facts
    QStringList m_told;  // the unpaired partners the notice named
};

}  // namespace tolvin
