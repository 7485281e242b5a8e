/*
 * Filters left-button presses and releases on the video widget to rearrange a two-camera
 * picture-in-picture view. A press inside the second placement's rect is swallowed and remembered.
 * The matching release either makes that camera the main one, if the pointer moved at most
 * kClickSlop, or moves the small picture to the corner of the large one nearest the release.
 * Placements and view are fetched fresh through the callbacks on every event, and the result
 * leaves through the change callback.
 */
#include "engine/views/view_control.h"

#include <QMouseEvent>
#include <QWidget>

namespace tolvin::engine {

namespace {

constexpr int kClickSlop = 4;  // pixels a click may move and still be a click

}  // namespace

CameraView::Corner nearestCorner(const QRect& area, QPoint point)
{
    const QPoint centre = area.center();
    // A point exactly on the centre counts as right or bottom, e.g. centre (100,50) and point
    // (100,20) give TopRight.
    const bool left = point.x() < centre.x();
    const bool top = point.y() < centre.y();
    if (top) return left ? CameraView::Corner::TopLeft : CameraView::Corner::TopRight;
    return left ? CameraView::Corner::BottomLeft : CameraView::Corner::BottomRight;
}

ViewControl::ViewControl(QWidget* video, std::function<std::vector<CameraPlacement>()> placements,
                         std::function<CameraView()> view, std::function<void(const CameraView&)> change)
    : QObject(video),
      m_video(video),
      m_placements(std::move(placements)),
      m_view(std::move(view)),
      m_change(std::move(change))
{
    video->installEventFilter(this);
}

bool ViewControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_video) return false;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const std::vector<CameraPlacement> places = m_placements();
    const CameraView view = m_view();
    // Any other layout clears a pending press, so a later release is not taken as the end of a
    // drag.
    if (places.size() != 2 || view.mode != CameraView::Mode::PictureInPicture) {
        m_pressed = false;
        return false;
    }
    const QPoint at = mouse->position().toPoint();
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = places[1].rect.contains(at);
        m_pressAt = at;
        return m_pressed;
    }
    if (!m_pressed) return false;
    m_pressed = false;
    CameraView next = view;
    // Manhattan distance: a press at (10,10) released at (12,12) has moved 4 and is still a click.
    if ((at - m_pressAt).manhattanLength() <= kClickSlop)
        next.main = places[1].camera;  // the small one becomes the large one
    else
        next.corner = nearestCorner(places[0].rect, at);
    m_change(next);
    return true;
}

}  // namespace tolvin::engine
