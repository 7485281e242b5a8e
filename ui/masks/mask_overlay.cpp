/*
 * Draws the given boxes over a host widget and, while editing, turns left-button drags into new,
 * moved or resized boxes. showBoxes supplies the boxes and the picture mapping, and paintEvent
 * places each box on screen with boxOnScreen. A press picks a target with gripAt, a move updates
 * the end point, and a release converts dragRect back with boxInFrame before emitting. The m_drag
 * fields carry the drag from press to release, and setEditing drops it. An event filter on the
 * host keeps the overlay the host's size.
 */
#include "mask_overlay.h"

#include "mask_edit_rules.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tolvin {

namespace {

constexpr double kGripReach = 6;  // pixels around a corner that take hold of it
// Measured as |dx| + |dy| between the press and the release.
constexpr double kSmallestDrag = 4;  // pixels: a shorter drag is a click

}  // namespace

MaskOverlay::MaskOverlay(QWidget* host) : QWidget(host)
{
    setObjectName(QStringLiteral("maskOverlay"));
    // The overlay starts letting the mouse through; setEditing turns this off only while the masks
    // mode is on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    follow(host);
}

void MaskOverlay::follow(QWidget* host)
{
    // Qt hides a widget when its parent changes, so the visibility is saved first and restored
    // after.
    if (parentWidget() != host) {
        if (parentWidget()) parentWidget()->removeEventFilter(this);
        const bool shown = isVisible();
        setParent(host);
        setVisible(shown);
    }
    if (!host) return;
    // The filter keeps the geometry matched when the host resizes, and raise keeps the overlay
    // above the host's other children.
    host->installEventFilter(this);
    setGeometry(host->rect());
    raise();
}

bool MaskOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Returning false lets the host still handle its own resize.
    return false;
}

void MaskOverlay::showBoxes(const std::vector<Box>& boxes, const ShownPicture& view)
{
    // A repaint is skipped when the index, target, part and every field of each box, in order, are
    // unchanged.
    const bool same = view.index == m_view.index && view.target == m_view.target && view.part == m_view.part &&
                      boxes.size() == m_boxes.size() &&
                      std::equal(boxes.begin(), boxes.end(), m_boxes.begin(), [](const Box& a, const Box& b) {
                          return a.id == b.id && a.box == b.box && a.unsure == b.unsure && a.proposal == b.proposal;
                      });
    if (same) return;
    m_boxes = boxes;
    m_view = view;
    update();
}

void MaskOverlay::setEditing(bool on)
{
    m_editing = on;
    // Turning editing off in the middle of a drag drops the drag without emitting anything.
    m_dragging = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void MaskOverlay::setSelected(int id)
{
    if (m_selected == id) return;
    m_selected = id;
    update();
}

std::vector<QRectF> MaskOverlay::shownRects() const
{
    std::vector<QRectF> out;
    for (const Box& b : m_boxes) out.push_back(boxOnScreen(b.box, m_view));
    return out;
}

QRectF MaskOverlay::dragRect() const
{
    // A new box is the rectangle spanned by the press and the current point; a held box is its
    // start rectangle reshaped by the drag delta.
    if (m_dragId < 0) return QRectF(m_dragFrom, m_dragTo).normalized();
    return dragged(m_dragStartBox, Grip(m_dragGrip), m_dragTo - m_dragFrom);
}

void MaskOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    for (const Box& b : m_boxes) {
        // The held box is skipped here and drawn last from dragRect, so it follows the mouse.
        if (m_dragging && b.id == m_dragId) continue;
        const QRectF r = boxOnScreen(b.box, m_view);
        if (r.isEmpty()) continue;
        // Proposals never show as chosen, so they never get the thick line or the corner handles.
        const bool chosen = b.id == m_selected && !b.proposal;
        const QColor line = b.proposal ? QColor(80, 200, 255) : b.unsure ? QColor(255, 80, 60) : QColor(255, 210, 0);
        QPen pen(line, chosen ? 3 : 2, b.proposal ? Qt::DotLine : b.unsure ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(b.proposal ? QBrush(Qt::NoBrush) : QBrush(QColor(line.red(), line.green(), line.blue(), 70)));
        painter.drawRect(r);
        if (b.unsure && !b.proposal) painter.drawText(r.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, "?");
        if (m_editing && chosen) {
            painter.setBrush(line);
            // Each handle is a 6 x 6 square centred on a corner.
            for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                painter.drawRect(QRectF(c - QPointF(3, 3), QSizeF(6, 6)));
        }
    }
    if (m_dragging) {
        painter.setPen(QPen(QColor(255, 210, 0), 2, Qt::SolidLine));
        painter.setBrush(QColor(255, 210, 0, 70));
        painter.drawRect(dragRect());
    }
}

void MaskOverlay::mousePressEvent(QMouseEvent* event)
{
    // Ignored presses pass on to the parent widget.
    if (!m_editing || event->button() != Qt::LeftButton || !m_view.target.contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    m_dragId = -1;
    m_dragGrip = int(Grip::None);
    // The selected box first (its corners lie over its neighbours'), then the rest, topmost last drawn.
    std::vector<const Box*> order;
    for (const Box& b : m_boxes)
        if (!b.proposal && b.id == m_selected) order.push_back(&b);
    // Walked in reverse because later boxes are painted over earlier ones, so the topmost box is
    // tested first.
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend(); ++it)
        if (!it->proposal && it->id != m_selected) order.push_back(&*it);
    for (const Box* b : order) {
        const QRectF r = boxOnScreen(b->box, m_view);
        const Grip grip = gripAt(r, at, kGripReach);
        if (grip == Grip::None) continue;
        m_dragId = b->id;
        m_dragGrip = int(grip);
        m_dragStartBox = r;
        break;
    }
    // A drag starts even when no box is hit; m_dragId then stays -1 and the drag draws a new box.
    m_dragging = true;
    m_dragFrom = m_dragTo = at;
    if (m_dragId >= 0) {
        m_selected = m_dragId;
        // The pick is sent on the press, so a click without movement still selects the box.
        emit picked(m_dragId);
    }
    update();
}

void MaskOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) return;
    m_dragTo = event->position();
    update();
}

void MaskOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) return;
    m_dragTo = event->position();
    m_dragging = false;
    update();
    const QPointF d = m_dragTo - m_dragFrom;
    // For example, a release 2 across and 1 down sums to 3 and stays a click, while 3 across and 2
    // down sums to 5 and counts as a drag.
    if (std::abs(d.x()) + std::abs(d.y()) < kSmallestDrag) return;  // a click: picked already
    const QRect box = boxInFrame(dragRect(), m_view);
    // A rectangle drawn wholly off the frame clips to empty and emits nothing.
    if (box.isEmpty()) return;
    if (m_dragId < 0)
        emit drawn(box);
    else
        emit moved(m_dragId, box);
}

}  // namespace tolvin
