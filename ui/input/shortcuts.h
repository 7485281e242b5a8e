#pragma once
// The keyboard: shortcuts on the main window and on the full-screen video,
// whichever control has the focus. Each key does what its button does, under
// the button's own conditions (a key for a button that is hidden or disabled
// does nothing), plus a few moves only keys make:
//
//   Space            stopped: play; playing or paused: the pause button
//   Left / Right     paused: the one-second steps; playing: 5 s back / forward
//   , / .            paused: one frame back / forward
//   Up / Down        volume up / down by the volume slider's page step
//   M  X  F          mute, speed, screen switch (Esc also leaves full screen)
//   S  C             snapshot, thirty-frame capture
//   Ctrl+O           the open button
//   Page Up / Down   the previous / next playlist row, as a click on it
//   I  O             the start / end mark of a stretch to export
//   E                the export dialog (the stretch between the marks)
//   L                the "連續播放" switch on / off
//   G                the GPS values over the picture on / off
//   T                the timeline window "行車時間軸" open / closed
//   P                the drive map "行車地圖" open / closed
//   V  W  R          the camera views: the next view, the next camera large,
//                    the rear camera mirrored (camera_view_switch.h)
//   [  ]             the other camera 0.1 s earlier / later against the main
//                    one, remembered for the folder (Ctrl: 10 ms; camera_feeds.h)
//   B                the masks mode "加上遮蔽…" on / off
//   F1               a window listing these keys
//
// Keys act only while the main window or the full-screen video is the active
// window: never inside the folder or settings dialogs or a message box. The
// shortcuts are switched off while another window has the focus, so that
// window gets its keys (arrows, Space, Enter) as if they did not exist.
// Threads: GUI thread only.

#include "main_view.h"

#include <QObject>
#include <QPointer>

class QKeySequence;
class QShortcut;
class QWindow;

namespace tolvin {

class KeyHelpWindow;

class KeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    // Installs the shortcuts on ctx.view.Main (their parent and owner).
    explicit KeyboardShortcuts(MainContext& ctx);

    // The F1 window while it is open; null otherwise.
    QWidget* helpWindow() const;

private:
    void add(const QKeySequence& key, void (KeyboardShortcuts::*action)());
    bool mayAct() const;
    void followFocusWindow(QWindow* focused);

    void space();
    void left();
    void right();
    void frameBack();
    void frameForward();
    void volumeUp();
    void volumeDown();
    void mute();
    void speed();
    void screenSwitch();
    void snapshot();
    void capture();
    void open();
    void previousRow();
    void nextRow();
    void help();
    void markIn();
    void markOut();
    void exportStretch();
    void continuousPlay();
    void telemetryOverlay();
    void timeline();
    void driveMap();
    void cycleCameraView();
    void swapMainCamera();
    void mirrorRearCamera();
    void nudgeCamera(int steps);  // steps of 10 ms
    void cameraEarlier();
    void cameraLater();
    void cameraEarlierFine();
    void cameraLaterFine();
    void masks();

    void moveVolume(int direction);
    void chooseRow(int offset);

    MainContext& m_ctx;
    QPointer<KeyHelpWindow> m_help;
    QList<QShortcut*> m_shortcuts;
};

}  // namespace tolvin
