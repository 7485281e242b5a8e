#include "picture_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace tolvin {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A pressed button shifts its picture one pixel down and right, as a raised
    // button face would.
    const int shift = isDown() ? 1 : 0;
    if (!m_picture.isNull()) {
        const QSizeF size = m_picture.deviceIndependentSize();
        const QPointF topLeft((width() - size.width()) / 2.0 + shift, (height() - size.height()) / 2.0 + shift);
        p.setClipRect(rect());
        p.drawPixmap(topLeft, m_picture);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void PictureButton::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->buttons(), event->position().toPoint());
    QAbstractButton::mouseMoveEvent(event);
    // A move over a button is the button's own: it must not reach the window's
    // background, which turns lit groups plain.
    event->accept();
}

}  // namespace tolvin
