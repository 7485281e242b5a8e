/*
 * A frameless top-level window with a hidden cursor that leaves all painting to the paint callback
 * and passes Esc and double-clicks to the leave callback.
 */
#include "engine/picture/full_screen_view.h"

#include <QKeyEvent>
#include <QPainter>

namespace tolvin::engine {

FullScreenView::FullScreenView(std::function<void(QPainter&, QSize)> paint, std::function<void()> leave)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_paint(std::move(paint)),
      m_leave(std::move(leave))
{
    // Qt skips clearing the background, so the paint callback must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::BlankCursor);
}

void FullScreenView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_paint(painter, size());
}

void FullScreenView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        m_leave();
    else
        QWidget::keyPressEvent(event);
}

void FullScreenView::mouseDoubleClickEvent(QMouseEvent*) { m_leave(); }

}  // namespace tolvin::engine
