#pragma once
// The camera views, for clips filmed by more than one camera: menu entries
// in the video's context menu and their keys.
//   V  "切換鏡頭畫面": main camera only → picture-in-picture → side by side →
//      (three cameras) a row → main camera only
//   W  "切換主鏡頭": the next camera becomes the large (first) one
//   R  "後鏡頭左右翻轉": the rear camera mirrored, on / off
//      "子畫面移到下一個角落": the picture-in-picture to the next corner
//      (it can also be dragged there; a click on it swaps the two)
// The view is remembered per user (user_settings.h, keys under "cameraView/")
// and handed to the video control at start and on every change, also when
// the user changed it on the picture itself.
//
// Threads: GUI thread only. Owned by the main window.

#include "camera_view.h"
#include "main_view.h"

#include <QList>
#include <QObject>

class QAction;

namespace tolvin {

class CameraViewSwitch : public QObject {
    Q_OBJECT
public:
    // Reads the remembered view and hands it to the video control.
    explicit CameraViewSwitch(MainContext& ctx);

    // The menu entries, in menu order.
    QList<QAction*> actions() const { return {m_cycle, m_swap, m_mirror, m_corner}; }
    void cycleView();  // the key V
    void swapMain();  // the key W
    void toggleMirror();  // the key R

private:
    void nextCorner();
    void apply(const CameraView& view);
    CameraView current() const;

    MainContext& m_ctx;
    QAction* m_cycle = nullptr;
    QAction* m_swap = nullptr;
    QAction* m_mirror = nullptr;
    QAction* m_corner = nullptr;
};

}  // namespace tolvin
