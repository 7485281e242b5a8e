#pragma once
// What a recorder wrote about the drive beside the pictures: GPS fixes and
// G-sensor readings, each placed on the clip's time line.
//
// Units: clip times in seconds from the clip's first frame; UTC times in
// milliseconds since 1970-01-01 00:00 UTC; degrees (south and west
// negative); metres; km/h; heading in degrees clockwise from true north;
// acceleration in g. NaN (see has*()) means the layout does not carry the
// value. Plain values: safe to copy between threads.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tolvin::telemetry {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kNoUtc = INT64_MIN;

struct GpsFix {
    double clipTime = 0;
    int64_t utcMs = kNoUtc;  // the GPS clock; kNoUtc when the record has none
    double latitude = 0;
    double longitude = 0;
    double altitude = kUnknown;
    double speedKmh = kUnknown;
    double heading = kUnknown;

    bool hasUtc() const { return utcMs != kNoUtc; }
    bool hasAltitude() const { return !std::isnan(altitude); }
    bool hasSpeed() const { return !std::isnan(speedKmh); }
    bool hasHeading() const { return !std::isnan(heading); }
};

struct GSample {
    double clipTime = 0;
    int64_t utcMs = kNoUtc;  // only layouts that stamp each reading have it
    double x = 0;
    double y = 0;
    double z = 0;
};

// A chunk of the file that holds telemetry (or may: JUNK), as the chunk
// walk or the index found it.
struct TelemetryChunk {
    uint32_t id = 0;  // FourCC, first letter in the low byte
    int64_t pos = 0;  // offset of the chunk header in the file
    uint32_t size = 0;  // data bytes
    int64_t picturesBefore = 0;  // video frames before it in the file
    double clipTime = 0;  // set by the reader: picturesBefore frames
};

// All of one clip's telemetry: fixes sorted by GPS time (clip time where
// there is none), stale repeats dropped, clip times never decreasing;
// readings sorted by clip time.
struct Telemetry {
    std::vector<GpsFix> gps;
    std::vector<GSample> g;
    // The chunks the values came from, in file order: what an export copies.
    std::vector<TelemetryChunk> chunks;

    bool empty() const { return gps.empty() && g.empty(); }
    // The fixes and readings whose clip time lies in [from, to], times kept.
    Telemetry between(double from, double to) const;
    // The last fix at or before `clipTime` (the first one before the first
    // fix); null when there is none.
    const GpsFix* fixAt(double clipTime) const;
    // The chunks whose clip time lies in [from, to], in file order.
    std::vector<TelemetryChunk> chunksBetween(double from, double to) const;
};

}  // namespace tolvin::telemetry
