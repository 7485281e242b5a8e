#pragma once
// The timeline's geometry as pure functions: where a clip lies on the clock,
// clock time against pixels, zooming about a point, panning, the gaps
// between recordings, and which ticks and labels the ruler shows.
//
// Clock time is local wall-clock time counted in seconds from 1970-01-01
// 00:00 as if that clock had no time zone ("naive" seconds), the same
// arithmetic the clip rules use for recording starts: a daylight-saving
// change does not move a clip, and whole hours and days fall on multiples
// of 3600 and 86400.
//
// The ruler lays the recorded time out left to right at one scale, except
// that a gap without recording longer than a fold (kFoldGapSeconds) is drawn
// at a fixed width (kFoldWidth pixels) with its length written in it: a card
// holding several days then still shows every drive.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tolvin {

inline constexpr double kFoldGapSeconds = 10 * 60;
inline constexpr double kFoldWidth = 64;
// The finest scale: 50 pixels a second, so a braking spike of a fifth of a
// second is 10 pixels wide and a second of a clip takes a click easily.
inline constexpr double kFinestSecondsPerPixel = 1.0 / 50;
// Room left and right of the recorded time, pixels.
inline constexpr double kAxisMargin = 12;

// Naive seconds of a local wall-clock time (fractions of a second dropped).
qint64 naiveSeconds(const QDateTime& localTime);
// The wall-clock time of naive seconds.
QDateTime fromNaiveSeconds(qint64 seconds);

// A clip's place on the clock: [start, end) in naive seconds.
struct ClipSpan {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const ClipSpan&) const = default;
};

// Where a clip whose file was last modified at `modified` and that lasts
// `seconds` lies: it ends at the modification time (whole second) and starts
// its length rounded half to even before, as the playlist's recording start
// says. Empty span (start == end) when the length is not positive.
ClipSpan clipSpan(const QDateTime& modified, double seconds);

// A stretch without recording between two recorded ones.
struct Gap {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Gap&) const = default;
};

// The gaps of at least `minSeconds` between the given spans (any order,
// overlaps allowed), in clock order.
std::vector<Gap> gapsBetween(std::vector<ClipSpan> spans, qint64 minSeconds);

// The ruler's mapping of clock time to pixels.
struct TimeAxis {
    struct Piece {
        qint64 start = 0;
        qint64 end = 0;
        bool folded = false;  // a long gap drawn at kFoldWidth
    };
    std::vector<Piece> pieces;  // contiguous, in clock order
    double secondsPerPixel = 60;  // scale of the unfolded pieces
    double scroll = 0;  // pixels: x = position along the axis - scroll

    bool isEmpty() const { return pieces.empty(); }
    qint64 start() const { return pieces.empty() ? 0 : pieces.front().start; }
    qint64 end() const { return pieces.empty() ? 0 : pieces.back().end; }
    // Width of the whole axis in pixels at the current scale.
    double width() const;
    // Position along the axis (pixels from its start) of clock time `t`,
    // clamped to the axis.
    double positionOf(double t) const;
    // The clock time at a position along the axis (inside a fold: in
    // proportion), clamped to the axis.
    double timeAtPosition(double position) const;
    double x(double t) const { return positionOf(t) - scroll; }
    double timeAt(double x) const { return timeAtPosition(x + scroll); }
    // The piece at `x`, or null outside the axis.
    const Piece* pieceAt(double x) const;
    // Seconds of clock time that are drawn to scale (not folded).
    double linearSeconds() const;
};

// The axis over `spans` (any order): their whole stretch, gaps of more than
// kFoldGapSeconds folded.
TimeAxis axisFor(const std::vector<ClipSpan>& spans);

// The scale at which the whole axis fits `viewWidth` pixels (margins
// included), never finer than kFinestSecondsPerPixel.
double wholeScale(const TimeAxis& axis, double viewWidth);

// Keeps the axis in view: scrolls no further than its ends (with the
// margin), and centres an axis narrower than the view.
TimeAxis clampedToView(TimeAxis axis, double viewWidth);

// The whole axis in a view of `viewWidth` pixels.
TimeAxis fittedToView(TimeAxis axis, double viewWidth);

// Zooms by `factor` (> 1 zooms out: more seconds per pixel) keeping the
// clock time under `x` at `x`, within kFinestSecondsPerPixel and the whole
// axis, then keeps the axis in view.
TimeAxis zoomedAbout(TimeAxis axis, double x, double factor, double viewWidth);

// Pans by `dx` pixels (positive: the content moves right), kept in view.
TimeAxis pannedBy(TimeAxis axis, double dx, double viewWidth);

// The tick step (seconds) for a scale: the smallest of 1, 2, 5, 10, 15, 30 s,
// 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, 1 day that leaves at least
// `minPixels` between ticks.
qint64 tickStep(double secondsPerPixel, double minPixels);

// The multiples of `step` within [from, to].
std::vector<qint64> ticksBetween(qint64 from, qint64 to, qint64 step);

// A tick's label for a step: "HH:mm:ss" below a minute, "HH:mm" below a
// day, "MM/dd" for days.
QString tickLabel(qint64 t, qint64 step);
// The day of `t`, "yyyy-MM-dd".
QString dayLabel(qint64 t);

// Where a label `textWidth` pixels wide goes: it would start at `wantLeft`,
// and must lie whole within [roomLeft, roomRight] (the part of its area in
// view). Returns its left edge, moved into the room as little as needed;
// none when the room is narrower than the label (it is then not drawn, never
// cut).
std::optional<double> fitLabel(double wantLeft, double textWidth, double roomLeft, double roomRight);

// Whether a ruler given a new list of clips shows the whole axis: when it
// showed the whole axis, when it had no clip placed (nothing to keep), or
// when none of the `placedBefore` clips it placed is among the new list
// (`stillListed` of them are: another folder was listed). Otherwise it
// keeps its scale and place.
bool showWholeForNewClips(bool showedWhole, size_t placedBefore, size_t stillListed);

// The mark nearest to `x` among `markXs` (pixels, any order) no further than
// `reach` pixels away; -1 when none is.
int markNear(const std::vector<double>& markXs, double x, double reach);

// A gap's length in short Traditional Chinese: "45秒", "12分5秒",
// "3時20分", "2天4時".
QString gapText(qint64 seconds);

}  // namespace tolvin
