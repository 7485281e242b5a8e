// The map's rules as tables of cases.
#include "map_projection.h"
#include "map_style.h"
#include "map_track.h"
#include "map_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tolvin::map {
namespace {

using telemetry::GpsFix;

// Builds a fix with only clip time, position and speed set (speed 50 km/h unless given); every
// other field keeps its default.
GpsFix fix(double clipTime, double lat, double lon, double kmh = 50)
{
    GpsFix f;
    f.clipTime = clipTime;
    f.latitude = lat;
    f.longitude = lon;
    f.speedKmh = kmh;
    return f;
}

// Level-0 world pixels span 256 by 256, with x running east from the date line and y running south
// from the northern cut-off. 90 E is three quarters of the way across (x 192), and the 45 N row is
// the Mercator formula written out.
TEST(MapProjection, KnownPlacesAtLevelZeroAndBack)
{
    struct Case {
        const char* what;
        LatLon place;
        double x, y;  // level-0 world pixels
    };
    const Case cases[] = {
        {"0,0 (the middle)", {0, 0}, 128, 128},
        {"the date line from the west", {0, -180}, 0, 128},
        {"the date line from the east", {0, 180}, 256, 128},
        {"the northern cut-off", {kMaxLatitude, 0}, 128, 0},
        {"the southern cut-off", {-kMaxLatitude, 0}, 128, 256},
        {"beyond the north: clamped", {89.9, 90}, 192, 0},
        {"the north pole: clamped", {90, -90}, 64, 0},
        {"the south pole: clamped", {-90, 0}, 128, 256},
        {"45 N 90 E", {45, 90}, 192, 128 - 128 * std::log(std::tan(M_PI / 4 + M_PI / 8)) / M_PI},
    };
    for (const Case& c : cases) {
        const WorldPoint w = toWorld(c.place);
        EXPECT_NEAR(w.x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(w.y, c.y, 1e-9) << c.what;
        // Places beyond kMaxLatitude are clamped to y 0 or 256, so they cannot come back to their
        // own latitude; only the others are round-tripped.
        if (std::abs(c.place.lat) <= kMaxLatitude) {
            const LatLon back = fromWorld(w);
            EXPECT_NEAR(back.lat, c.place.lat, 1e-9) << c.what;
            EXPECT_NEAR(back.lon, c.place.lon, 1e-9) << c.what;
        }
    }
}

// unwrapLongitude picks the copy of lon, shifted by whole turns, nearest to previous: 179.9 then
// -179.9 gives 180.1, 0.2 away, and -540 then 179 gives 179 - 720 = -541.
TEST(MapProjection, LongitudesAcrossTheDateLine)
{
    struct Case {
        double previous, lon, unwrapped;
    };
    const Case cases[] = {
        {179.9, -179.9, 180.1}, {-179.9, 179.9, -180.1}, {10, 20, 20}, {190, -175, 185},  // already unwrapped once
        {-540, 179, -541},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(unwrapLongitude(c.previous, c.lon), c.unwrapped, 1e-9) << c.previous << " " << c.lon;
        // Wrapping the unwrapped value must give the fix's own longitude back.
        EXPECT_NEAR(wrapLongitude(c.unwrapped), c.lon == 180 ? -180 : c.lon, 1e-9);
    }
    // 0.2 degrees across the line is 0.2 degrees, not a trip round the world.
    EXPECT_NEAR(distanceMetres({0, 179.9}, {0, -179.9}), distanceMetres({0, 0}, {0, 0.2}), 1e-6);
}

// At the equator at level 0 one pixel is the equator's length over 256, and each level halves it:
// 156543.03 / 1024 = 152.87 at level 10. At 60 degrees, cos gives half of that. The 89 degree case
// expects the cut-off's value, so latitude is clamped first.
TEST(MapProjection, MetresPerPixel)
{
    struct Case {
        double lat, zoom, metres;
    };
    const Case cases[] = {
        {0, 0, 156543.03392804097},
        {0, 10, 152.8740565703525},
        {60, 10, 76.43702828517625},
        {89, 0, 156543.03392804097 * std::cos(kMaxLatitude * M_PI / 180)},  // the cut-off's
    };
    for (const Case& c : cases) EXPECT_NEAR(metresPerPixel(c.lat, c.zoom), c.metres, 1e-6) << c.lat << " " << c.zoom;
}

// A drive's fixes, one a second, from `lat`,`lon` going east at `kmh`.
std::vector<GpsFix> eastward(double lat, double lon, int seconds, double kmh, double clipTimeFrom = 0)
{
    std::vector<GpsFix> fixes;
    // km/h / 3.6 is m/s, divided by the metres in a degree of longitude here (111320 times cos
    // lat); e.g. 60 km/h at 25 degrees is 16.7 m/s over about 100,890 m, about 0.000165 degrees a
    // second.
    const double degreesPerSecond = kmh / 3.6 / (111320.0 * std::cos(lat * M_PI / 180));
    for (int s = 0; s < seconds; ++s) fixes.push_back(fix(clipTimeFrom + s, lat, lon + s * degreesPerSecond, kmh));
    return fixes;
}

// Each case gives clips (name, start clock, fixes) and the expected kept points, line lengths,
// drive count and number of fixes left out. In the gap cases, the drive's last fix is at 9 s, so a
// clip at 611 leaves 602 s (a new drive) and one at 609 leaves exactly 600 s (the same drive).
// Clip "b" listed before "a" still follows it by start time.
TEST(MapTrack, DrivesLinesAndLeftOutFixes)
{
    struct Case {
        const char* what;
        std::vector<TrackClip> clips;
        size_t points;
        std::vector<size_t> lineLengths;
        int drives;
        size_t leftOut;
    };
    // The replaced fix keeps the original clip time, so only its position and speed differ.
    auto withFix = [](std::vector<GpsFix> fixes, size_t at, GpsFix f) {
        f.clipTime = fixes[at].clipTime;
        fixes[at] = f;
        return fixes;
    };
    const std::vector<GpsFix> drive = eastward(25.0, 121.5, 10, 60);
    // kUnknown serves both as an unknown clip start and as a missing latitude and longitude.
    const double nan = telemetry::kUnknown;
    const Case cases[] = {
        {"one clip, one line", {{"a", 0, drive}}, 10, {10}, 1, 0},
        {"two clips in a row: one line",
         {{"b", 10, eastward(25.0, 121.5 + 10 * 60 / 3.6 / 100900, 5, 60)}, {"a", 0, drive}},
         15,
         {15},
         1,
         0},
        {"a gap of more than ten minutes: two drives",
         {{"a", 0, drive}, {"b", 10 + 601, eastward(25.0, 121.6, 5, 60)}},
         15,
         {10, 5},
         2,
         0},
        {"a gap of exactly ten minutes: one drive",
         {{"a", 0, drive}, {"b", 9 + 600, eastward(25.0, 121.5015, 5, 60)}},
         15,
         {15},
         1,
         0},
        {"a zero fix: left out, the line breaks", {{"a", 0, withFix(drive, 4, fix(0, 0, 0))}}, 9, {4, 5}, 1, 1},
        {"a missing position: left out", {{"a", 0, withFix(drive, 4, fix(0, nan, nan))}}, 9, {4, 5}, 1, 1},
        {"a wild fix far off: left out, the line breaks",
         {{"a", 0, withFix(drive, 5, fix(0, 48.8, 2.3))}},
         9,
         {5, 4},
         1,
         1},
        {"a wild fix at the start: left out", {{"a", 0, withFix(drive, 0, fix(0, -33.9, 151.2))}}, 9, {9}, 1, 1},
        {"a wild fix at the end: left out", {{"a", 0, withFix(drive, 9, fix(0, -33.9, 151.2))}}, 9, {9}, 1, 1},
        {"the car is elsewhere (two fixes agree): a new line",
         {{"a", 0, drive}, {"b", 10, eastward(24.0, 120.5, 5, 60)}},
         15,
         {10, 5},
         1,
         0},
        {"without a clock the clips follow in the order given",
         {{"a", nan, drive}, {"b", nan, eastward(25.0, 121.5 + 10 * 60 / 3.6 / 100900, 5, 60, 0)}},
         15,
         {15},
         1,
         0},
        {"nothing", {}, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const Track track = buildTrack(c.clips);
        EXPECT_EQ(track.points.size(), c.points) << c.what;
        std::vector<size_t> lengths;
        // Lines are half-open ranges [begin, end) into track.points.
        for (const TrackLine& line : track.lines) lengths.push_back(line.end - line.begin);
        EXPECT_EQ(lengths, c.lineLengths) << c.what;
        EXPECT_EQ(track.drives, c.drives) << c.what;
        EXPECT_EQ(track.leftOut, c.leftOut) << c.what;
        // Whatever order the clips come in, points come out in non-decreasing time.
        for (size_t i = 1; i < track.points.size(); ++i)
            EXPECT_LE(track.points[i - 1].time, track.points[i].time) << c.what;
    }
}

// plausibleStep judges whether b can follow a from distance, time and the two reported speeds. 130
// m in a second passes as scatter, standing still allows 60 m, 500 m in 10 s (180 km/h) passes
// with speeds of 100, and 2000 m in 10 s does not. Without speeds, 2000 m in a second is refused
// while 240 km/h over 300 s passes.
TEST(MapTrack, JumpRule)
{
    struct Case {
        double metres, seconds, kmhA, kmhB;
        bool plausible;
    };
    const double nan = telemetry::kUnknown;
    const Case cases[] = {
        {20, 1, 60, 60, true},  // 72 km/h for a second
        {130, 1, 60, 60, true},  // within the receiver's scatter
        {2000, 1, 60, 60, false},    {2000, 1, nan, nan, false},  // 7,200 km/h
        {60, 1, 0, 0, true},  // standing, a little scatter
        {500, 10, 100, 100, true},  // 180 km/h over 10 s
        {2000, 10, 100, 100, false}, {20000, 300, nan, nan, true},  // 240 km/h: possible without a speed
    };
    for (const Case& c : cases) {
        TrackPoint a, b;
        a.lat = b.lat = 10;
        a.lon = 20;
        // Dividing by one degree's length at 10 N, as distanceMetres measures it, places b exactly
        // c.metres east of a.
        b.lon = 20 + c.metres / distanceMetres({10, 20}, {10, 21});
        a.time = 100;
        b.time = 100 + c.seconds;
        a.speedKmh = c.kmhA;
        b.speedKmh = c.kmhB;
        EXPECT_EQ(plausibleStep(a, b), c.plausible) << c.metres << " m in " << c.seconds << " s";
    }
}

// Seven fixes 0.001 degrees apart go east along the equator. Starting at -0.003 puts fix 3 on 0,0,
// which is dropped and splits the line in two; starting at 179.998 crosses 180. Both bounds must
// stay 0.006 degrees wide, and x must keep rising, so fixes past the date line sit beyond 256
// rather than back at the west edge.
TEST(MapTrack, ThroughZeroZeroAndAcrossTheDateLine)
{
    struct Case {
        const char* what;
        double lat, lon;  // where the eastward drive starts
        double worldWidth;  // expected width of the bounds, level 0 pixels (about)
    };
    const Case cases[] = {
        // 0,0 exactly is left out (a receiver's zero), its neighbours are drawn.
        {"through 0,0", 0.0, -0.003, 0.006 / 360 * 256},
        {"across the date line", 0.0, 179.998, 0.006 / 360 * 256},
    };
    for (const Case& c : cases) {
        std::vector<GpsFix> fixes;
        // Wrapping here hands the builder longitudes like -179.999, so the builder has to do the
        // unwrapping itself.
        for (int s = 0; s < 7; ++s) fixes.push_back(fix(s, c.lat, wrapLongitude(c.lon + s * 0.001), 100));
        const Track track = buildTrack({{"a", 0, fixes}});
        const bool hitsZero = c.lon == -0.003;
        EXPECT_EQ(track.points.size(), hitsZero ? 6u : 7u) << c.what;
        EXPECT_EQ(track.lines.size(), hitsZero ? 2u : 1u) << c.what;
        EXPECT_NEAR(track.bounds.right - track.bounds.left, c.worldWidth, 1e-9) << c.what;
        for (size_t i = 1; i < track.points.size(); ++i)
            EXPECT_GT(track.points[i].world.x, track.points[i - 1].world.x) << c.what << " " << i;
    }
}

// Every fix left out at level z lies within half a level-z pixel of the line drawn.
double worstDistancePx(const Track& track, int z)
{
    // levels[z] holds the indices of the points kept at level z, sorted across all lines.
    const std::vector<uint32_t>& drawn = track.levels[size_t(z)];
    double worst = 0;
    // k carries over between lines; each line takes the kept indices below its end.
    size_t k = 0;
    for (const TrackLine& line : track.lines) {
        std::vector<uint32_t> kept;
        while (k < drawn.size() && drawn[k] < line.end) kept.push_back(drawn[k++]);
        // Every line keeps its first and last point at every level.
        EXPECT_EQ(kept.front(), line.begin);
        EXPECT_EQ(kept.back(), line.end - 1);
        // Each dropped point is measured from the segment between its kept neighbours in world
        // pixels; multiplying by zoomScale(z) turns that into level-z pixels.
        for (size_t j = 0; j + 1 < kept.size(); ++j)
            for (uint32_t i = kept[j] + 1; i < kept[j + 1]; ++i)
                worst = std::max(worst, segmentDistance(track.points[i].world, track.points[kept[j]].world,
                                                        track.points[kept[j + 1]].world) *
                                            zoomScale(z));
    }
    return worst;
}

TEST(MapSimplify, NoFixFartherThanHalfAPixelFromTheLineAtAnyLevel)
{
    // A wandering drive of an hour at 1 Hz.
    std::mt19937 random(7);
    std::normal_distribution<double> turn(0, 0.2);
    std::vector<GpsFix> fixes;
    double lat = 25, lon = 121.5, heading = 0;
    for (int s = 0; s < 3600; ++s) {
        heading += turn(random);
        lat += std::cos(heading) * 15 / 111320.0;
        lon += std::sin(heading) * 15 / 100900.0;
        fixes.push_back(fix(s, lat, lon, 54));
    }
    const Track track = buildTrack({{"a", 0, fixes}});
    ASSERT_EQ(track.points.size(), 3600u);
    ASSERT_EQ(track.levels.size(), size_t(kMaxZoom + 1));
    for (int z = 0; z <= kMaxZoom; ++z) {
        EXPECT_LE(worstDistancePx(track, z), kSimplifyTolerancePx + 1e-9) << "level " << z;
        if (z > 0) {
            // A deeper level never keeps fewer points than the one above it.
            EXPECT_LE(track.levels[size_t(z - 1)].size(), track.levels[size_t(z)].size()) << z;
        }
    }
    EXPECT_LT(track.levels[10].size(), 200u);  // a few pixels across: few fixes
    EXPECT_GT(track.levels[kMaxZoom].size(), 3400u);  // nearly every fix counts
}

// simplificationRanks gives each point a world-pixel rank, and a point is drawn at a level when
// its rank exceeds the tolerance divided by that level's zoomScale. The cases keep a 1-pixel bump
// and drop bumps of 0.4 and 0.3 pixels.
TEST(MapSimplify, ATurnOnePixelWideIsKept)
{
    struct Case {
        int level;
        double bumpPx;  // the turn's size in level pixels
        bool kept;
    };
    const Case cases[] = {{12, 1.0, true}, {12, 0.4, false}, {16, 1.0, true}, {16, 0.3, false}, {5, 1.0, true}};
    for (const Case& c : cases) {
        // A straight drive east along the equator, one fix stepping aside.
        std::vector<WorldPoint> line;
        for (int i = 0; i <= 20; ++i) line.push_back({100 + i * 0.0001, 100});
        // The bump is given in level pixels and turned into world pixels.
        line[10].y += c.bumpPx / zoomScale(c.level);
        std::vector<double> keepUntil(line.size());
        simplificationRanks(line, 0, line.size(), keepUntil);
        EXPECT_EQ(keepUntil[10] > kSimplifyTolerancePx / zoomScale(c.level), c.kept) << c.level << " " << c.bumpPx;
        // Fix 5 lies on the straight part, so its rank stays 0.
        EXPECT_EQ(keepUntil[5] > 0, false);  // a fix on the straight line is never needed
    }
}

TEST(MapSimplify, WhereTheSpeedChangesColourTheFixIsKept)
{
    // A straight drive: every fix but the ends would go, but for where the
    // speed changes colour (a segment takes its first fix's colour).
    struct Case {
        // A fix is kept where its speed band differs from the one before: 50 to 90 keeps fix 2,
        // and 10 to 60 keeps fix 3. Unknown speeds at fixes 2 and 4 are a colour change on both
        // sides. 50 to 55 share a band, and fix 5 is an end anyway.
        std::vector<double> kmh;
        std::vector<uint32_t> kept;  // at level 3
    };
    const double nan = telemetry::kUnknown;
    const Case cases[] = {
        {{50, 50, 50, 50, 50, 50}, {0, 5}},
        {{50, 50, 90, 90, 90, 90}, {0, 2, 5}},
        {{10, 10, 10, 60, 60, 10}, {0, 3, 5}},
        {{50, 50, nan, nan, 50, 55}, {0, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<GpsFix> fixes = eastward(25.0, 121.5, 6, 60);
        for (size_t i = 0; i < fixes.size(); ++i) fixes[i].speedKmh = c.kmh[i];
        const Track track = buildTrack({{"a", 0, fixes}});
        ASSERT_EQ(track.points.size(), 6u);
        EXPECT_EQ(track.levels[3], c.kept) << c.kmh[2];
    }
}

TEST(MapStyle, SpeedColours)
{
    struct Case {
        double kmh;
        // Lower bounds belong to a band and upper bounds do not: 19.9 is band 0 and 20 is band 1;
        // 79.99 is band 2 and 80 is band 3.
        size_t band;  // index into speedBands(); 99: no speed
    };
    const Case cases[] = {{0, 0},     {19.9, 0}, {20, 1},  {49, 1},  {50, 2},
                          {79.99, 2}, {80, 3},   {110, 4}, {250, 4}, {telemetry::kUnknown, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(speedColour(c.kmh), c.band == 99 ? kNoSpeedColour : speedBands()[c.band].colour) << c.kmh;
    // The legend's bands follow each other without a hole.
    for (size_t i = 1; i < speedBands().size(); ++i) EXPECT_EQ(speedBands()[i].fromKmh, speedBands()[i - 1].toKmh);
}

// scaleBar picks the longest round length of 1, 2 or 5 times a power of ten whose pixels fit. At 1
// m per pixel with 99 pixels, 100 m doesn't fit and 50 m does. At 3 m per pixel with 100 pixels,
// 300 m fit, so 200 m take 66.7 pixels.
TEST(MapStyle, ScaleBar)
{
    struct Case {
        double metresPerPixel, maxPixels;
        double metres;
        const char* label;
    };
    const Case cases[] = {
        {1, 120, 100, "100 m"},        {1, 99, 50, "50 m"},    {10, 120, 1000, "1 km"},       {10, 250, 2000, "2 km"},
        {152.87, 120, 10000, "10 km"}, {0.1, 120, 10, "10 m"}, {1000, 100, 100000, "100 km"}, {3, 100, 200, "200 m"},
    };
    for (const Case& c : cases) {
        const ScaleBar bar = scaleBar(c.metresPerPixel, c.maxPixels);
        EXPECT_DOUBLE_EQ(bar.metres, c.metres) << c.metresPerPixel;
        EXPECT_EQ(bar.label, QString::fromUtf8(c.label));
        EXPECT_NEAR(bar.pixels, c.metres / c.metresPerPixel, 1e-9);
        EXPECT_LE(bar.pixels, c.maxPixels);
        EXPECT_GT(bar.pixels, c.maxPixels * 0.4);  // never less than half of what fits (5 -> 2 -> 1)
    }
}

TEST(MapView, FitZoomAndNearestFix)
{
    // 600 fixes a second apart at 60 km/h make a straight 10 km line east.
    const Track track = buildTrack({{"a", 0, eastward(25.0, 121.5, 600, 60)}});  // 10 km east
    // A flat line fits by its width: the ends land at the 40-pixel margins (40 and 960), centred
    // at half of 500 in height.
    const MapView fitted = fitView(track.bounds, QSize(1000, 500), 40);
    const QPointF first = fitted.toScreen(track.points.front().world);
    const QPointF last = fitted.toScreen(track.points.back().world);
    EXPECT_NEAR(first.x(), 40, 1e-6);  // the width decides, the margin kept
    EXPECT_NEAR(last.x(), 960, 1e-6);
    EXPECT_NEAR(first.y(), 250, 1e-6);

    // Zoom about a point keeps it over the same place.
    const QPointF about(700, 123);
    // zoomAbout by 1.5 keeps the world point under the screen point `about` at that same screen
    // point.
    const MapView zoomed = zoomAbout(fitted, about, 1.5);
    EXPECT_NEAR(zoomed.toScreen(fitted.toWorld(about)).x(), about.x(), 1e-6);
    EXPECT_NEAR(zoomed.toScreen(fitted.toWorld(about)).y(), about.y(), 1e-6);
    const MapView moved = panBy(fitted, QPointF(30, -20));
    EXPECT_NEAR(moved.toScreen(track.points[0].world).x(), first.x() + 30, 1e-6);

    struct Case {
        size_t fix;
        QPointF offset;
        bool found;
    };
    // With a 6-pixel reach, misses of 3 and about 2.8 pixels are found and a 9-pixel miss is not.
    // Fix 300 is tested in a level-17 view centred on it, where its neighbours stand well apart on
    // screen.
    const Case cases[] = {{0, {0, 0}, true}, {300, {0, 3}, true}, {599, {2, -2}, true}, {300, {0, 9}, false}};
    const MapView close = viewAt({25.0, track.points[300].lon}, 17, QSize(800, 600));
    for (const Case& c : cases) {
        const MapView& view = c.fix == 300 ? close : fitted;
        const auto hit = nearestFix(track, view, view.toScreen(track.points[c.fix].world) + c.offset, 6);
        EXPECT_EQ(hit.has_value(), c.found) << c.fix;
        // The hit is an index into track.points.
        if (hit && c.found) {
            EXPECT_EQ(*hit, c.fix);
        }
    }
}

}  // namespace
}  // namespace tolvin::map
