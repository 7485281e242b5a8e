#pragma once
// The drive as the map draws it: the GPS fixes of the listed clips in clock
// order, split into drives and lines, projected, and simplified per zoom
// level. Pure; built once per set of clips (on a worker thread for long
// cards), then read by the painter and the hit test.
//
// The rules:
// - A drive ends where two fixes lie more than ten minutes apart (the
//   timeline folds the same gaps); each drive is its own line.
// - A fix without a position (NaN), at 0,0 (a receiver without a fix
//   writes zeros) or off the globe is left out. So is one farther from the
//   last fix kept than the speed allows (kJumpSlack below): a receiver's
//   wild fix is never drawn as a line across the map. Where fixes are left
//   out the line breaks and starts again at the next good fix; two
//   consecutive fixes that agree with each other but not with the last kept
//   one (the car really is elsewhere: a ferry, a missing clip) start a new
//   line there.
// - Longitudes are unwrapped along each line, so a drive across the date
//   line stays one short line (x may leave 0 .. 256).
// - Each line is simplified for every level 0 .. kMaxZoom by Douglas-Peucker
//   with a tolerance of half a pixel at that level: every fix left out lies
//   within half a pixel of the line drawn, so no turn a pixel wide is lost.
//   Fixes where the speed changes colour (speedBandIndex) are always kept.

#include "map_projection.h"
#include "telemetry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvin::map {

inline constexpr double kDriveGapSeconds = 600.0;  // more than this between fixes: a new drive
inline constexpr double kSimplifyTolerancePx = 0.5;

// How far a fix may be from the last one kept: the faster of the two speeds
// (or kJumpUnknownKmh without one) plus half again and kJumpExtraKmh, over
// the time between them (at least one second), plus kJumpNoiseM for the
// receiver's own scatter.
inline constexpr double kJumpUnknownKmh = 250.0;
inline constexpr double kJumpExtraKmh = 30.0;
inline constexpr double kJumpNoiseM = 100.0;

// One clip's fixes as the track takes them.
struct TrackClip {
    QString path;
    // The clock time of the clip's first frame, seconds (the timeline's
    // naive seconds); NaN when unknown: the fixes' GPS clock is used, or,
    // without one, the clip follows the previous one.
    double start = telemetry::kUnknown;
    std::vector<telemetry::GpsFix> fixes;
};

struct TrackPoint {
    WorldPoint world;  // level-0 pixels, longitude unwrapped along the line
    double lat = 0;
    double lon = 0;  // as the fix says (-180 .. 180)
    double time = 0;  // clock seconds (see TrackClip::start)
    double speedKmh = telemetry::kUnknown;
    double heading = telemetry::kUnknown;
    int clip = 0;  // index into Track::clips
    double clipTime = 0;  // seconds into that clip
};

struct TrackLine {
    uint32_t begin = 0;  // [begin, end) in Track::points
    uint32_t end = 0;
    int drive = 0;
};

struct WorldRect {
    double left = 0, top = 0, right = -1, bottom = -1;  // empty while right < left
    bool isEmpty() const { return right < left; }
    void add(WorldPoint p);
};

struct Track {
    std::vector<QString> clips;  // the paths, as given
    std::vector<TrackPoint> points;  // the fixes kept, in clock order
    std::vector<TrackLine> lines;  // every line has at least one point
    int drives = 0;
    size_t leftOut = 0;  // fixes left out by the rules above
    WorldRect bounds;  // of every point
    // levels[z]: indices into points of the fixes drawn at level z (each
    // line's first and last always among them), line by line in order.
    std::vector<std::vector<uint32_t>> levels;

    bool empty() const { return points.empty(); }
    // The simplified fixes for drawing at `zoom` (the next whole level up).
    const std::vector<uint32_t>& levelFor(double zoom) const;
};

// Where clip `clip` (an index into Track::clips) stood at `clipTime`:
// between the two fixes around it on one line, in proportion; at a fix
// when beyond the first or last of the clip's. The heading is the fix's (or,
// without one, the way to the next fix). None when the clip has no fix
// kept within kNearFixSeconds of that time. O(log n).
inline constexpr double kNearFixSeconds = 5.0;
struct TrackPosition {
    WorldPoint world;
    double heading = telemetry::kUnknown;
    size_t fix = 0;  // the fix at or before the time (index into points)
};
std::optional<TrackPosition> positionAt(const Track& track, int clip, double clipTime);
// The index of the clip at `path` in track.clips; -1 when not there.
int clipIndex(const Track& track, const QString& path);

// The track of `clips` (any order: sorted by their clock). Linear in the
// fixes, plus the simplification (n log n for ordinary tracks).
Track buildTrack(std::vector<TrackClip> clips);

// True when a fix may be kept after `last` (the jump rule above).
bool plausibleStep(const TrackPoint& last, const TrackPoint& next);

// Douglas-Peucker over `points[begin, end)` (level-0 world points): the
// largest tolerance (level-0 pixels) at which each point is still kept,
// written to `keepUntil` (size of points; first and last: infinity).
// A point is kept at tolerance t when keepUntil > t: the same set plain
// Douglas-Peucker with t keeps.
void simplificationRanks(const std::vector<WorldPoint>& points, size_t begin, size_t end,
                         std::vector<double>& keepUntil);

// Distance of `p` to the segment a-b.
double segmentDistance(WorldPoint p, WorldPoint a, WorldPoint b);

}  // namespace tolvin::map
