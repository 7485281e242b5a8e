/*
 * The raw bytes of recorder telemetry chunks are decoded here into GPS fixes and G-sensor
 * readings. layoutOf picks a Layout from a chunk's FourCC, or from a bit mask of user-text streams
 * for digit-digit-"tx" ids, and decode passes the bytes to the matching decoder. Each decoder
 * reads fixed-size records or tagged text sentences through explicit little- or big-endian helpers
 * and drops records that fail its own checks. It hands the rest to Records::add, which applies the
 * shared plausibility bounds and stops accepting at capacity. Dates become UTC milliseconds
 * through utcMs, which returns kNoUtc for impossible dates.
 */
#include "telemetry_layouts.h"

#include <cstring>
#include <string_view>

namespace tolvin::telemetry {

namespace {

// Building values byte by byte makes the result independent of host byte order and alignment; e.g.
// bytes 34 12 give le16 0x1234.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The first four bytes supply bits 0..31 and the next four bits 32..63.
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
uint16_t be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
double leDouble(const unsigned char* p)
{
    const uint64_t bits = le64(p);
    double value;
    // memcpy reinterprets the bit pattern as a double without a pointer cast.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
float leFloat(const unsigned char* p)
{
    const uint32_t bits = le32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A position on the globe; 0,0 is what recorders write while they have no fix.
bool plausiblePosition(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 &&
           std::abs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

// Within [low, high]; NaN (not carried) passes, infinities do not.
bool inRangeOrUnknown(double value, double low, double high)
{
    return std::isnan(value) || (value >= low && value <= high);
}

bool plausibleAxis(double g) { return std::isfinite(g) && std::abs(g) <= kMaxG; }

void decodeGps0(const unsigned char* data, size_t size, Records& out)
{
    // Each gps0 record is 32 bytes: latitude and longitude as little-endian doubles at 0 and 8,
    // altitude at 16, speed at 20, date and time bytes at 22..27 and heading at 28.
    constexpr size_t kRecord = 32;
    // The bound skips a trailing partial record, and fixesFull ends the loop once no more fixes
    // can be stored.
    for (size_t at = 0; at + kRecord <= size && !out.fixesFull(); at += kRecord) {
        const unsigned char* r = data + at;
        const double lat = leDouble(r);
        const double lon = leDouble(r + 8);
        // The same bounds on the raw DDDMM.MMMM values as ExifTool's reader.
        if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 9000 || std::abs(lon) > 18000) continue;
        GpsFix fix;
        fix.latitude = degreesFromDdmm(lat);
        fix.longitude = degreesFromDdmm(lon);
        if (!plausiblePosition(fix.latitude, fix.longitude)) continue;
        // The year byte is an offset from 2000; an impossible date gives kNoUtc, and the next line
        // skips that record.
        fix.utcMs = utcMs(2000 + r[22], r[23], r[24], r[25], r[26], r[27]);
        if (!fix.hasUtc()) continue;
        // The cast to int32_t keeps the sign of negative altitudes.
        fix.altitude = double(int32_t(le32(r + 16)));
        fix.speedKmh = le16(r + 20);
        // Heading is stored in steps of 2 degrees, so byte 45 gives 90; bytes above 180 mark only
        // the heading unknown and keep the fix.
        fix.heading = r[28] * 2.0;
        if (fix.heading > 360) fix.heading = kUnknown;
        out.add(fix);
    }
}

void decodeGsen(const unsigned char* data, size_t size, Records& out)
{
    // Each reading is three signed bytes in sixteenths of g, e.g. 0xF0 is -16, giving -1.0 g.
    for (size_t at = 0; at + 3 <= size && !out.readingsFull(); at += 3) {
        GSample s;
        s.x = int8_t(data[at]) / 16.0;
        s.y = int8_t(data[at + 1]) / 16.0;
        s.z = int8_t(data[at + 2]) / 16.0;
        out.add(s);
    }
}

void decodeSllt(const unsigned char* data, size_t size, Records& out)
{
    // SLLT records are big-endian: whole degrees as 16-bit values at 5 and 11, fractions as 32-bit
    // counts of 1e-8 degree at 7 and 13, and hemisphere letters at 28 and 29.
    constexpr size_t kRecord = 30;
    for (size_t at = 0; at + kRecord <= size && !out.fixesFull(); at += kRecord) {
        const unsigned char* r = data + at;
        const uint32_t lonFraction = be32(r + 7);
        const uint32_t latFraction = be32(r + 13);
        const char ew = char(r[28]);
        const char ns = char(r[29]);
        // A fraction of 1e8 or more would reach a whole degree, so the record is dropped; e.g.
        // whole 12 with fraction 50000000 gives 12.5.
        if (lonFraction >= 100000000u || latFraction >= 100000000u) continue;
        if ((ew != 'E' && ew != 'W') || (ns != 'N' && ns != 'S')) continue;
        GpsFix fix;
        fix.longitude = (be16(r + 5) + lonFraction / 1e8) * (ew == 'W' ? -1 : 1);
        fix.latitude = (be16(r + 11) + latFraction / 1e8) * (ns == 'S' ? -1 : 1);
        if (!plausiblePosition(fix.latitude, fix.longitude)) continue;
        // The date fields follow the time: year (16-bit) at 24, month at 26 and day at 27, with
        // hour, minute and second at 21..23.
        fix.utcMs = utcMs(be16(r + 24), r[26], r[27], r[21], r[22], r[23]);
        if (!fix.hasUtc()) continue;
        fix.altitude = be16(r + 17);
        fix.speedKmh = be16(r + 19);
        out.add(fix);
    }
}

void decodeSglt(const unsigned char* data, size_t size, Records& out)
{
    // Each axis is a sign byte followed by a big-endian 32-bit magnitude in 1e-5 g, and the axes
    // start at offsets 5, 10 and 15.
    constexpr size_t kRecord = 20;
    for (size_t at = 0; at + kRecord <= size && !out.readingsFull(); at += kRecord) {
        const unsigned char* r = data + at;
        // A nonzero sign byte negates; e.g. sign 1 with magnitude 150000 gives -1.5 g.
        auto axis = [r](int sign) { return be32(r + sign + 1) / 1e5 * (r[sign] ? -1 : 1); };
        GSample s;
        s.x = axis(5);
        s.y = axis(10);
        s.z = axis(15);
        out.add(s);
    }
}

// One record per chunk, as ExifTool reads it.
void decodeUserText(const unsigned char* data, size_t size, Records& out)
{
    if (size < kUserTextRecord) return;
    GSample s;
    s.x = leFloat(data + 40);
    s.y = leFloat(data + 44);
    s.z = leFloat(data + 48);
    // The stamp holds seconds since 1970; 0 means no time, and the same stamp dates both the
    // reading and the fix.
    const int64_t unix = le32(data + 68);
    const int64_t stamp = unix > 0 ? unix * 1000 : kNoUtc;
    s.utcMs = stamp;
    out.add(s);
    const double lat = leFloat(data + 60);
    const double lon = leFloat(data + 64);
    // Only non-negative raw DDMM.MMMM values up to 9000 and 18000 are accepted, because the sign
    // is applied afterwards.
    if (!std::isfinite(lat) || !std::isfinite(lon) || lat < 0 || lon < 0 || lat > 9000 || lon > 18000) return;
    GpsFix fix;
    // The values carry no hemisphere. ExifTool, whose only sample of this
    // layout came from the U.S., reads them as north and west; so do we.
    fix.latitude = degreesFromDdmm(lat);
    fix.longitude = -degreesFromDdmm(lon);
    if (!plausiblePosition(fix.latitude, fix.longitude)) return;
    fix.utcMs = stamp;
    // Altitude is stored in tenths of a metre, so 1234 gives 123.4.
    fix.altitude = le32(data + 28) / 10.0;
    fix.speedKmh = leFloat(data + 56);
    if (std::isnan(fix.speedKmh)) fix.speedKmh = kUnknown;
    out.add(fix);
}

// --- JUNK "0GPS" / "0GDA" ---------------------------------------------------

bool allDigits(std::string_view s)
{
    // An empty field is not accepted, so a missing time or count fails every check that uses this.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isNumber(std::string_view s, bool signAllowed)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || (signAllowed && c == '-'))) return false;
    return true;
}

double toDouble(std::string_view s)
{
    // Digits and one point only (checked by the caller); no locale involved.
    double value = 0;
    // scale stays 0 before the point and then holds the place value of the next digit; e.g. "12.5"
    // gives 12, then 0.5 is added at scale 0.1.
    double scale = 0;
    bool negative = false;
    for (char c : s) {
        if (c == '-')
            negative = true;
        else if (c == '.')
            scale = 1;
        else if (scale > 0)
            value += (c - '0') * (scale /= 10);
        else
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Splits a sentence's text into its comma-separated fields (at most `max`).
int splitFields(std::string_view text, std::string_view* fields, int max)
{
    // An empty text yields one empty field; when there are more than max fields, the text after
    // the max-th comma is dropped.
    int n = 0;
    size_t start = 0;
    while (n < max) {
        const size_t comma = text.find(',', start);
        fields[n++] = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return n;
}

struct Sentence {
    bool gc = false;  // $GC (date, altitude) or $GA (position, speed)
    std::string_view time;
    // Nine slots are enough because the body is split into at most ten fields and the first of
    // them is the time.
    std::string_view fields[9];
    int count = 0;
};

// The "$GC," and "$GA," sentences in `text`, in order.
std::vector<Sentence> sentences(std::string_view text)
{
    std::vector<Sentence> list;
    size_t at = 0;
    while ((at = text.find('$', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at + 1);
        // The position moves past each '$' before any continue, so a rejected candidate is never
        // found again.
        ++at;
        if (rest.size() < 3 || rest[0] != 'G' || (rest[1] != 'C' && rest[1] != 'A') || rest[2] != ',') continue;
        // A sentence ends at the next '$', '*', CR or LF, or at the end of the text.
        size_t end = rest.find_first_of("$*\r\n", 3);
        const std::string_view body = rest.substr(3, end == std::string_view::npos ? std::string_view::npos : end - 3);
        Sentence s;
        s.gc = rest[1] == 'C';
        std::string_view all[10];
        const int n = splitFields(body, all, 10);
        // A sentence needs an all-digit time and at least one further field; otherwise it is
        // skipped.
        if (n < 2 || !allDigits(all[0])) continue;
        s.time = all[0];
        for (int i = 1; i < n; ++i) s.fields[s.count++] = all[i];
        list.push_back(s);
    }
    return list;
}

// The fixes in one chunk's 0GPS texts: the sentences of one time make one
// fix, with the position and speed of its $GA and the altitude of its $GC,
// dated by the last $GC date seen (else by the record's own time stamp).
void decodeLucasTexts(const std::vector<std::pair<int64_t, std::string_view>>& texts, Records& out)
{
    // Pending gathers one sentence time's fix: position records that a valid $GA supplied
    // coordinates, and stampMs is the record stamp used when no date is known.
    struct Pending {
        std::string_view time;
        GpsFix fix;
        bool position = false;
        int64_t stampMs = 0;
    };
    std::string_view date;
    Pending pending;
    auto flush = [&] {
        // A time without a valid position, or shorter than hhmmss, yields no fix.
        if (pending.time.empty() || !pending.position) return;
        const std::string_view t = pending.time;
        if (t.size() < 6) return;
        const int hh = (t[0] - '0') * 10 + (t[1] - '0');
        const int mm = (t[2] - '0') * 10 + (t[3] - '0');
        const int ss = (t[4] - '0') * 10 + (t[5] - '0');
        int day, month, year;
        // The date is ddmmyy from the last accepted $GC; e.g. "150623" gives day 15, month 6, year
        // 2023.
        if (date.size() >= 6) {
            day = (date[0] - '0') * 10 + (date[1] - '0');
            month = (date[2] - '0') * 10 + (date[3] - '0');
            year = 2000 + (date[4] - '0') * 10 + (date[5] - '0');
        } else {
            // Without a date, only the day of the record's stamp is used, combined with the
            // sentence's own hh mm ss.
            const int64_t days = pending.stampMs / 86400000;
            // Civil date of a day count (the inverse of utcMs's day count).
            const int64_t z = days + 719468;
            // Floor division keeps negative day counts in the right 400-year era of 146097 days.
            const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
            const int64_t doe = z - era * 146097;
            const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
            const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
            const int64_t mp = (5 * doy + 2) / 153;
            day = int(doy - (153 * mp + 2) / 5 + 1);
            month = int(mp < 10 ? mp + 3 : mp - 9);
            // The shifted year starts in March, so January and February belong to the next civil
            // year.
            year = int(yoe + era * 400 + (month <= 2));
        }
        pending.fix.utcMs = utcMs(year, month, day, hh, mm, ss);
        if (pending.fix.hasUtc()) out.add(pending.fix);
    };
    for (const auto& [stamp, text] : texts) {
        // Once fixesFull holds, a flush could add nothing, so returning here loses no fix.
        if (out.fixesFull()) return;
        for (const Sentence& s : sentences(text)) {
            // A new time closes the previous fix, so $GA and $GC sentences of the same time, in
            // either order, fill a single fix.
            if (s.time != pending.time) {
                flush();
                pending = Pending{};
                pending.time = s.time;
                pending.stampMs = stamp;
            }
            if (s.gc) {
                // date, distance, ?, satellites, dilution, altitude, ?, 'A'
                if (s.count >= 8 && allDigits(s.fields[0]) && allDigits(s.fields[3]) && isNumber(s.fields[4], true) &&
                    allDigits(s.fields[5]) && s.fields[7].substr(0, 1) == "A") {
                    // The date outlives the current time and also dates later fixes whose $GC is
                    // missing or invalid.
                    date = s.fields[0];
                    pending.fix.altitude = toDouble(s.fields[5]);
                }
            } else if (s.count >= 6 && s.fields[0] == "A" && isNumber(s.fields[1], false) &&
                       isNumber(s.fields[2], false) && allDigits(s.fields[3]) &&
                       (s.fields[4] == "N" || s.fields[4] == "S") && (s.fields[5] == "E" || s.fields[5] == "W")) {
                // For raw DDMM.MMMM with a hemisphere letter, e.g. 4807.038 N gives 48 + 7.038/60
                // = 48.1173 degrees.
                const double lat = degreesFromDdmm(toDouble(s.fields[1])) * (s.fields[4] == "S" ? -1 : 1);
                const double lon = degreesFromDdmm(toDouble(s.fields[2])) * (s.fields[5] == "W" ? -1 : 1);
                if (plausiblePosition(lat, lon)) {
                    pending.fix.latitude = lat;
                    pending.fix.longitude = lon;
                    pending.fix.speedKmh = toDouble(s.fields[3]);
                    pending.position = true;
                }
            }
        }
    }
    flush();
}

void decodeLucas(const unsigned char* data, size_t size, Records& out)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<int64_t, std::string_view>> texts;
    size_t at = 0;
    // Where each tag is next found at or after `at`: each is looked for again
    // only once passed, so the chunk is read once, not once per record.
    size_t gps = all.find("0GPS"), gda = all.find("0GDA");
    // Records that were already collected are still decoded by decodeLucasTexts after the scan
    // stops.
    while (!out.full()) {
        // The next record's tag, wherever it lies (as ExifTool looks for it).
        if (gps < at) gps = all.find("0GPS", at);
        if (gda < at) gda = all.find("0GDA", at);
        // The nearer tag wins; npos for a tag that is absent lets min pick the other one, and npos
        // for both ends the scan.
        const size_t tag = std::min(gps, gda);
        if (tag == std::string_view::npos) break;
        const size_t p = tag + 4;
        // A 0GDA record is 24 bytes after the tag: a 64-bit UTC ms stamp, then three signed 32-bit
        // axes in 1/256 g, e.g. 512 gives 2.0 g.
        if (tag == gda) {
            if (p + 24 > size) break;  // cut short
            GSample s;
            s.utcMs = int64_t(le64(data + p));
            s.x = int32_t(le32(data + p + 8)) / 256.0;
            s.y = int32_t(le32(data + p + 12)) / 256.0;
            s.z = int32_t(le32(data + p + 16)) / 256.0;
            out.add(s);
            at = p + 24;
        } else {
            // A 0GPS record has a 48-byte header with the stamp at 0 and the text length at 8,
            // followed by the text.
            if (p + 48 > size) break;
            const uint32_t length = le32(data + p + 8);
            // Subtracting on the right cannot overflow, since p + 48 <= size holds from the check
            // above.
            if (length > size - p - 48) break;  // the text runs past the chunk
            texts.emplace_back(int64_t(le64(data + p)), all.substr(p + 48, length));
            at = p + 48 + length;
        }
    }
    // The texts are views into data, so they are decoded while data is still in scope.
    decodeLucasTexts(texts, out);
}

}  // namespace

Layout layoutOf(uint32_t id, uint64_t userTextStreams)
{
    switch (id) {
    case fourcc('g', 'p', 's', '0'):
        return Layout::Gps0;
    case fourcc('g', 's', 'e', 'n'):
        return Layout::Gsen;
    case fourcc('J', 'U', 'N', 'K'):
        return Layout::Lucas;
    case fourcc('S', 'L', 'L', 'T'):
        return Layout::Sllt;
    case fourcc('S', 'G', 'L', 'T'):
        return Layout::Sglt;
    default:
        break;
    }
    // For any other id, a FourCC of two digits followed by "tx" names a stream; e.g. "03tx" is
    // stream 3, accepted only if bit 3 of userTextStreams is set.
    const unsigned char c0 = id & 0xff, c1 = (id >> 8) & 0xff, c2 = (id >> 16) & 0xff, c3 = id >> 24;
    if (c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9' && c2 == 't' && c3 == 'x') {
        const int stream = (c0 - '0') * 10 + (c1 - '0');
        // The stream < 64 test keeps the shift within the 64-bit mask, since two digits can reach
        // 99.
        if (stream < 64 && (userTextStreams >> stream & 1)) return Layout::UserText;
    }
    return Layout::None;
}

bool plausibleUtc(int64_t ms)
{
    // Both bounds are computed once; end is exclusive, as the first moment of the year after
    // kLastYear.
    static const int64_t first = utcMs(kFirstYear, 1, 1, 0, 0, 0);
    static const int64_t end = utcMs(kLastYear + 1, 1, 1, 0, 0, 0);
    // kNoUtc passes, so a missing time is allowed and only an out-of-range time is rejected.
    return ms == kNoUtc || (ms >= first && ms < end);
}

bool plausibleFix(const GpsFix& fix)
{
    return plausiblePosition(fix.latitude, fix.longitude) &&
           inRangeOrUnknown(fix.altitude, kMinAltitude, kMaxAltitude) &&
           inRangeOrUnknown(fix.speedKmh, 0, kMaxSpeedKmh) && inRangeOrUnknown(fix.heading, 0, 360) &&
           plausibleUtc(fix.utcMs);
}

bool plausibleReading(const GSample& reading)
{
    return plausibleAxis(reading.x) && plausibleAxis(reading.y) && plausibleAxis(reading.z) &&
           plausibleUtc(reading.utcMs);
}

void Records::add(const GpsFix& fix)
{
    // A fix that is implausible or arrives past capacity is dropped without notice.
    if (!fixesFull() && plausibleFix(fix)) gps.push_back(fix);
}

void Records::add(const GSample& reading)
{
    if (!readingsFull() && plausibleReading(reading)) g.push_back(reading);
}

bool isLucasData(const unsigned char* data, size_t size)
{
    // JUNK chunks are decoded only when their data begins with a 0GPS or 0GDA tag.
    return size >= 4 && data[0] == '0' && data[1] == 'G' &&
           ((data[2] == 'P' && data[3] == 'S') || (data[2] == 'D' && data[3] == 'A'));
}

void decode(Layout layout, const unsigned char* data, size_t size, Records& out)
{
    switch (layout) {
    case Layout::None:
        break;
    case Layout::Gps0:
        decodeGps0(data, size, out);
        break;
    case Layout::Gsen:
        decodeGsen(data, size, out);
        break;
    case Layout::Lucas:
        if (isLucasData(data, size)) decodeLucas(data, size, out);
        break;
    case Layout::Sllt:
        decodeSllt(data, size, out);
        break;
    case Layout::Sglt:
        decodeSglt(data, size, out);
        break;
    case Layout::UserText:
        decodeUserText(data, size, out);
        break;
    }
}

int64_t utcMs(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 allows a leap second, and years outside 1970..2200 are rejected, which keeps the
    // day arithmetic within int.
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60 || year < 1970 || year > 2200)
        return kNoUtc;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gains a day in leap years: 2024-02-29 passes, while 2023-02-29 gives kNoUtc.
    if (day > kDays[month - 1] + (month == 2 && leap)) return kNoUtc;
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2);
    const int era = y / 400;
    const int yoe = y - era * 400;
    // This is the day of the March-based year: March 1 is 0 and January 1 is 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 makes 1970-01-01 day 0: that date gives y 1969, era 4, doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    // For example, 1970-01-02 00:00:01 gives 86400000 + 1000 = 86401000.
    return ((days * 24 + hour) * 60 + minute) * 60000 + int64_t(second) * 1000;
}

double degreesFromDdmm(double ddmm)
{
    // trunc keeps the sign, so -4807.038 gives -48 - 7.038/60, and 4807.038 gives 48.1173.
    const double degrees = std::trunc(ddmm / 100);
    return degrees + (ddmm - degrees * 100) / 60;
}

}  // namespace tolvin::telemetry
