/*
 * Implements the ruler's geometry as pure functions over naive seconds. A clip's span comes from
 * its file's modification time and its length, and the spans are sorted and merged before gaps are
 * measured or axis pieces are built. The axis lays pieces end to end: an unfolded piece is its
 * seconds divided by secondsPerPixel, and a folded one is always kFoldWidth. Converting between
 * time and position walks those pieces and sums their widths. Fitting, zooming and panning each
 * finish in clampedToView, so scroll always ends inside the margins or centres a narrow axis.
 */
#include "timeline_geometry.h"

#include "clip_rules.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

constexpr qint64 kDay = 86400;

// The spans in clock order, overlapping ones merged.
std::vector<ClipSpan> merged(std::vector<ClipSpan> spans)
{
    // Merging relies on this order; touching spans merge too, so [0,10), [5,20) and [20,30) become
    // [0,30).
    std::sort(spans.begin(), spans.end(), [](const ClipSpan& a, const ClipSpan& b) { return a.start < b.start; });
    std::vector<ClipSpan> out;
    for (const ClipSpan& s : spans) {
        if (!out.empty() && s.start <= out.back().end)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    }
    return out;
}

}  // namespace

qint64 naiveSeconds(const QDateTime& localTime)
{
    // Reading the local wall clock's fields as if they were UTC leaves out the zone offset, and a
    // daylight-saving change with it. Dropping milliseconds makes a local 08:30:15.9 count 30615
    // seconds past that day's naive midnight.
    const QDateTime local = localTime.toLocalTime();
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second()), QTimeZone::utc()).toSecsSinceEpoch();
}

QDateTime fromNaiveSeconds(qint64 seconds)
{
    // Reverses naiveSeconds: the fields are read in UTC and rebuilt as a local QDateTime.
    const QDateTime naive = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return QDateTime(naive.date(), naive.time());
}

ClipSpan clipSpan(const QDateTime& modified, double seconds)
{
    // An invalid time gives the default span {0, 0}, which is empty.
    if (!modified.isValid()) return {};
    const qint64 end = naiveSeconds(modified);
    // Zero, negative, NaN and infinite lengths all give an empty span at the end time.
    if (!(seconds > 0) || !std::isfinite(seconds)) return {end, end};
    // With an end of 1000 and a length of 58.5, the length rounds half to even to 58, giving [942,
    // 1000).
    return {end - qint64(roundHalfEven(seconds)), end};
}

std::vector<Gap> gapsBetween(std::vector<ClipSpan> spans, qint64 minSeconds)
{
    std::vector<Gap> gaps;
    const std::vector<ClipSpan> all = merged(std::move(spans));
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].start - all[i - 1].end >= std::max<qint64>(minSeconds, 1))
            gaps.push_back({all[i - 1].end, all[i].start});
    return gaps;
}

double TimeAxis::width() const
{
    double w = 0;
    for (const Piece& p : pieces) w += p.folded ? kFoldWidth : double(p.end - p.start) / secondsPerPixel;
    return w;
}

double TimeAxis::positionOf(double t) const
{
    double at = 0;
    for (const Piece& p : pieces) {
        const double w = p.folded ? kFoldWidth : double(p.end - p.start) / secondsPerPixel;
        // The first piece whose end reaches t holds it. A time before the axis clamps to 0, and a
        // time past the end falls through to the whole width. In a fold running from 1000 to 2200,
        // t = 1600 lies 600/1200 × 64 = 32 pixels into it.
        if (t <= double(p.end)) {
            const double into = std::max(0.0, t - double(p.start));
            if (p.folded) return at + (p.end > p.start ? into / double(p.end - p.start) * w : 0);
            return at + into / secondsPerPixel;
        }
        at += w;
    }
    return at;
}

double TimeAxis::timeAtPosition(double position) const
{
    if (pieces.empty()) return 0;
    double at = 0;
    const double pos = std::max(0.0, position);
    for (const Piece& p : pieces) {
        const double w = p.folded ? kFoldWidth : double(p.end - p.start) / secondsPerPixel;
        // A position on a boundary belongs to the earlier piece; negative positions count as 0,
        // and positions past the end give the last piece's end.
        if (pos <= at + w) {
            if (p.folded) return double(p.start) + (w > 0 ? (pos - at) / w : 0) * double(p.end - p.start);
            return double(p.start) + (pos - at) * secondsPerPixel;
        }
        at += w;
    }
    return double(pieces.back().end);
}

const TimeAxis::Piece* TimeAxis::pieceAt(double x) const
{
    // x is a view coordinate, so scroll is added to turn it into a position along the axis;
    // positions in the margins give null.
    const double pos = x + scroll;
    double at = 0;
    for (const Piece& p : pieces) {
        const double w = p.folded ? kFoldWidth : double(p.end - p.start) / secondsPerPixel;
        if (pos >= at && pos <= at + w) return &p;
        at += w;
    }
    return nullptr;
}

double TimeAxis::linearSeconds() const
{
    double s = 0;
    for (const Piece& p : pieces)
        if (!p.folded) s += double(p.end - p.start);
    return s;
}

TimeAxis axisFor(const std::vector<ClipSpan>& spans)
{
    TimeAxis axis;
    const std::vector<ClipSpan> all = merged(spans);
    if (all.empty()) return axis;
    qint64 pieceStart = all.front().start;
    // A gap longer than kFoldGapSeconds closes the running linear piece and becomes a folded piece
    // of its own, while shorter gaps stay inside a linear piece at scale. Spans [0,300), [500,800)
    // and [2000,2100) give the pieces [0,800), a fold over [800,2000), and [2000,2100).
    for (size_t i = 1; i < all.size(); ++i) {
        const qint64 gap = all[i].start - all[i - 1].end;
        if (double(gap) > kFoldGapSeconds) {
            axis.pieces.push_back({pieceStart, all[i - 1].end, false});
            axis.pieces.push_back({all[i - 1].end, all[i].start, true});
            pieceStart = all[i].start;
        }
    }
    // A lone instant (lengths not known yet) still gets a minute of room.
    axis.pieces.push_back({pieceStart, std::max(all.back().end, pieceStart + 60), false});
    return axis;
}

double wholeScale(const TimeAxis& axis, double viewWidth)
{
    const auto folds = std::count_if(axis.pieces.begin(), axis.pieces.end(), [](const auto& p) { return p.folded; });
    // The room for linear time is the view minus both margins and every fold, never below 50
    // pixels. In an 800-pixel view with one fold that is 712 pixels, so 3560 linear seconds give 5
    // seconds a pixel.
    const double room = std::max(50.0, viewWidth - 2 * kAxisMargin - double(folds) * kFoldWidth);
    return std::max(kFinestSecondsPerPixel, axis.linearSeconds() / room);
}

TimeAxis clampedToView(TimeAxis axis, double viewWidth)
{
    const double w = axis.width();
    // When the axis fits, a negative scroll centres it: an axis 500 pixels wide in an 800-pixel
    // view gets scroll -150 and starts at x = 150.
    if (w + 2 * kAxisMargin <= viewWidth)
        axis.scroll = -(viewWidth - w) / 2;
    else
        axis.scroll = std::clamp(axis.scroll, -kAxisMargin, w - viewWidth + kAxisMargin);
    return axis;
}

TimeAxis fittedToView(TimeAxis axis, double viewWidth)
{
    axis.secondsPerPixel = wholeScale(axis, viewWidth);
    return clampedToView(axis, viewWidth);
}

TimeAxis zoomedAbout(TimeAxis axis, double x, double factor, double viewWidth)
{
    // An empty axis, or a factor that is zero, negative or NaN, leaves the axis unchanged.
    if (axis.isEmpty() || !(factor > 0)) return axis;
    // The time under x is read before the scale changes, then scroll is set so that time lands at
    // x again; the final clamp can still shift it near the ends.
    const double t = axis.timeAt(x);
    const double coarsest = wholeScale(axis, viewWidth);
    axis.secondsPerPixel = std::clamp(axis.secondsPerPixel * factor, kFinestSecondsPerPixel, coarsest);
    axis.scroll = axis.positionOf(t) - x;
    return clampedToView(axis, viewWidth);
}

TimeAxis pannedBy(TimeAxis axis, double dx, double viewWidth)
{
    axis.scroll -= dx;
    return clampedToView(axis, viewWidth);
}

qint64 tickStep(double secondsPerPixel, double minPixels)
{
    static constexpr qint64 steps[] = {1,   2,    5,    10,   15,    30,    60,    120,  300,      600,
                                       900, 1800, 3600, 7200, 10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay};
    // At 5 seconds a pixel with a 90-pixel minimum, 300 s gives only 60 pixels and 600 s gives
    // 120, so the step is 600; a scale too coarse for every step gets the last, 7 days.
    for (qint64 step : steps)
        if (double(step) / secondsPerPixel >= minPixels) return step;
    return steps[std::size(steps) - 1];
}

std::vector<qint64> ticksBetween(qint64 from, qint64 to, qint64 step)
{
    std::vector<qint64> ticks;
    if (step <= 0 || to < from) return ticks;
    // This is the first multiple at or after `from`. Integer division truncates toward zero, so
    // for a negative `from` the product is already the next multiple up: -7 with step 5 gives -5,
    // and 7 gives 10.
    qint64 t = from % step == 0 ? from : (from >= 0 ? (from / step + 1) * step : (from / step) * step);
    // The list is capped at 100000 ticks.
    for (; t <= to && ticks.size() < 100000; t += step) ticks.push_back(t);
    return ticks;
}

QString tickLabel(qint64 t, qint64 step)
{
    // Reading naive seconds in UTC shows the wall clock as it was recorded.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
    if (step < 60) return at.toString(QStringLiteral("HH:mm:ss"));
    if (step < kDay) return at.toString(QStringLiteral("HH:mm"));
    return at.toString(QStringLiteral("MM/dd"));
}

QString dayLabel(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<double> fitLabel(double wantLeft, double textWidth, double roomLeft, double roomRight)
{
    // A negative or NaN width, or a room narrower than the label, gives none; otherwise the
    // clamp's bounds are ordered. Wanting 95 with width 20 in [0, 100] gives 80.
    if (!(textWidth >= 0) || roomRight - roomLeft < textWidth) return std::nullopt;
    return std::clamp(wantLeft, roomLeft, roomRight - textWidth);
}

bool showWholeForNewClips(bool showedWhole, size_t placedBefore, size_t stillListed)
{
    return showedWhole || placedBefore == 0 || stillListed == 0;
}

int markNear(const std::vector<double>& markXs, double x, double reach)
{
    int best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < markXs.size(); ++i) {
        const double distance = std::abs(markXs[i] - x);
        // The first candidate must lie within reach; after that only a strictly nearer mark
        // replaces it, so on a tie the earlier index stays. Marks at 10 and 30 with x = 18 give
        // index 0.
        if (best < 0 ? distance <= reach : distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

QString gapText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    // The smaller unit is left out when it is zero, so 3600 gives "1時". Past a minute the seconds
    // are dropped: 7505 gives "2時5分".
    auto pair = [](qint64 big, const char* bigUnit, qint64 small, const char* smallUnit) {
        QString text = QString::number(big) + QString::fromUtf8(bigUnit);
        if (small > 0) text += QString::number(small) + QString::fromUtf8(smallUnit);
        return text;
    };
    if (s < 60) return QString::number(s) + QStringLiteral("秒");
    if (s < 3600) return pair(s / 60, "分", s % 60, "秒");
    if (s < kDay) return pair(s / 3600, "時", s % 3600 / 60, "分");
    return pair(s / kDay, "天", s % kDay / 3600, "時");
}

}  // namespace tolvin
