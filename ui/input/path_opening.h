#pragma once
// Opening a folder or a clip handed in from outside the folder dialog: a drop
// on the main window, or the command line.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QObject>

class QMimeData;

namespace tolvin {

// True while the open button would act: it is shown and clickable (nothing
// plays) and no dialog is open.
bool mayOpenPath(const MainContext& ctx);

// True when `path` is something openPath() takes: an existing folder, or an
// existing file with a recorder clip name (eight digits, ".AVI" or ".avi").
bool isOpenablePath(const QString& path);

// Lists the clips of `path` (a folder), as choosing that folder in the folder
// dialog and pressing "確定" does; for a clip, lists its folder and then loads
// the clip as a click on its row does (a clip the playlist does not list is
// said in name_play). Returns false, and changes nothing, when mayOpenPath()
// or isOpenablePath() says no.
bool openPath(MainContext& ctx, const QString& path);

// The command line's path: opened as soon as the event loop runs (the window
// is up by then). Why one cannot be opened is said in name_play and on stderr.
void openPathWhenShown(MainContext& ctx, const QString& path);

// Takes drops on the main window: one local folder or clip, while
// mayOpenPath(); anything else is refused (the pointer shows no-drop), and
// while a drop could be taken name_play says why.
class DropOpener : public QObject {
    Q_OBJECT
public:
    // Watches ctx.view.Main (its parent) and lets it take drops.
    explicit DropOpener(MainContext& ctx);

    // The path a drop of `data` would open now; empty when it is refused.
    QString acceptedPath(const QMimeData* data) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainContext& m_ctx;
};

}  // namespace tolvin
