/*
 * Draws the timeline ruler and turns the pointer's actions into hits. From top to bottom it has a
 * row of dates, a row of tick labels and a band of clip segments, with gaps hatched between them.
 * setClips sorts the clips, derives the gaps and drops thumbnails of clips no longer listed. It
 * then either fits the whole axis or keeps the old scale and left-edge time, depending on m_whole.
 * m_whole records whether the whole axis is shown, so resizing refits it; panning and keepInView
 * clear it, and zooming back out to the coarsest scale sets it again. The wheel zooms or pans, a
 * drag pans, and a press released without dragging emits clicked. Moving the pointer and turning
 * the wheel emit hovered with the Hit under the pointer.
 */
#include "timeline_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvin {

namespace {

constexpr int kDayRow = 18;  // the dates
constexpr int kTickRow = 20;  // the tick labels
// The band starts below the date and tick rows: 18 + 20 + 4 = 42 pixels.
constexpr int kBandTop = kDayRow + kTickRow + 4;
constexpr int kBandBottomMargin = 6;
constexpr double kMinTickPixels = 90;
// Manhattan distance in pixels that a held button must move before the press counts as a drag and
// not a click.
constexpr int kDragThreshold = 4;
constexpr double kWheelStep = 1.25;  // zoom per notch
constexpr int kThumbnailMinWidth = 36;  // a segment this wide shows its thumbnail
constexpr qint64 kMinGapSeconds = 2;  // a cut loses a second: no gap

const QColor kNormalClip(70, 110, 170);
const QColor kEventClip(215, 45, 45);
const QColor kNoLength(150, 150, 150);
const QColor kMarker(255, 150, 0);

}  // namespace

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timelineView"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

QRect TimelineView::clipBand() const
{
    // The band stays at least 24 pixels tall even when the widget is shorter than that.
    return QRect(0, kBandTop, width(), std::max(24, height() - kBandTop - kBandBottomMargin));
}

void TimelineView::setClips(std::vector<TimelineClip> clips)
{
    // Placed clips (known, with a non-empty span) go first, ordered by start; the stable sort
    // keeps unplaced clips in their given order at the end. hitAtClock depends on this order.
    std::stable_sort(clips.begin(), clips.end(), [](const TimelineClip& a, const TimelineClip& b) {
        const bool aPlaced = a.known && a.span.end > a.span.start;
        const bool bPlaced = b.known && b.span.end > b.span.start;
        if (aPlaced != bPlaced) return aPlaced;
        return aPlaced && a.span.start < b.span.start;
    });
    // The previous list is kept to count how many of its placed clips are still placed.
    const std::vector<TimelineClip> previous = std::exchange(m_clips, std::move(clips));
    m_listed.clear();
    for (const TimelineClip& c : m_clips) m_listed.insert(c.path);
    std::vector<ClipSpan> spans;
    for (const TimelineClip& c : m_clips)
        if (c.known && c.span.end > c.span.start) spans.push_back(c.span);
    // Gaps are measured only between placed clips, and only those of 2 seconds or more.
    m_gaps = gapsBetween(spans, kMinGapSeconds);
    // Thumbnails of clips no longer listed go.
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();)
        it = m_listed.contains(it->first) ? std::next(it) : m_thumbnails.erase(it);

    // The clips placed before that are still listed and placed.
    QSet<QString> placedNow;
    for (const TimelineClip& c : m_clips)
        if (c.known && c.span.end > c.span.start) placedNow.insert(c.path);
    size_t placedBefore = 0, stillListed = 0;
    for (const TimelineClip& c : previous) {
        if (!c.known || c.span.end <= c.span.start) continue;
        ++placedBefore;
        if (placedNow.contains(c.path)) ++stillListed;
    }
    TimeAxis axis = axisFor(spans);
    m_whole = showWholeForNewClips(m_whole, placedBefore, stillListed);
    if (m_whole) {
        m_axis = fittedToView(axis, width());
    } else {
        // The clock time at the left edge is taken from the old axis before it is replaced. The
        // old scale is clamped to what the new axis allows, and the scroll puts that same time
        // back at x = 0.
        const double left = m_axis.timeAt(0);
        axis.secondsPerPixel = std::clamp(m_axis.secondsPerPixel, kFinestSecondsPerPixel, wholeScale(axis, width()));
        axis.scroll = axis.positionOf(left);
        m_axis = clampedToView(axis, width());
    }
    update();
}

void TimelineView::setThumbnail(const QString& path, const QImage& picture)
{
    // A null picture, or one for a path no longer listed, is ignored, so a late answer cannot
    // bring back a removed clip. Pictures taller than the band are scaled down to its height.
    if (picture.isNull() || !m_listed.contains(path)) return;
    const int side = clipBand().height();
    m_thumbnails[path] = picture.height() > side ? picture.scaledToHeight(side, Qt::SmoothTransformation) : picture;
    update();
}

void TimelineView::setMarker(std::optional<double> clockTime)
{
    // An unchanged marker causes no repaint.
    if (m_marker == clockTime) return;
    m_marker = clockTime;
    update();
}

void TimelineView::keepInView(double clockTime)
{
    if (m_axis.isEmpty()) return;
    const double x = m_axis.x(clockTime);
    // A marker already in view leaves the axis alone. Otherwise the axis pans so the marker sits
    // at a tenth of the width: at width 1000 and x = 1400 it pans by -1300, putting the marker at
    // 100 unless clamping stops it.
    if (x >= 0 && x <= width()) return;
    // A page on: the marker comes in near the left edge.
    m_axis = pannedBy(m_axis, width() * 0.1 - x, width());
    m_whole = false;
    update();
}

void TimelineView::showWhole()
{
    m_whole = true;
    m_axis = fittedToView(m_axis, width());
    update();
}

void TimelineView::zoomAbout(double x, double factor)
{
    if (m_axis.isEmpty()) return;
    m_axis = zoomedAbout(m_axis, x, factor, width());
    // m_whole is set again when zooming has reached the coarsest scale, compared with a small
    // tolerance.
    m_whole = std::abs(m_axis.secondsPerPixel - wholeScale(m_axis, width())) < 1e-9;
    update();
}

TimelineView::Hit TimelineView::hitAt(double x) const
{
    const TimeAxis::Piece* piece = m_axis.pieceAt(x);
    // timeAt clamps to the axis, so without this check a pointer in a margin would hit the first
    // or last clip.
    if (!piece) return {};
    return hitAtClock(m_axis.timeAt(x));
}

TimelineView::Hit TimelineView::hitAtClock(double clockTime) const
{
    Hit hit;
    // Times outside the axis give an empty Hit; inside it, clockTime is set even when no clip lies
    // there.
    if (m_axis.isEmpty() || clockTime < double(m_axis.start()) || clockTime > double(m_axis.end())) return hit;
    hit.clockTime = clockTime;
    // The latest clip that started at or before the point (overlaps: the newer).
    for (int i = int(m_clips.size()) - 1; i >= 0; --i) {
        const TimelineClip& c = m_clips[size_t(i)];
        if (!c.known || c.span.end <= c.span.start) continue;
        if (clockTime >= double(c.span.start) && clockTime < double(c.span.end)) {
            hit.clip = i;
            hit.clipTime = clockTime - double(c.span.start);
            hit.second = std::floor(hit.clipTime);
            return hit;
        }
    }
    // Gaps are closed at both ends; a gap's end, which is a clip's start, has already matched that
    // clip above.
    for (const Gap& g : m_gaps)
        if (clockTime >= double(g.start) && clockTime <= double(g.end)) hit.gap = g;
    return hit;
}

double TimelineView::xOf(int index, double second) const
{
    if (index < 0 || size_t(index) >= m_clips.size()) return -1;
    // This is the middle of that second: second 30 of a clip starting at 100 gives the x of 130.5.
    // A bad index gives -1.
    return m_axis.x(double(m_clips[size_t(index)].span.start) + second + 0.5);
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // With clips listed but none placed yet, it says their lengths are being read.
    if (m_axis.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter,
                         m_clips.empty() ? QStringLiteral("播放清單中沒有檔案") : QStringLiteral("讀取影片長度中…"));
        return;
    }
    // Segments are painted over the ruler's tick lines and the gap hatching, and the hover and
    // marker lines go on top of everything.
    paintRuler(painter);
    paintGaps(painter);
    paintClips(painter);
    const QRect band = clipBand();
    if (m_hoverX >= 0) {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        painter.drawLine(QPointF(m_hoverX, kDayRow), QPointF(m_hoverX, band.bottom()));
    }
    if (m_marker) {
        const double x = m_axis.x(*m_marker);
        painter.setPen(QPen(kMarker, 2));
        painter.drawLine(QPointF(x, kDayRow), QPointF(x, band.bottom()));
        // The marker's head is a triangle 12 pixels wide and 8 tall, hanging from the top of the
        // tick row.
        QPainterPath head;
        head.moveTo(x - 6, kDayRow);
        head.lineTo(x + 6, kDayRow);
        head.lineTo(x, kDayRow + 8);
        head.closeSubpath();
        painter.fillPath(head, kMarker);
    }
}

void TimelineView::paintRuler(QPainter& painter)
{
    const qint64 step = tickStep(m_axis.secondsPerPixel, kMinTickPixels);
    const QColor text = palette().color(QPalette::Text);
    const QColor faint = palette().color(QPalette::Mid);
    QFont small = font();
    small.setPointSizeF(std::max(7.0, font().pointSizeF() * 0.9));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const double right = width();
    // The right edge of the last date label drawn, carried across pieces so later labels keep 8
    // pixels clear of it; -1000 lets the first one through.
    int lastDayRight = -1000;
    for (const TimeAxis::Piece& piece : m_axis.pieces) {
        if (piece.folded) continue;
        const double x0 = m_axis.x(double(piece.start));
        const double x1 = m_axis.x(double(piece.end));
        if (x1 < 0 || x0 > right) continue;
        // Days: the date and the time a stretch starts at (or the view's left
        // edge cuts it), and each midnight in it.
        const qint64 first = std::max<qint64>(piece.start, qint64(m_axis.timeAt(std::max(0.0, x0))));
        std::vector<std::pair<qint64, QString>> days{
            {first, dayLabel(first) + QLatin1Char(' ') + tickLabel(first, 60)}};
        // Starting one second after the piece's start keeps a stretch that begins at midnight from
        // being labelled twice.
        for (qint64 midnight : ticksBetween(piece.start + 1, piece.end, 86400))
            days.emplace_back(midnight, dayLabel(midnight));
        for (const auto& [day, label] : days) {
            // The x is clamped to 0 so the label of a stretch cut by the left edge sits at that
            // edge.
            const int x = int(std::max(0.0, m_axis.x(double(day))));
            if (x < lastDayRight + 8 || x > right) continue;
            // Near the right edge the label moves left to stay whole.
            const int w = metrics.horizontalAdvance(label);
            const auto left = fitLabel(x + 3, w, std::max(0, lastDayRight + 8), right - 2);
            if (!left) continue;
            painter.setPen(text);
            painter.drawText(QPointF(*left, kDayRow - 5), label);
            painter.setPen(faint);
            painter.drawLine(x, 0, x, kDayRow);
            lastDayRight = int(std::ceil(*left)) + w;
        }
        // Ticks.
        const qint64 from = qint64(m_axis.timeAt(std::max(0.0, x0)));
        const qint64 to = qint64(std::ceil(m_axis.timeAt(std::min(right, x1))));
        for (qint64 t : ticksBetween(std::max(from, piece.start), std::min(to, piece.end), step)) {
            const double x = m_axis.x(double(t));
            painter.setPen(faint);
            painter.drawLine(QPointF(x, kDayRow + kTickRow - 6), QPointF(x, clipBand().bottom()));
            const QString label = tickLabel(t, step);
            // Beside its tick, whole, not into a fold nor past the view's
            // edges; never moved away from its tick.
            const auto left = fitLabel(x + 3, metrics.horizontalAdvance(label), 0, std::min(x1 + 2, right - 2));
            // A label that fitLabel would have to move is dropped, since it must start 3 pixels
            // right of its tick; the room ends 2 pixels past the piece so labels do not run into a
            // fold.
            if (!left || *left != x + 3) continue;
            painter.setPen(text);
            painter.drawText(QPointF(*left, kDayRow + kTickRow - 6), label);
        }
    }
}

void TimelineView::paintGaps(QPainter& painter)
{
    const QRect band = clipBand();
    QFont small = font();
    small.setPointSizeF(std::max(7.0, font().pointSizeF() * 0.85));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (const Gap& gap : m_gaps) {
        const double x0 = m_axis.x(double(gap.start));
        const double x1 = m_axis.x(double(gap.end));
        if (x1 < 0 || x0 > width()) continue;
        const QRectF area(x0, band.top(), x1 - x0, band.height());
        painter.fillRect(area, QBrush(QColor(200, 200, 200), Qt::BDiagPattern));
        // This is the same test axisFor uses, so exactly the gaps drawn at kFoldWidth get the
        // break strokes.
        const bool folded = double(gap.end - gap.start) > kFoldGapSeconds;
        if (folded) {
            // The break of a folded gap: two slanted strokes.
            painter.setPen(QPen(QColor(120, 120, 120), 1.5));
            for (double dx : {x0 + 4, x1 - 10})
                painter.drawLine(QPointF(dx, band.bottom()), QPointF(dx + 6, band.top()));
        }
        // The length, centred in the part of the gap in view, whole or not at all.
        const QString text = gapText(gap.end - gap.start);
        const double w = metrics.horizontalAdvance(text);
        const double roomLeft = std::max(x0, 0.0) + 3;
        const double roomRight = std::min(x1, double(width())) - 3;
        // The text is centred in the visible room, and left out when the room is narrower than the
        // text.
        if (const auto left = fitLabel((roomLeft + roomRight - w) / 2, w, roomLeft, roomRight)) {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QRectF(*left, area.top(), w, area.height()), Qt::AlignCenter, text);
        }
    }
}

void TimelineView::paintClips(QPainter& painter)
{
    const QRect band = clipBand();
    QFont small = font();
    small.setPointSizeF(std::max(7.0, font().pointSizeF() * 0.85));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (const TimelineClip& c : m_clips) {
        if (!c.known || c.span.end <= c.span.start) continue;
        const double x0 = m_axis.x(double(c.span.start));
        const double x1 = m_axis.x(double(c.span.end));
        if (x1 < 0 || x0 > width()) continue;
        // Every segment is at least 1 pixel wide, so a very short clip still shows.
        const QRectF segment(x0, band.top(), std::max(1.0, x1 - x0), band.height());
        const QColor colour = c.event ? kEventClip : kNormalClip;
        painter.fillRect(segment, colour);
        const auto thumb = m_thumbnails.find(c.path);
        // A thumbnail is drawn only in a segment at least 36 pixels wide, and only once its
        // picture has arrived. Otherwise a darker line at the segment's start separates it from a
        // neighbouring one.
        if (segment.width() >= kThumbnailMinWidth && thumb != m_thumbnails.end()) {
            // The whole picture, as large as the segment holds it.
            const QImage& picture = thumb->second;
            const QRectF room = segment.adjusted(2, 2, -2, -2);
            // The picture keeps its aspect ratio and is centred inside a 2-pixel inset.
            QSizeF size = QSizeF(picture.size()).scaled(room.size(), Qt::KeepAspectRatio);
            const QRectF place(room.left() + (room.width() - size.width()) / 2,
                               room.top() + (room.height() - size.height()) / 2, size.width(), size.height());
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(place, picture);
            painter.restore();
            if (c.event)
                painter.setPen(QPen(kEventClip, 3));
            else
                painter.setPen(QPen(colour.darker(150), 1));
            painter.drawRect(segment.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter.setPen(colour.darker(160));
            painter.drawLine(QPointF(x0, band.top()), QPointF(x0, band.bottom()));
        }
        // The name, in the part of the segment in view.
        const QString name = c.name.left(8);
        const double nameWidth = metrics.horizontalAdvance(name) + 4;
        if (const auto left = fitLabel(x0 + 3, nameWidth, std::max(x0, 0.0) + 3, std::min(x1, double(width())) - 3)) {
            const QRectF label(*left, band.bottom() - metrics.height() - 1, nameWidth, metrics.height());
            painter.fillRect(label, QColor(0, 0, 0, 110));
            painter.setPen(Qt::white);
            painter.drawText(label, Qt::AlignCenter, name);
        }
    }
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Thumbnails taller than the new band are shrunk to fit; they are never enlarged again.
    for (auto& [path, picture] : m_thumbnails)
        if (picture.height() > clipBand().height())
            picture = picture.scaledToHeight(clipBand().height(), Qt::SmoothTransformation);
    // A whole view is refitted to the new width; otherwise only the scroll is clamped.
    if (m_whole)
        m_axis = fittedToView(m_axis, width());
    else
        m_axis = clampedToView(m_axis, width());
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const double x = event->position().x();
    // A mostly vertical turn zooms: one notch of +120 gives 1.25^-1 = 0.8 of the old seconds per
    // pixel, which zooms in. A mostly horizontal turn pans by half the delta.
    if (std::abs(delta.y()) >= std::abs(delta.x()) && delta.y() != 0) {
        zoomAbout(x, std::pow(kWheelStep, -delta.y() / 120.0));
    } else if (delta.x() != 0) {
        m_axis = pannedBy(m_axis, delta.x() / 2.0, width());
        m_whole = false;
        update();
    }
    // The content under the pointer has changed, so hovered is sent again.
    emit hovered(hitAt(x), event->globalPosition().toPoint());
    event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to QWidget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position().toPoint();
    m_lastDragX = event->position().x();
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        // Until the pointer has moved 4 pixels the press is not a drag, and the movement still
        // counts as hovering.
        if (!m_dragging && (event->position().toPoint() - m_pressAt).manhattanLength() >= kDragThreshold) {
            m_dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (m_dragging) {
            // Each move pans by the distance since the last event.
            m_axis = pannedBy(m_axis, x - m_lastDragX, width());
            m_lastDragX = x;
            m_whole = false;
            update();
            return;
        }
    }
    m_hoverX = x;
    update();
    emit hovered(hitAt(x), event->globalPosition().toPoint());
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    // A release after a drag only ends the drag; a release without one is a click.
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        unsetCursor();
        return;
    }
    emit clicked(hitAt(event->position().x()), event->globalPosition().toPoint());
}

void TimelineView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // -1 hides the hover line, since paintEvent draws it only when the value is 0 or more.
    m_hoverX = -1;
    update();
}

}  // namespace tolvin
