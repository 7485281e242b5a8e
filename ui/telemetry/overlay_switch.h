#pragma once
// The GPS overlay switch: one checkable action "顯示 GPS 資訊", off by
// default, remembered per user (remembered_switch.h, key "view/telemetryOverlay"),
// offered in the video's context menu (EvidenceActions::addMenuAction); the
// key G toggles it. While on and a clip is loaded, a TelemetryOverlay lies
// over the video (or the full-screen video) and follows the shown frame.
//
// Threads: GUI thread only. Owned by the main window.

#include "main_view.h"
#include "telemetry_overlay.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;

namespace tolvin {

class TelemetryOverlaySwitch : public QObject {
    Q_OBJECT
public:
    explicit TelemetryOverlaySwitch(MainContext& ctx);

    QAction* action() const { return m_action; }
    bool isOn() const;
    void toggle();  // as a click on the menu item: the key G
    TelemetryOverlay* overlay() const { return m_overlay; }

private:
    void changed(bool on);
    void refresh();

    MainContext& m_ctx;
    QAction* m_action = nullptr;
    QPointer<TelemetryOverlay> m_overlay;
    // Follows seeks and steps (which send no PositionChanged while paused)
    // and the full-screen switch; runs only while the switch is on.
    QTimer m_follow;
};

}  // namespace tolvin
