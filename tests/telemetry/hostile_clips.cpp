/*
 * Builds telemetry payloads meant to stress a reader: many gps0 records at distinct places sharing
 * one or two UTC times, records a second apart, and whole chunks filled to a byte budget in each
 * FixtureLayout. The small record builders write fixed byte layouts through putLe, putBe,
 * putDouble and putFloat; filledChunk repeats them, changing a few bytes per record so that no two
 * records repeat a place. Times come from kBaseUnix or from the day, hour, minute and second
 * passed in, with year and month fixed in gps0At.
 */
#include "hostile_clips.h"

#include <algorithm>

namespace tolvin::test {

namespace {

constexpr uint64_t kBaseUnix = 1797157230;  // 2026-12-13 10:20:30 UTC

// filledChunk and the reserves in this file count each record this builds as 32 bytes.
QByteArray gps0At(double latDdmm, double lonDdmm, int day, int hour, int minute, int second)
{
    QByteArray r;
    putDouble(r, latDdmm);
    putDouble(r, lonDdmm);
    putLe(r, 12, 4);
    putLe(r, 50, 2);
    for (int v : {26, 12, day, hour, minute, second}) r += char(v);
    r += char(45);
    r += QByteArray("\x01\x01\x00", 3);
    return r;
}

// The i-th of many distinct places near 25N 121E, as DDMM.MMMM.
double latitudeOf(int i) { return 2500 + (i % 2000) * 0.001; }
// Together with latitudeOf this gives each i its own place: i = 2001 yields 2500.001 and
// 12100.001, and only after 2000 × 2000 records would a pair repeat.
double longitudeOf(int i) { return 12100 + (i / 2000) * 0.001; }

QByteArray lucasRecord(int i)
{
    // The time text alternates with the parity of i, so records share two times; the text's length
    // is written into the record before it.
    const QByteArray text = QByteArray("$GA,10203") + char('0' + (i & 1)) + ",A," +
                            QByteArray::number(latitudeOf(i), 'f', 4) + "," +
                            QByteArray::number(longitudeOf(i), 'f', 4) + ",049,N,E,*4C\r\n";
    QByteArray d("0GPS");
    putLe(d, kBaseUnix * 1000, 8);
    putLe(d, uint32_t(text.size()), 4);
    d += QByteArray(36, '\0');
    d += text;
    return d;
}

}  // namespace

QByteArray sameTimeGps0(int count)
{
    QByteArray d;
    d.reserve(qsizetype(count) * 32);
    for (int i = 0; i < count; ++i) d += gps0At(latitudeOf(i), longitudeOf(i), 13, 10, 20, 30);
    return d;
}

QByteArray secondsApartGps0(int count)
{
    QByteArray d;
    d.reserve(qsizetype(count) * 32);
    for (int i = 0; i < count; ++i)
        d += gps0At(latitudeOf(i), longitudeOf(i), 13 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60);
    return d;
}

QByteArray slltRecord(int altitude, int speed, int year)
{
    QByteArray d;
    putBe(d, 1, 4);
    d += char(1);
    putBe(d, 121, 2);
    putBe(d, 52083333, 4);
    putBe(d, 25, 2);
    putBe(d, 4166666, 4);
    putBe(d, uint16_t(altitude), 2);
    putBe(d, uint16_t(speed), 2);
    for (int v : {10, 20, 30}) d += char(v);
    putBe(d, uint16_t(year), 2);
    d += char(12);
    d += char(13);
    d += "EN";
    return d;
}

QByteArray userTextRecord(float gx, float speedKmh, uint32_t altitudeDm, uint32_t unixTime)
{
    QByteArray d;
    putLe(d, 32, 4);
    putLe(d, 100, 4);
    d += QByteArray(20, '\0');
    putLe(d, altitudeDm, 4);  // at 28
    d += QByteArray(8, '\0');
    for (float g : {gx, -0.25f, 1.0f}) putFloat(d, g);  // at 40
    putLe(d, 1, 4);
    putFloat(d, speedKmh);  // at 56
    putFloat(d, 2502.5f);
    putFloat(d, 12131.25f);
    putLe(d, unixTime, 4);  // at 68
    return d;
}

QByteArray lucasReading(int64_t stampMs, int32_t x256)
{
    QByteArray d("0GDA");
    putLe(d, uint64_t(stampMs), 8);
    putLe(d, uint32_t(x256), 4);
    // Negative values go in as their 32-bit two's complement pattern.
    putLe(d, uint32_t(-128), 4);
    putLe(d, 256, 4);
    putLe(d, 57, 4);
    return d;
}

QByteArray lucasFix(const QByteArray& altitude, const QByteArray& speed)
{
    // The altitude and speed texts are inserted as given, so a value of any length lands unchanged
    // in the record, and its length field follows.
    const QByteArray text = "$GC,102030,131226,0000955,1,08,1.1," + altitude + ",,A*45\r\n" +
                            "$GA,102030,A,2502.5000,12131.2500," + speed + ",N,E,*4C\r\n";
    QByteArray d("0GPS");
    putLe(d, kBaseUnix * 1000, 8);
    putLe(d, uint32_t(text.size()), 4);
    d += QByteArray(36, '\0');
    d += text;
    return d;
}

QByteArray filledChunk(FixtureLayout layout, int bytes)
{
    QByteArray d;
    d.reserve(bytes);
    switch (layout) {
    case FixtureLayout::Gps0:
        // Two UTC times, the hostile case for removing repeats.
        for (int i = 0; (i + 1) * 32 <= bytes; ++i)
            d += gps0At(latitudeOf(i), longitudeOf(i), 13, 10, 20, 30 + (i & 1));
        break;
    case FixtureLayout::Gsen:
        // Three signed bytes per reading, added only while a whole triple fits: 16 MiB gives
        // 5,592,405 readings and one byte left unused.
        for (int i = 0; d.size() + 3 <= bytes; ++i)
            for (int v : {i % 16, -(i % 16), 16}) d += char(int8_t(v));
        break;
    case FixtureLayout::Lucas:
        for (int i = 0;; ++i) {
            const QByteArray r = lucasRecord(i);
            // The first record that would overflow the budget ends the chunk, so it may be short
            // of bytes.
            if (d.size() + r.size() > bytes) break;
            d += r;
        }
        break;
    case FixtureLayout::Sllt:
        // Each slltRecord is 30 bytes, hence the bound.
        for (int i = 0; d.size() + 30 <= bytes; ++i) {
            QByteArray r = slltRecord(12, 50, 2026);
            r[10] = char(i & 0xff);  // the fractions' low bytes: another place each
            r[9] = char((i >> 8) & 0xff);
            r[16] = char((i >> 16) & 0xff);
            // The byte slltRecord writes as 30 alternates with 31, giving the two times the
            // layout's records share.
            r[23] = char(30 + (i & 1));
            d += r;
        }
        break;
    case FixtureLayout::Sglt:
        // Twenty bytes per record; the values cycle every 50,000 records.
        for (int i = 0; d.size() + 20 <= bytes; ++i) {
            putBe(d, uint32_t(i), 4);
            d += char(2);
            for (int axis = 0; axis < 3; ++axis) {
                d += char(axis == 1);
                putBe(d, uint32_t(12345 + i % 50000), 4);
            }
        }
        break;
    case FixtureLayout::UserText:
        d = userTextRecord(0.5f, 57.5f, 1234, uint32_t(kBaseUnix));
        // std::max keeps the padding at zero when bytes is smaller than the record, which is then
        // returned whole and longer than asked.
        d += QByteArray(std::max(0, bytes - int(d.size())), '\0');
        break;
    }
    return d;
}

}  // namespace tolvin::test
