/*
 * PictureZoom keeps the factor and the shown part of the frame as fractions. ZoomControl, as the
 * video widget's event filter, feeds it wheel and drag events and repaints after each change.
 * zoom() and pan() both end in clampPart(), which keeps the part inside the frame and snaps back
 * to the whole frame at 1x.
 */
#include "engine/picture/picture_zoom.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tolvin::engine {

void PictureZoom::reset()
{
    m_factor = 1.0;
    m_part = QRectF(0, 0, 1, 1);
}

void PictureZoom::zoom(double notches, QPointF pointer, const QRectF& target)
{
    if (target.isEmpty() || !std::isfinite(notches)) return;
    // Each notch multiplies by 1.25: from 1x two notches in give 1.5625x, and eight notches out
    // from 2x clamp to 1x.
    const double factor = std::clamp(m_factor * std::pow(kStep, notches), 1.0, kMaxFactor);
    // Where the pointer is, as a fraction of the drawn picture, and the frame
    // point under it.
    const double fx = std::clamp((pointer.x() - target.left()) / target.width(), 0.0, 1.0);
    const double fy = std::clamp((pointer.y() - target.top()) / target.height(), 0.0, 1.0);
    const QPointF fixed(m_part.left() + fx * m_part.width(), m_part.top() + fy * m_part.height());
    const double size = 1.0 / factor;
    m_factor = factor;
    // The new part keeps `fixed` at the same fractions fx, fy: at 2x with the pointer at fx 0.5
    // over the whole frame, fixed is 0.5 and the part spans 0.25 to 0.75.
    m_part = QRectF(fixed.x() - fx * size, fixed.y() - fy * size, size, size);
    clampPart();
}

void PictureZoom::pan(QPointF delta, const QRectF& target)
{
    if (target.isEmpty() || !isZoomed()) return;
    // Screen pixels become frame fractions through the part's width per target width; the minus
    // sign makes the frame follow the pointer.
    m_part.translate(-delta.x() / target.width() * m_part.width(), -delta.y() / target.height() * m_part.height());
    clampPart();
}

void PictureZoom::clampPart()
{
    if (m_factor <= 1.0) {
        reset();
        return;
    }
    // The part is square with side 1/factor, so 1 minus its width is the furthest it can start.
    m_part.moveLeft(std::clamp(m_part.left(), 0.0, 1.0 - m_part.width()));
    m_part.moveTop(std::clamp(m_part.top(), 0.0, 1.0 - m_part.height()));
}

ZoomControl::ZoomControl(QWidget* video, std::function<QRectF()> target)
    : QObject(video),
      m_video(video),
      m_target(std::move(target))
{
    video->installEventFilter(this);
}

void ZoomControl::reset()
{
    m_dragging = false;
    if (!m_zoom.isZoomed()) return;
    m_zoom.reset();
    m_video->update();
}

bool ZoomControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_video) return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QRectF target = m_target();
        if (target.isEmpty() || !target.contains(wheel->position())) return false;
        // 120 angleDelta units make one wheel notch; finer devices send fractions of a notch.
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches == 0) return false;
        m_zoom.zoom(notches, wheel->position(), target);
        m_video->update();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_zoom.isZoomed() || mouse->button() != Qt::LeftButton) return false;
        m_dragging = true;
        m_last = mouse->position();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_zoom.pan(mouse->position() - m_last, m_target());
        m_last = mouse->position();
        m_video->update();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging) return false;
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

}  // namespace tolvin::engine
