#pragma once
// The mouse side of the camera views on a video widget (as its event
// filter): in picture-in-picture, a click on the small picture makes that
// camera the large one, and dragging it drops it in the corner nearest to
// where it is let go. Everything else passes through untouched (the zoom's
// wheel and drag included).
//
// Threads: GUI thread only.

#include "camera_view.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <vector>

class QWidget;

namespace tolvin::engine {

class ViewControl : public QObject {
public:
    // `placements` tells where the cameras are drawn in the widget now;
    // `view` the view shown; `change` is called with the view the user chose.
    ViewControl(QWidget* video, std::function<std::vector<CameraPlacement>()> placements,
                std::function<CameraView()> view, std::function<void(const CameraView&)> change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_video;
    std::function<std::vector<CameraPlacement>()> m_placements;
    std::function<CameraView()> m_view;
    std::function<void(const CameraView&)> m_change;
    bool m_pressed = false;  // a left press on the small picture, not yet released
    QPoint m_pressAt;
};

// The corner of `area` nearest to `point`.
CameraView::Corner nearestCorner(const QRect& area, QPoint point);

}  // namespace tolvin::engine
