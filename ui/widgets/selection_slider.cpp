/*
 * A horizontal slider that draws a highlighted band from the minimum to the selection length over
 * its standard look, then draws the handle again on top. It reports mouse moves with their x
 * coordinate. It emits clicked(x) when a left press is released inside the slider.
 */
#include "selection_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tolvin {

SelectionSlider::SelectionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setMouseTracking(true);
    setTickPosition(QSlider::NoTicks);
}

void SelectionSlider::setSelLength(int length)
{
    if (length == m_selLength) return;
    m_selLength = length;
    update();
}

void SelectionSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    // No band is drawn for a zero or negative length or for an empty range.
    if (m_selLength <= 0 || maximum() <= minimum()) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // span is the handle's travel, and the band runs between handle centres. With a groove from 0
    // wide 210, a handle 10 wide, range 0..100 and length 50: span 200, x0 5, x1 5 + 100 = 105.
    const int span = groove.width() - handle.width();
    // Lengths past the maximum stop at the full groove.
    const int end = std::min(m_selLength, maximum());
    const int x0 = groove.left() + handle.width() / 2;
    const int x1 =
        groove.left() + handle.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), end, span);
    QPainter p(this);
    QColor band = palette().color(QPalette::Highlight);
    band.setAlpha(170);
    const int h = std::max(4, groove.height() / 3);
    p.fillRect(QRect(QPoint(x0, groove.center().y() - h / 2), QPoint(x1, groove.center().y() + h / 2)), band);
    // Redraw the handle over the band so the thumb stays on top.
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
}

void SelectionSlider::mouseMoveEvent(QMouseEvent* event)
{
    QSlider::mouseMoveEvent(event);
    event->accept();  // not the window background's move
    emit mouseMoved(event->buttons(), event->position().x());
}

void SelectionSlider::mousePressEvent(QMouseEvent* event)
{
    // Whether this press was a left one is remembered, so a release without a left press emits no
    // click.
    m_pressed = event->button() == Qt::LeftButton;
    QSlider::mousePressEvent(event);
}

void SelectionSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    // A release outside the slider emits no click, though the slider's own drag handling has
    // already run.
    if (m_pressed && event->button() == Qt::LeftButton && inside) emit clicked(event->position().x());
    m_pressed = false;
}

}  // namespace tolvin
