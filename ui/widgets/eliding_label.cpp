/*
 * The label draws itself so that the middle-elided string is painted, while text() keeps the whole
 * string.
 */
#include "eliding_label.h"

#include <QPainter>

namespace tolvin {

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

}  // namespace tolvin
