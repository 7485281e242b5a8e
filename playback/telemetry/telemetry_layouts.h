#pragma once
// The record layouts recorders write into AVI chunks, decoded from a chunk's
// data bytes. Pure functions: no file, no clock; clip times are left 0 for
// the reader to place (telemetry_reader.h).
//
//  gps0  32-byte records, little-endian: double latitude and longitude as
//        DDDMM.MMMM (negative = S/W) at 0 and 8, int32 altitude (m) at 16,
//        uint16 speed (km/h) at 20, year-2000, month, day, hour, minute,
//        second (UTC) at 22..27, heading / 2 at 28, 3 bytes unknown.
//  gsen  3-byte records: int8 x, y, z in 1/16 g.
//  JUNK  starting "0GPS" or "0GDA" (one or more records, each after its
//        4-letter tag, which is looked for anywhere after the record before,
//        as ExifTool does): 0GPS = uint64 ms since 1970, uint32 text length,
//        36 bytes, then the text: "$GC,hhmmss,ddmmyy,dist,?,sats,dop,alt,,A"
//        and "$GA,hhmmss,A,lat,lon,speed,N|S,E|W" lines (DDDMM.MMMM);
//        0GDA = uint64 ms, three int32 in 1/256 g, one int32 more.
//  SLLT  30-byte records, big-endian: uint32 frame, 1 byte, uint16 whole
//        degrees and uint32 fraction x 1e8 of longitude, then of latitude
//        (longitude first, as ExifTool reads real files),
//        uint16 altitude (m), uint16 speed (km/h), hour, minute, second,
//        uint16 year, month, day, 'E'|'W', 'N'|'S'.
//  SGLT  20-byte records, big-endian: uint32 frame, 1 byte, then for x, y, z
//        a sign byte (non-zero = negative) and a uint32 in 1/100000 g.
//  ##tx  of a 'txts' stream whose handler is 'USER': a 72-byte record per
//        chunk (only the first, as ExifTool reads it), little-endian: uint32
//        altitude x 10 at 28, three floats in g at 40, float km/h at 56,
//        unsigned DDMM.MMMM floats latitude at 60 and longitude at 64, uint32
//        Unix time at 68. The floats carry no hemisphere: like ExifTool we
//        take north and west (see decodeUserText).
//
// A record cut short or holding nonsense is skipped; the others in the chunk
// are kept. Nonsense is a value outside what a car and its recorder can
// measure (plausibleFix(), plausibleReading()): a position off the globe (or
// 0,0, written while there is no fix), an altitude outside -500..9000 m, a
// speed outside 0..400 km/h, an acceleration beyond 16 g on an axis, a date
// that does not exist or lies outside the years 2000..2100. Values that are
// not numbers (NaN, infinite) never pass.

#include "telemetry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvin::telemetry {

enum class Layout { None, Gps0, Gsen, Lucas, Sllt, Sglt, UserText };

inline constexpr size_t kUserTextRecord = 72;  // bytes; the rest of its chunk is not read

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The layout a chunk with FourCC `id` may hold, judged by the id alone (JUNK:
// Lucas, to be confirmed by its first bytes with isLucasData()).
// `userTextStreams` has bit n set when stream n is a 'txts' stream with
// handler 'USER' (streams 0..63).
Layout layoutOf(uint32_t id, uint64_t userTextStreams);
bool isLucasData(const unsigned char* data, size_t size);

// The physical ranges of a record (see above).
inline constexpr double kMinAltitude = -500;  // m
inline constexpr double kMaxAltitude = 9000;  // m
inline constexpr double kMaxSpeedKmh = 400;
inline constexpr double kMaxG = 16;  // per axis
inline constexpr int kFirstYear = 2000;  // dates from 2000-01-01 ...
inline constexpr int kLastYear = 2100;  // ... to 2100-12-31 (UTC)

// True when every value the fix carries lies in its range; the values it
// does not carry (NaN altitude, speed or heading; kNoUtc) pass.
bool plausibleFix(const GpsFix& fix);
// True when x, y and z lie within +-kMaxG and the time stamp, if any, is a
// plausible date.
bool plausibleReading(const GSample& reading);
// True for kNoUtc and for times in the years kFirstYear..kLastYear.
bool plausibleUtc(int64_t utcMs);

// Decoded records. `maxFixes` / `maxReadings`: decode() appends no more than
// that many in all; a layout stops reading its chunk when both are reached.
struct Records {
    std::vector<GpsFix> gps;
    std::vector<GSample> g;
    size_t maxFixes = SIZE_MAX;
    size_t maxReadings = SIZE_MAX;

    bool fixesFull() const { return gps.size() >= maxFixes; }
    bool readingsFull() const { return g.size() >= maxReadings; }
    bool full() const { return fixesFull() && readingsFull(); }
    // Appends `fix` / `reading` when plausible and there is room.
    void add(const GpsFix& fix);
    void add(const GSample& reading);
};

// Appends the plausible records in `data` (`size` bytes, a chunk's data) to
// `out`. Time linear in `size`.
void decode(Layout layout, const unsigned char* data, size_t size, Records& out);

// Milliseconds since 1970 of a UTC calendar time; kNoUtc when the fields do
// not make a date (month 1-12, the month's days, 0-23 h, 0-59 min, 0-60 s).
int64_t utcMs(int year, int month, int day, int hour, int minute, int second);

// DDDMM.MMMM (degrees times 100 plus minutes) as degrees; the sign is kept.
double degreesFromDdmm(double ddmm);

}  // namespace tolvin::telemetry
