// The telemetry reader's pure rules: dates, DDMM degrees, records that are
// nonsense or cut short, the order and repeats of fixes, and the GPX and CSV
// texts.
#include "hostile_clips.h"
#include "telemetry_avi.h"
#include "telemetry_fixtures.h"
#include "telemetry_layouts.h"
#include "telemetry_reader.h"
#include "telemetry_writers.h"

#include <gtest/gtest.h>

namespace tolvin::telemetry {
namespace {

using test::putBe;
using test::putLe;

// Checks that utcMs turns calendar fields into milliseconds since 1970 UTC and gives kNoUtc when
// any field is out of its range, including 29 February of a common year (2023) and 31 April. It
// also checks that degreesFromDdmm splits a DDMM.mmm value into whole degrees plus minutes divided
// by 60.
TEST(TelemetryRules, CalendarTimesAndDegrees)
{
    // One calendar input and the milliseconds expected for it; kNoUtc marks an input the reader
    // must refuse.
    struct Case {
        int y, mo, d, h, mi, s;
        int64_t ms;
    };
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2026, 12, 13, 10, 20, 30, 1797157230000},
        {2024, 2, 29, 23, 59, 59, 1709251199000},
        {2023, 2, 29, 0, 0, 0, kNoUtc},  // no such day
        {2026, 13, 1, 0, 0, 0, kNoUtc},
        {2026, 0, 1, 0, 0, 0, kNoUtc},
        {2026, 4, 31, 0, 0, 0, kNoUtc},
        {2026, 4, 30, 24, 0, 0, kNoUtc},
        {2026, 4, 30, 0, 60, 0, kNoUtc},
        {2000, 0, 0, 0, 0, 0, kNoUtc},  // the zeros of a record with no fix
    };
    // The streamed date names the failing case, since every case shares one line.
    for (const Case& c : cases)
        EXPECT_EQ(utcMs(c.y, c.mo, c.d, c.h, c.mi, c.s), c.ms) << c.y << "-" << c.mo << "-" << c.d;

    // 2502.5 is 25 degrees and 2.5 minutes. A minus sign covers the whole value, so -3345.125 is
    // -(33 + 45.125/60). Three-digit degrees (121) split the same way, and 30.0 is 0 degrees and
    // 30 minutes, that is 0.5.
    EXPECT_NEAR(degreesFromDdmm(2502.5), 25 + 2.5 / 60, 1e-12);
    EXPECT_NEAR(degreesFromDdmm(-3345.125), -(33 + 45.125 / 60), 1e-12);
    EXPECT_NEAR(degreesFromDdmm(12131.25), 121 + 31.25 / 60, 1e-12);
    EXPECT_NEAR(degreesFromDdmm(30.0), 0.5, 1e-12);
}

// Runs decode for one layout over the bytes of data into a fresh Records, so each case counts only
// what its own bytes produced.
Records decoded(Layout layout, const QByteArray& data)
{
    Records out;
    decode(layout, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), out);
    return out;
}

// A record that is out of range or cut short must cost only itself: the good records around it are
// still decoded.
TEST(TelemetryRules, NonsenseAndCutRecordsAreSkippedTheRestKept)
{
    const QByteArray good = test::gps0Record(2502.5, 12131.25, 10, 40, 30, 45);
    QByteArray badDate = test::gps0Record(2502.5, 12131.25, 10, 40, 30, 45);
    // Byte 23 of a gps0Record is set to 14, so only the date is invalid and utcMs refuses it while
    // place and time stay sound.
    badDate[23] = 14;  // month 14
    struct Case {
        const char* what;
        Layout layout;
        QByteArray data;
        size_t fixes, readings;
    };
    // A big-endian SLLT chunk built field by field with putBe. Its last bytes carry 'X' where a
    // hemisphere letter belongs, so the one fix in it must be dropped.
    QByteArray slltWrongLetter;
    putBe(slltWrongLetter, 1, 4);
    slltWrongLetter += char(1);
    putBe(slltWrongLetter, 121, 2);
    putBe(slltWrongLetter, 5, 4);
    putBe(slltWrongLetter, 25, 2);
    putBe(slltWrongLetter, 5, 4);
    putBe(slltWrongLetter, 0, 4);
    for (int v : {10, 20, 30}) slltWrongLetter += char(v);
    putBe(slltWrongLetter, 2026, 2);
    slltWrongLetter += "\x0c\x0dXN";
    // An SGLT chunk of 20 bytes whose three values are all 0xffffffff, beyond any sensor. Its
    // first 19 bytes, used below, end with a value cut short.
    QByteArray sgltHuge;
    putBe(sgltHuge, 1, 4);
    sgltHuge += char(2);
    for (int i = 0; i < 3; ++i) {
        sgltHuge += char(0);
        putBe(sgltHuge, 0xffffffffu, 4);
    }
    // A 0GDA record whose fields stop 8 bytes short of its 24, so decoding must stop rather than
    // read beyond the data.
    QByteArray lucasCut("0GDA");
    putLe(lucasCut, 1000, 8);
    putLe(lucasCut, 256, 4);  // 8 of its 24 bytes missing
    // A 0GPS record whose declared text length (5000) runs past the chunk. The text after it is
    // well formed, so only the length check can refuse it.
    QByteArray lucasLongText("0GPS");
    putLe(lucasLongText, 1000, 8);
    putLe(lucasLongText, 5000, 4);  // text length past the chunk
    lucasLongText += QByteArray(36, '\0') + "$GA,102030,A,2502.5,12131.25,049,N,E,*4C";
    // Expected fixes and readings per case. A bad record placed before a good one still leaves 1
    // fix. The 7 gsen bytes hold two 3-byte readings, and the seventh byte is dropped. 71 bytes
    // are too few for one user-text record.
    const Case cases[] = {
        {"gps0: good", Layout::Gps0, good, 1, 0},
        {"gps0: a second record cut short", Layout::Gps0, good + good.left(31), 1, 0},
        {"gps0: latitude beyond 90 degrees", Layout::Gps0, test::gps0Record(9100, 12131.25, 0, 0, 1, 0) + good, 1, 0},
        {"gps0: no fix (0, 0)", Layout::Gps0, test::gps0Record(0, 0, 0, 0, 1, 0) + good, 1, 0},
        {"gps0: no such date", Layout::Gps0, badDate + good, 1, 0},
        {"gps0: not a number", Layout::Gps0, test::gps0Record(std::nan(""), 1, 0, 0, 1, 0), 0, 0},
        {"gsen: 7 bytes = 2 readings", Layout::Gsen, QByteArray("\x10\xf0\x00\x01\x02\x03\x04", 7), 0, 2},
        {"SLLT: hemisphere letter X", Layout::Sllt, slltWrongLetter, 0, 0},
        {"SGLT: beyond any sensor", Layout::Sglt, sgltHuge, 0, 0},
        {"SGLT: cut short", Layout::Sglt, sgltHuge.left(19), 0, 0},
        {"JUNK: 0GDA cut short", Layout::Lucas, lucasCut, 0, 0},
        {"JUNK: 0GPS text past the chunk", Layout::Lucas, lucasLongText, 0, 0},
        {"JUNK: padding", Layout::Lucas, QByteArray(100, '\0'), 0, 0},
        {"USER: shorter than a record", Layout::UserText, QByteArray(71, '\x01'), 0, 0},
    };
    // Each case is decoded on its own, so no record carries over from one case to the next.
    for (const Case& c : cases) {
        const Records r = decoded(c.layout, c.data);
        EXPECT_EQ(r.gps.size(), c.fixes) << c.what;
        EXPECT_EQ(r.g.size(), c.readings) << c.what;
    }
    // Per the expectations below, 0x10 reads as 1 g, 0xf0 as -1 g and 0x00 as 0.
    const Records g = decoded(Layout::Gsen, QByteArray("\x10\xf0\x00", 3));
    ASSERT_EQ(g.g.size(), 1u);
    EXPECT_EQ(g.g[0].x, 1.0);
    EXPECT_EQ(g.g[0].y, -1.0);
    EXPECT_EQ(g.g[0].z, 0.0);
}

// Range limits are inclusive on each side: altitude from -500 to 9000 m, speed up to 400 km/h
// (gps0) and years 2000 to 2100. A 0GDA value counts 256 per g, so 16 g passes and 16.5 g does
// not.
TEST(TelemetryRules, RecordsOutsidePhysicalRangesAreSkipped)
{
    // 2000-01-01 and 2100-12-31 (the first and last plausible days), 1999 and 2101.
    constexpr int64_t k2000 = 946684800000, k2101 = 4133980800000;
    // A 400-digit number, so text parsing must refuse an over-long field instead of overflowing.
    QByteArray digits400(400, '7');
    struct Case {
        const char* what;
        Layout layout;
        QByteArray data;
        size_t fixes, readings;
    };
    // Byte 22 is the year after 2000, as the cases show: 26 gives 2026, 100 gives 2100 and 101
    // gives 2101.
    auto gps0 = [](int32_t altitude, uint16_t speed, int yearByte = 26) {
        QByteArray r = test::gps0Record(2502.5, 12131.25, altitude, speed, 30, 45);
        r[22] = char(yearByte);
        return r;
    };
    // A user-text record holds both a fix and a reading, and a range failure drops only its own
    // part: 17 g keeps the fix and -1 km/h keeps the reading. A time of 0 means no time and keeps
    // both, while a 1990 time drops both.
    const Case cases[] = {
        {"gps0: altitude -500 m", Layout::Gps0, gps0(-500, 40), 1, 0},
        {"gps0: altitude -501 m", Layout::Gps0, gps0(-501, 40), 0, 0},
        {"gps0: altitude 9000 m", Layout::Gps0, gps0(9000, 40), 1, 0},
        {"gps0: altitude 9001 m", Layout::Gps0, gps0(9001, 40), 0, 0},
        {"gps0: altitude 2^31 - 1 m", Layout::Gps0, gps0(INT32_MAX, 40), 0, 0},
        {"gps0: altitude -2^31 m", Layout::Gps0, gps0(INT32_MIN, 40), 0, 0},
        {"gps0: 400 km/h", Layout::Gps0, gps0(10, 400), 1, 0},
        {"gps0: 401 km/h", Layout::Gps0, gps0(10, 401), 0, 0},
        {"gps0: 65535 km/h", Layout::Gps0, gps0(10, 65535), 0, 0},
        {"gps0: year 2100", Layout::Gps0, gps0(10, 40, 100), 1, 0},
        {"gps0: year 2101", Layout::Gps0, gps0(10, 40, 101), 0, 0},
        {"gps0: latitude 90, longitude -180", Layout::Gps0, test::gps0Record(9000, -18000, 1, 1, 1, 0), 1, 0},
        {"gps0: longitude beyond -180", Layout::Gps0, test::gps0Record(2502.5, -18000.5, 1, 1, 1, 0), 0, 0},
        {"SLLT: altitude 9000 m", Layout::Sllt, test::slltRecord(9000, 40, 2026), 1, 0},
        {"SLLT: altitude 65535 m", Layout::Sllt, test::slltRecord(65535, 40, 2026), 0, 0},
        {"SLLT: 500 km/h", Layout::Sllt, test::slltRecord(12, 500, 2026), 0, 0},
        {"SLLT: year 1999", Layout::Sllt, test::slltRecord(12, 40, 1999), 0, 0},
        {"SLLT: year 2000", Layout::Sllt, test::slltRecord(12, 40, 2000), 1, 0},
        {"JUNK: altitude 8848 m", Layout::Lucas, test::lucasFix("8848"), 1, 0},
        {"JUNK: altitude of 400 digits", Layout::Lucas, test::lucasFix(digits400), 0, 0},
        {"JUNK: altitude 4294967295 m", Layout::Lucas, test::lucasFix("4294967295"), 0, 0},
        {"JUNK: 999 km/h", Layout::Lucas, test::lucasFix("0012", "999"), 0, 0},
        {"JUNK: speed of 400 digits", Layout::Lucas, test::lucasFix("0012", digits400), 0, 0},
        {"JUNK 0GDA: 16 g", Layout::Lucas, test::lucasReading(1797157230000, 16 * 256), 0, 1},
        {"JUNK 0GDA: 16.5 g", Layout::Lucas, test::lucasReading(1797157230000, 16 * 256 + 128), 0, 0},
        {"JUNK 0GDA: -2^31 / 256 g", Layout::Lucas, test::lucasReading(1797157230000, INT32_MIN), 0, 0},
        {"JUNK 0GDA: stamped 2000-01-01", Layout::Lucas, test::lucasReading(k2000, 256), 0, 1},
        {"JUNK 0GDA: stamped 1999-12-31", Layout::Lucas, test::lucasReading(k2000 - 1, 256), 0, 0},
        {"JUNK 0GDA: stamped 2101-01-01", Layout::Lucas, test::lucasReading(k2101, 256), 0, 0},
        {"JUNK 0GDA: stamped -2^63", Layout::Lucas, test::lucasReading(INT64_MIN + 1, 256), 0, 0},
        {"USER: good", Layout::UserText, test::userTextRecord(0.5f, 57.5f, 1234, 1797157230), 1, 1},
        {"USER: 17 g (the fix kept)", Layout::UserText, test::userTextRecord(17, 57.5f, 1234, 1797157230), 1, 0},
        {"USER: infinite g", Layout::UserText, test::userTextRecord(INFINITY, 57.5f, 1234, 1797157230), 1, 0},
        {"USER: -1 km/h (the reading kept)", Layout::UserText, test::userTextRecord(0.5f, -1, 1234, 1797157230), 0, 1},
        {"USER: infinite speed", Layout::UserText, test::userTextRecord(0.5f, INFINITY, 1234, 1797157230), 0, 1},
        {"USER: altitude 429496729.5 m", Layout::UserText, test::userTextRecord(0.5f, 57.5f, UINT32_MAX, 1797157230), 0,
         1},
        {"USER: in 1990", Layout::UserText, test::userTextRecord(0.5f, 57.5f, 1234, 631152000), 0, 0},
        {"USER: no time (0)", Layout::UserText, test::userTextRecord(0.5f, 57.5f, 1234, 0), 1, 1},
    };
    // Beyond the counts, every kept fix must pass plausibleFix and carry no infinite altitude or
    // speed.
    for (const Case& c : cases) {
        const Records r = decoded(c.layout, c.data);
        EXPECT_EQ(r.gps.size(), c.fixes) << c.what;
        EXPECT_EQ(r.g.size(), c.readings) << c.what;
        for (const GpsFix& f : r.gps) {
            EXPECT_TRUE(plausibleFix(f)) << c.what;
            EXPECT_FALSE(std::isinf(f.altitude) || std::isinf(f.speedKmh)) << c.what;
        }
    }
}

// The writers must leave non-finite fields out by themselves. The GPX output gets no <ele> at all
// when the altitude is infinite.
TEST(TelemetryRules, NoInfinityOrNanIsWritten)
{
    // Values the reader never keeps, given to the writers directly.
    Telemetry t;
    GpsFix f;
    f.clipTime = 1;
    f.utcMs = 1797157230000;
    f.latitude = 25;
    f.longitude = 121;
    f.altitude = INFINITY;
    f.speedKmh = -INFINITY;
    f.heading = std::nan("");
    t.gps = {f};
    GSample s;
    s.clipTime = 2;
    s.x = INFINITY;
    s.y = std::nan("");
    t.g = {s};
    // Lower-casing first catches any spelling, such as "Inf" or "NaN".
    for (const QByteArray& text : {gpxDocument(t, QStringLiteral("x")), csvDocument(t)}) {
        EXPECT_FALSE(text.toLower().contains("inf")) << text.toStdString();
        EXPECT_FALSE(text.toLower().contains("nan")) << text.toStdString();
    }
    EXPECT_FALSE(gpxDocument(t, QStringLiteral("x")).contains("<ele>"));
}

// Sets only clip time, GPS time and place; the other GpsFix fields keep their defaults.
GpsFix fix(double clipTime, int64_t utc, double lat, double lon = 121.5)
{
    GpsFix f;
    f.clipTime = clipTime;
    f.utcMs = utc;
    f.latitude = lat;
    f.longitude = lon;
    return f;
}

// tidy sorts fixes by GPS time and drops one that repeats the previous time and place (clip 3). A
// fix at the same time but another place (clip 5) is kept.
TEST(TelemetryRules, FixesSortedByGpsTimeStaleRepeatsDropped)
{
    Telemetry t;
    t.gps = {fix(1, 3000, 25.3), fix(2, 1000, 25.1), fix(3, 1000, 25.1),  // a stale repeat
             fix(4, 2000, 25.2), fix(5, 2000, 25.25)};  // same second, another place: kept
    tidy(t);
    ASSERT_EQ(t.gps.size(), 4u);
    EXPECT_EQ(t.gps[0].latitude, 25.1);
    EXPECT_EQ(t.gps[1].latitude, 25.2);
    EXPECT_EQ(t.gps[2].latitude, 25.25);
    EXPECT_EQ(t.gps[3].latitude, 25.3);
    // The clip times the kept fixes came with (1, 2, 4, 5), in GPS-time order:
    // the fix written out of order moves, the others keep (nearly) their place.
    EXPECT_EQ(t.gps[0].clipTime, 1);
    EXPECT_EQ(t.gps[1].clipTime, 2);
    EXPECT_EQ(t.gps[2].clipTime, 4);
    EXPECT_EQ(t.gps[3].clipTime, 5);
    // Before the first clip time (0), fixAt gives the first fix. At 3.5 it gives the fix at clip
    // 2, and past the end (99) the last. Only the fix at clip 4 lies between 3 and 4.5.
    EXPECT_EQ(t.fixAt(0)->latitude, 25.1);
    EXPECT_EQ(t.fixAt(3.5)->latitude, 25.2);
    EXPECT_EQ(t.fixAt(99)->latitude, 25.3);
    EXPECT_EQ(t.between(3, 4.5).gps.size(), 1u);

    // One fix whose clock jumped back (a minute's rollover written wrong, say)
    // costs one place, not the track.
    Telemetry jump;
    // The tenth fix carries GPS time 0, so it sorts first and takes clip time 1. Every other fix
    // moves one place later: s = 5 (latitude 25.05) now sits at index 5 with clip time 6.
    for (int s = 1; s <= 10; ++s) jump.gps.push_back(fix(s, s == 10 ? 0 : s * 1000, 25 + s * 0.01));
    tidy(jump);
    ASSERT_EQ(jump.gps.size(), 10u);
    EXPECT_EQ(jump.gps[0].latitude, 25.1);
    EXPECT_EQ(jump.gps[0].clipTime, 1);
    EXPECT_EQ(jump.gps[5].clipTime, 6);
    EXPECT_EQ(jump.gps[5].latitude, 25.05);  // one second late
    // An empty Telemetry has no fix to give.
    EXPECT_EQ(Telemetry{}.fixAt(1), nullptr);
}

// Checks that tidy handles a very long run of equal times and drops only a repeat of the place
// just before it.
TEST(TelemetryRules, ManyFixesOfOneTimeKeepOnePerPlace)
{
    // 100,000 fixes of one GPS time, as a damaged or made-up chunk holds them:
    // each place once, in clip-time order; every third fix repeats the one
    // before it (the same place), and the last fix's time comes first.
    Telemetry t;
    constexpr int kCount = 100000;
    int places = 0;
    for (int i = 0; i < kCount; ++i) {
        const bool repeat = i % 3 == 2;
        // places counts the distinct places. A repeat (i % 3 == 2) reuses the previous latitude
        // and longitude, so tidy must drop it.
        if (!repeat) ++places;
        t.gps.push_back(fix(i, i == kCount - 1 ? 1000 : 5000, 25 + places * 1e-6, 121 + (places % 7) * 1e-6));
    }
    tidy(t);
    // 33,333 of the 100,000 indices are repeats. The last, i = 99,999, is not one, so 66,667 fixes
    // remain.
    ASSERT_EQ(t.gps.size(), size_t(places));  // the last fix is a place of its own
    EXPECT_EQ(t.gps[0].utcMs, 1000);
    EXPECT_EQ(t.gps[0].latitude, 25 + places * 1e-6);
    // The loop starts at 2 because index 0 holds the moved last fix, whose latitude is the
    // largest. From index 1 on, latitude must rise and clip time must not fall.
    for (size_t i = 2; i < t.gps.size(); ++i) {
        ASSERT_LT(t.gps[i - 1].latitude, t.gps[i].latitude) << i;
        ASSERT_LE(t.gps[i - 1].clipTime, t.gps[i].clipTime) << i;
    }
}

// Both writers leave b's altitude, speed and heading, kept at their defaults, out as absent.
TEST(TelemetryRules, GpxAndCsvTexts)
{
    Telemetry t;
    GpsFix a = fix(1, 1797157230000, 25.0416666666667, -121.520833333333);
    a.altitude = -5;
    a.speedKmh = 30;
    a.heading = 90;
    GpsFix b = fix(2, 1797157231250, -33.5, 70.25);  // no altitude, speed or heading
    t.gps = {a, b};
    GSample s;
    s.clipTime = 1;
    s.x = 0.5;
    s.y = -1.0625;
    s.z = 1;
    GSample s2 = s;
    s2.clipTime = 1.5;
    t.g = {s, s2};
    // GPX rounds lat and lon to 8 decimals and drops trailing zeros. It escapes the track name,
    // writes <ele> only when an altitude is present and never writes speed or heading.
    // Milliseconds appear in the time only when they are nonzero.
    EXPECT_EQ(QString::fromUtf8(gpxDocument(t, QStringLiteral("A&B"))),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx version=\"1.1\" creator=\"TOLVIN\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                             "  <trk>\n    <name>A&amp;B</name>\n    <trkseg>\n"
                             "      <trkpt lat=\"25.04166667\" "
                             "lon=\"-121.52083333\"><ele>-5</ele><time>2026-12-13T10:20:30Z</time></trkpt>\n"
                             "      <trkpt lat=\"-33.5\" lon=\"70.25\"><time>2026-12-13T10:20:31.250Z</time></trkpt>\n"
                             "    </trkseg>\n  </trk>\n</gpx>\n"));
    // CSV lines end in CRLF. A fix and a G sample at the same clip time (1) share a row, and a
    // missing value leaves its field empty.
    EXPECT_EQ(QString::fromUtf8(csvDocument(t)),
              QStringLiteral("clip_time_s,utc_time,latitude,longitude,altitude_m,speed_kmh,heading_deg,gx,gy,gz\r\n"
                             "1,2026-12-13T10:20:30Z,25.04166667,-121.52083333,-5,30,90,0.5,-1.0625,1\r\n"
                             "1.5,,,,,,,0.5,-1.0625,1\r\n"
                             "2,2026-12-13T10:20:31.250Z,-33.5,70.25,,,,,,\r\n"));
}

}  // namespace
}  // namespace tolvin::telemetry
