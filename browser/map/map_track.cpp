/*
 * Turns the clips' GPS fixes into a drawable track. buildTrack orders the clips by clock and drops
 * fixes with no usable position or with implausible jumps. It splits the kept fixes into lines at
 * drops and into drives at long gaps, and ranks each fix by how long simplification keeps it, so
 * every zoom level's fix list comes from one pass. positionAt goes the other way: it maps a clip
 * and a clip time to a point and a heading on the track for the marker, by binary search over the
 * points, which are grouped by clip in build order.
 */
#include "map_track.h"

#include "map_style.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace tolvin::map {

namespace {

bool hasPosition(const telemetry::GpsFix& fix)
{
    // An exact 0,0 is refused as a position, as are values outside the ranges of latitude and
    // longitude.
    return std::isfinite(fix.latitude) && std::isfinite(fix.longitude) && std::abs(fix.latitude) <= 90.0 &&
           std::abs(fix.longitude) <= 180.0 && !(fix.latitude == 0.0 && fix.longitude == 0.0);
}

// Where each clip's clock starts, when it can be told: its own start, or its
// first fix's GPS clock less that fix's clip time.
double knownStart(const TrackClip& clip)
{
    if (std::isfinite(clip.start)) return clip.start;
    for (const telemetry::GpsFix& fix : clip.fixes)
        if (fix.hasUtc()) return double(fix.utcMs) / 1000.0 - fix.clipTime;
    return telemetry::kUnknown;
}

}  // namespace

void WorldRect::add(WorldPoint p)
{
    // The first point added sets all four edges.
    if (isEmpty()) {
        left = right = p.x;
        top = bottom = p.y;
        return;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
}

const std::vector<uint32_t>& Track::levelFor(double zoom) const
{
    static const std::vector<uint32_t> none;
    if (levels.empty()) return none;
    // Rounds the zoom up, so a fractional zoom uses the deeper, more detailed level: 3.2 uses
    // level 4. The 1e-9 keeps a zoom of exactly 3.0 on level 3. The result is clamped to the
    // levels built.
    const int level = std::clamp(int(std::ceil(zoom - 1e-9)), 0, int(levels.size()) - 1);
    return levels[size_t(level)];
}

bool plausibleStep(const TrackPoint& last, const TrackPoint& next)
{
    double fastest = -1;
    if (std::isfinite(last.speedKmh)) fastest = std::max(fastest, last.speedKmh);
    if (std::isfinite(next.speedKmh)) fastest = std::max(fastest, next.speedKmh);
    // The speed allowed is 1.5 times the faster of the two reported speeds plus kJumpExtraKmh, or
    // kJumpUnknownKmh when neither has a speed. With speeds of 60 and 40 km/h two seconds apart,
    // the fix may be (90 + kJumpExtraKmh) / 3.6 × 2 metres away, plus kJumpNoiseM. At least one
    // second is always counted.
    const double kmh = fastest < 0 ? kJumpUnknownKmh : fastest * 1.5 + kJumpExtraKmh;
    const double seconds = std::max(1.0, std::abs(next.time - last.time));
    const double allowed = kmh / 3.6 * seconds + kJumpNoiseM;
    return distanceMetres({last.lat, last.lon}, {next.lat, next.lon}) <= allowed;
}

double segmentDistance(WorldPoint p, WorldPoint a, WorldPoint b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0;
    // The projection onto the segment is clamped to 0 .. 1, so a point beyond an end is measured
    // to that end. A zero-length segment measures to a.
    if (length2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Runs a Douglas–Peucker split to the end instead of stopping at one tolerance. Each interior
// point records the tolerance below which it is kept, and the two ends are kept always. An
// explicit stack replaces recursion, so very long lines do not deepen the call stack.
void simplificationRanks(const std::vector<WorldPoint>& points, size_t begin, size_t end,
                         std::vector<double>& keepUntil)
{
    if (end <= begin) return;
    constexpr double kAlways = std::numeric_limits<double>::infinity();
    keepUntil[begin] = kAlways;
    keepUntil[end - 1] = kAlways;
    struct Span {
        size_t a, b;  // the kept ends
        double rank;  // the rank of the split that made it
    };
    std::vector<Span> stack{{begin, end - 1, kAlways}};
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        if (s.b <= s.a + 1) continue;
        double farthest = -1;
        size_t at = s.a + 1;
        for (size_t i = s.a + 1; i < s.b; ++i) {
            const double d = segmentDistance(points[i], points[s.a], points[s.b]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // A point is reached only once its parent splits: it never outranks it.
        const double rank = std::min(farthest, s.rank);
        keepUntil[at] = rank;
        stack.push_back({s.a, at, rank});
        stack.push_back({at, s.b, rank});
    }
}

Track buildTrack(std::vector<TrackClip> clips)
{
    // Clips with a known clock in clock order; the others after them, as given.
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < clips.size(); ++i) order.push_back({knownStart(clips[i]), i});
    // Clips with a known clock come first, in clock order. The rest keep their given order,
    // because the sort is stable.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const bool ka = std::isfinite(a.first), kb = std::isfinite(b.first);
        if (ka != kb) return ka;
        return ka && a.first < b.first;
    });

    Track track;
    std::optional<TrackPoint> pending;  // left out for now: may start a new line
    bool broken = false;  // fixes were left out since the last one kept
    // The latest fix time seen so far. A clip without a clock is placed there: if the last clip
    // ended at 1000 s, its fix at clip time 3 s gets time 1003.
    double clockEnd = 0;  // where a clip without a clock starts
    auto startLine = [&](int drive) {
        // Drops a line that was opened and never filled, so no line is left with zero fixes.
        if (!track.lines.empty() && track.lines.back().begin == track.lines.back().end) track.lines.pop_back();
        const auto at = uint32_t(track.points.size());
        track.lines.push_back({at, at, drive});
    };
    double lastLon = 0;  // the last kept fix's longitude, unwrapped
    // The longitude is unwrapped against the last kept fix across the whole track, and only
    // world.x is recomputed from it. A date-line crossing therefore continues past x = 256 instead
    // of jumping back to 0.
    auto keep = [&](TrackPoint p) {
        if (!track.points.empty())
            lastLon = unwrapLongitude(lastLon, p.lon);
        else
            lastLon = p.lon;
        p.world.x = toWorld({p.lat, lastLon}).x;
        track.points.push_back(p);
        track.lines.back().end = uint32_t(track.points.size());
    };
    auto leaveOutPending = [&] {
        if (pending) ++track.leftOut;
        pending.reset();
    };

    for (const auto& [start, index] : order) {
        const TrackClip& clip = clips[index];
        const int clipNumber = int(track.clips.size());
        track.clips.push_back(clip.path);
        const double base = std::isfinite(start) ? start : clockEnd;
        for (const telemetry::GpsFix& fix : clip.fixes) {
            if (!hasPosition(fix)) {
                ++track.leftOut;
                broken = true;
                continue;
            }
            TrackPoint p;
            p.lat = fix.latitude;
            p.lon = fix.longitude;
            p.world = toWorld({p.lat, p.lon});
            p.time = base + fix.clipTime;
            p.speedKmh = fix.speedKmh;
            p.heading = fix.heading;
            p.clip = clipNumber;
            p.clipTime = fix.clipTime;
            clockEnd = std::max(clockEnd, p.time);
            if (track.points.empty()) {
                startLine(0);
                keep(p);
                track.drives = 1;
                continue;
            }
            TrackPoint& last = track.points.back();
            // Measured against the last fix kept, or the one left out for now.
            const double sinceLast = std::abs(p.time - (pending ? pending->time : last.time));
            // A gap longer than kDriveGapSeconds starts a new drive. The fix left out for now is
            // counted as left out, and the new fix is kept without any jump test.
            if (sinceLast > kDriveGapSeconds) {
                leaveOutPending();
                startLine(track.drives++);
                keep(p);
                broken = false;
            } else if (plausibleStep(last, p)) {
                leaveOutPending();
                // When fixes were dropped since the last one kept, a new line in the same drive
                // begins, so no straight segment bridges the drop.
                if (broken) startLine(track.lines.back().drive);
                keep(p);
                broken = false;
            } else if (pending && plausibleStep(*pending, p)) {
                // A line of one fix that the next two agree against was the wild one.
                TrackLine& line = track.lines.back();
                // When the last kept fix stands alone in its line, it is removed and counted as
                // left out. startLine then drops that emptied line, and the fix left out for now
                // and the current fix begin a new line together.
                if (line.end - line.begin == 1) {
                    track.points.pop_back();
                    line.end = line.begin;
                    ++track.leftOut;
                }
                startLine(line.drive);
                keep(*pending);
                keep(p);
                pending.reset();
                broken = false;
            } else {
                leaveOutPending();
                pending = p;
                broken = true;
            }
        }
    }
    // A fix still left out for now when the loop ends is counted as left out, and a trailing empty
    // line is dropped.
    leaveOutPending();
    if (!track.lines.empty() && track.lines.back().begin == track.lines.back().end) track.lines.pop_back();

    std::vector<WorldPoint> world;
    world.reserve(track.points.size());
    for (const TrackPoint& p : track.points) {
        world.push_back(p.world);
        track.bounds.add(p.world);
    }
    std::vector<double> keepUntil(world.size(), 0.0);
    // A fix where the speed changes colour is kept at every level: the
    // stretches between such fixes are simplified each on its own.
    for (const TrackLine& line : track.lines) {
        uint32_t from = line.begin;
        for (uint32_t i = line.begin + 1; i < line.end; ++i) {
            if (speedBandIndex(track.points[i].speedKmh) == speedBandIndex(track.points[i - 1].speedKmh)) continue;
            // A stretch runs from `from` to the fix where the band changes, inclusive. That fix
            // ends this stretch and begins the next, so as an end of both it is kept always.
            simplificationRanks(world, from, i + 1, keepUntil);
            from = i;
        }
        simplificationRanks(world, from, line.end, keepUntil);
    }
    track.levels.resize(kMaxZoom + 1);
    for (int z = 0; z <= kMaxZoom; ++z) {
        // A tolerance of kSimplifyTolerancePx screen pixels at level z is that many pixels divided
        // by 2^z in world units, so deeper levels keep more fixes. Each level lists indices in
        // rising order, as paintTrack needs.
        const double tolerance = kSimplifyTolerancePx / zoomScale(z);
        std::vector<uint32_t>& level = track.levels[size_t(z)];
        for (uint32_t i = 0; i < uint32_t(world.size()); ++i)
            if (keepUntil[i] > tolerance) level.push_back(i);
    }
    return track;
}

int clipIndex(const Track& track, const QString& path)
{
    const auto it = std::find(track.clips.begin(), track.clips.end(), path);
    // The first clip with that path, or -1.
    return it == track.clips.end() ? -1 : int(it - track.clips.begin());
}

std::optional<TrackPosition> positionAt(const Track& track, int clip, double clipTime)
{
    const auto& points = track.points;
    // Points are grouped by clip in clip order, clip times rising within one.
    const auto after =
        std::lower_bound(points.begin(), points.end(), std::pair(clip, clipTime),
                         [](const TrackPoint& p, const std::pair<int, double>& key) {
                             // With `<=`, the search finds the first fix of this clip later than
                             // clipTime, or the first fix of a later clip. The fix just before it,
                             // if it is in the same clip, is the last one at or before clipTime.
                             return p.clip < key.first || (p.clip == key.first && p.clipTime <= key.second);
                         });
    const bool hasAfter = after != points.end() && after->clip == clip;
    const bool hasBefore = after != points.begin() && std::prev(after)->clip == clip;
    // The clip has no fix on either side of that time.
    if (!hasBefore && !hasAfter) return std::nullopt;
    const size_t next = size_t(after - points.begin());
    auto lineOf = [&](size_t i) {
        // Returns one past the index of the line that holds fix i. It is only compared for
        // equality, so the offset does not matter.
        return std::upper_bound(track.lines.begin(), track.lines.end(), uint32_t(i),
                                [](uint32_t at, const TrackLine& line) { return at < line.begin; }) -
               track.lines.begin();
    };
    TrackPosition out;
    if (!hasBefore) {
        // With only a later fix, the marker snaps to it if it lies within kNearFixSeconds;
        // otherwise there is no position.
        if (points[next].clipTime - clipTime > kNearFixSeconds) return std::nullopt;
        out.world = points[next].world;
        out.fix = next;
    } else {
        const size_t before = next - 1;
        const TrackPoint& a = points[before];
        out.fix = before;
        out.world = a.world;
        // Interpolates in world coordinates only when both fixes share a line and their clip times
        // strictly rise, so there is no division by zero. With fixes at 10 s and 12 s and a time
        // of 10.5 s, t is 0.25.
        if (hasAfter && lineOf(before) == lineOf(next) && points[next].clipTime > a.clipTime) {
            const TrackPoint& b = points[next];
            const double t = (clipTime - a.clipTime) / (b.clipTime - a.clipTime);
            out.world = {a.world.x + t * (b.world.x - a.world.x), a.world.y + t * (b.world.y - a.world.y)};
        } else if (clipTime - a.clipTime > kNearFixSeconds) {
            return std::nullopt;
        }
    }
    const TrackPoint& at = points[out.fix];
    out.heading = at.heading;
    // With no reported heading, the marker takes the bearing toward the next fix in the same line.
    // A next fix due east gives atan2(dx, 0) = 90 degrees.
    if (!std::isfinite(out.heading) && out.fix + 1 < points.size() && lineOf(out.fix) == lineOf(out.fix + 1)) {
        const WorldPoint& b = points[out.fix + 1].world;
        // Screen y grows south: the bearing from north, clockwise.
        out.heading = std::atan2(b.x - at.world.x, at.world.y - b.y) * 180.0 / std::numbers::pi;
        if (out.heading < 0) out.heading += 360.0;
    }
    return out;
}

}  // namespace tolvin::map
