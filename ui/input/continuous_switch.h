#pragma once
// The "連續播放" switch: one checkable action, off by default, remembered per
// user (remembered_switch.h, key "playback/continuousPlay"). It is offered in the
// playlist's context menu, which this class gives the playlist, and in the
// video's (EvidenceActions::addMenuAction); the key L toggles it. At start and
// on every change it hands the state to setContinuousPlay, and once the
// playlist's rows have stopped changing it asks again which clip follows.
//
// Threads: GUI thread only. Owned by the main window.

#include "main_view.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;
class QMenu;

namespace tolvin {

class ContinuousPlaySwitch : public QObject {
    Q_OBJECT
public:
    // Reads the remembered state and applies it; installs the playlist's menu.
    explicit ContinuousPlaySwitch(MainContext& ctx);

    // The switch as the menus show it: checked while on.
    QAction* action() const { return m_action; }
    bool isOn() const;
    // As a click on the menu item: the key L.
    void toggle();

    // The context menu the playlist shows at this moment (for the caller to exec).
    QMenu* makePlaylistMenu(QWidget* parent);
    // Adds `action` (not owned) to the end of the playlist's menu.
    void addMenuAction(QAction* action);

private:
    void changed(bool on);
    void playlistChanged();

    MainContext& m_ctx;
    QAction* m_action = nullptr;
    QList<QPointer<QAction>> m_moreActions;
    QTimer m_requeue;  // restarted by each change of the playlist's rows
};

}  // namespace tolvin
