/*
 * Maps mask boxes between frame pixels and widget coordinates, decides what a press on a box takes
 * hold of, reshapes a box by a drag, and lays a tracking run over an earlier mask. The two
 * mappings go through the normalised part of the frame that the view shows, and each undoes the
 * other up to rounding and clipping. Both return an empty rectangle when the view holds no
 * picture.
 */
#include "mask_edit_rules.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// Every field checked here is a divisor or a scale below, so a zero frame size, target or visible
// part would give divisions by zero.
bool hasPicture(const ShownPicture& view)
{
    return view.index >= 0 && !view.frameSize.isEmpty() && !view.target.isEmpty() && view.part.width() > 0 &&
           view.part.height() > 0;
}

}  // namespace

QRectF boxOnScreen(const QRect& box, const ShownPicture& view)
{
    if (!hasPicture(view)) return {};
    const double w = view.frameSize.width(), h = view.frameSize.height();
    auto x = [&](double px) {
        // The part is in fractions of the frame: with frame width 1000, part x 0.25 and width 0.5,
        // and target x 10 and width 400, pixel 500 gives 10 + (0.5 - 0.25) / 0.5 * 400 = 210.
        return view.target.x() + (px / w - view.part.x()) / view.part.width() * view.target.width();
    };
    auto y = [&](double py) {
        return view.target.y() + (py / h - view.part.y()) / view.part.height() * view.target.height();
    };
    return QRectF(QPointF(x(box.x()), y(box.y())), QPointF(x(box.x() + box.width()), y(box.y() + box.height())));
}

QRect boxInFrame(const QRectF& rect, const ShownPicture& view)
{
    if (!hasPicture(view)) return {};
    const QRectF r = rect.normalized();
    const double w = view.frameSize.width(), h = view.frameSize.height();
    auto x = [&](double sx) {
        return ((sx - view.target.x()) / view.target.width() * view.part.width() + view.part.x()) * w;
    };
    auto y = [&](double sy) {
        return ((sy - view.target.y()) / view.target.height() * view.part.height() + view.part.y()) * h;
    };
    const QPoint from(int(std::lround(x(r.left()))), int(std::lround(y(r.top()))));
    const QPoint to(int(std::lround(x(r.right()))), int(std::lround(y(r.bottom()))));
    // Both corners are rounded and the size is taken from their difference. Intersecting with the
    // frame trims anything outside it, so a rectangle wholly off the picture gives an empty box.
    return QRect(from, QSize(to.x() - from.x(), to.y() - from.y())).intersected(QRect(QPoint(0, 0), view.frameSize));
}

Grip gripAt(const QRectF& box, QPointF p, double reach)
{
    auto near = [&](QPointF corner) {
        return std::abs(p.x() - corner.x()) <= reach && std::abs(p.y() - corner.y()) <= reach;
    };
    // Corners are tested in this fixed order, so on a box smaller than twice the reach the
    // top-left corner wins over the others.
    if (near(box.topLeft())) return Grip::TopLeft;
    if (near(box.topRight())) return Grip::TopRight;
    if (near(box.bottomLeft())) return Grip::BottomLeft;
    if (near(box.bottomRight())) return Grip::BottomRight;
    if (box.contains(p)) return Grip::Move;
    return Grip::None;
}

QRectF dragged(const QRectF& box, Grip grip, QPointF d)
{
    QRectF r = box;
    switch (grip) {
    case Grip::None:
        return box;
    case Grip::Move:
        return box.translated(d);
    case Grip::TopLeft:
        r.setTopLeft(r.topLeft() + d);
        break;
    case Grip::TopRight:
        r.setTopRight(r.topRight() + d);
        break;
    case Grip::BottomLeft:
        r.setBottomLeft(r.bottomLeft() + d);
        break;
    case Grip::BottomRight:
        r.setBottomRight(r.bottomRight() + d);
        break;
    }
    // Normalising flips the box when a corner is dragged past its opposite one, so the result
    // never has a negative size.
    return r.normalized();
}

Mask mergeTracked(const Mask& old, const Mask& tracked)
{
    Mask out = old;
    for (const auto& [frame, box] : tracked.boxes) {
        out.boxes[frame] = box;
        // A frame the run covers takes the run's unsure mark, which also clears a mark the old
        // mask had there.
        if (tracked.unsure.count(frame))
            out.unsure.insert(frame);
        else
            out.unsure.erase(frame);
    }
    return out;
}

}  // namespace tolvin
