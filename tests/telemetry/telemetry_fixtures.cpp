/*
 * Builds the raw telemetry payloads for the test clips, one set per FixtureLayout.
 * telemetryInserts makes three inserts per layout and varies each value with the chunk index k, so
 * no two chunks carry the same numbers. k = 1 and k = 2 each flip one coordinate to the other
 * hemisphere. lucasChunk and gps0Record build the larger records that telemetryInserts needs.
 */
#include "telemetry_fixtures.h"

namespace tolvin::test {

namespace {

// Seconds on the Unix clock. Chunk k is stamped kBaseUnix + k: in milliseconds in the JUNK chunks
// and in plain seconds in the user text record.
constexpr uint64_t kBaseUnix = 1797157230;  // 2026-12-13 10:20:30 UTC

QByteArray lucasChunk(int k)
{
    // Chained arg() calls fill the lowest-numbered marker first. For k = 0 the lines get 102030
    // and 0017, then 102030, 049, N and E. k = 1 swaps in the other latitude with S, and k = 2
    // swaps in the other longitude with W.
    const QString text = QStringLiteral("$GC,1020%1,131226,0000955,1,08,1.1,%2,,A*45\r\n")
                             .arg(30 + k)
                             .arg(17 + k, 4, 10, QLatin1Char('0')) +
                         QStringLiteral("$GA,1020%1,A,%2,%3,%4,%5,%6,*4C\r\n")
                             .arg(30 + k)
                             .arg(k == 1 ? "3345.1250" : "2502.5000")
                             .arg(k == 2 ? "07012.3750" : "12131.2500")
                             .arg(49 + k, 3, 10, QLatin1Char('0'))
                             .arg(k == 1 ? "S" : "N")
                             .arg(k == 2 ? "W" : "E");
    const QByteArray bytes = text.toLatin1() + '\0';
    // One 0GPS record, in order: a millisecond time 250 ms past second kBaseUnix + k, the length
    // of the text including its terminating zero byte, 36 zero bytes, then the text.
    QByteArray d("0GPS");
    putLe(d, (kBaseUnix + k) * 1000 + 250, 8);
    putLe(d, uint32_t(bytes.size()), 4);
    d += QByteArray(36, '\0');
    d += bytes;
    // Two 0GDA records half a second apart. Each holds three signed 32-bit values and then 57; for
    // k = 0, i = 1 the three values are 320, -160 and 256.
    for (int i = 0; i < 2; ++i) {
        d += "0GDA";
        putLe(d, (kBaseUnix + k) * 1000 + 500 * i, 8);
        putLe(d, uint32_t(int32_t(256 * (k + 1) + 64)), 4);
        putLe(d, uint32_t(int32_t(-128 - 32 * i)), 4);
        putLe(d, uint32_t(int32_t(256 + 16 * k)), 4);
        putLe(d, 57, 4);
        d += QByteArray(8, '\0');
    }
    return d;
}

}  // namespace

const char* layoutName(FixtureLayout layout)
{
    switch (layout) {
    case FixtureLayout::Gps0:
        return "gps0";
    case FixtureLayout::Gsen:
        return "gsen";
    case FixtureLayout::Lucas:
        return "JUNK 0GPS/0GDA";
    case FixtureLayout::Sllt:
        return "SLLT";
    case FixtureLayout::Sglt:
        return "SGLT";
    case FixtureLayout::UserText:
        return "USER txts";
    }
    return "?";
}

// Field widths in order: 8 + 8 for the two doubles, 4 for altitude, 2 for speed, 6 single bytes
// ending with `second`, 1 for heading and 3 fixed bytes, making 32 bytes. The uint32_t cast keeps
// the bit pattern of a negative altitude.
QByteArray gps0Record(double latDdmm, double lonDdmm, int32_t altitude, uint16_t speed, int second, uint8_t headingHalf)
{
    QByteArray r;
    putDouble(r, latDdmm);
    putDouble(r, lonDdmm);
    putLe(r, uint32_t(altitude), 4);
    putLe(r, speed, 2);
    for (int v : {26, 12, 13, 10, 20, second}) r += char(v);
    r += char(headingHalf);
    r += QByteArray("\x01\x01\x00", 3);
    return r;
}

std::vector<TelemetryInsert> telemetryInserts(FixtureLayout layout)
{
    std::vector<TelemetryInsert> list;
    for (int k = 0; k < 3; ++k) {
        TelemetryInsert insert;
        insert.afterPicture = 10 * (k + 1);
        QByteArray& d = insert.data;
        switch (layout) {
        case FixtureLayout::Gps0:
            insert.id = "gps0";
            // Two records per chunk. For k = 1, i = 0 this gives latitude -2503.75, longitude
            // 12132.25, altitude 5, speed 37, second 2 and heading 55.
            for (int i = 0; i < 2; ++i)
                d += gps0Record((k == 1 ? -1 : 1) * (2502.5 + k * 1.25 + i * 0.5),
                                (k == 2 ? -1 : 1) * (12131.25 + k + i * 0.125), -5 + 10 * k + i,
                                uint16_t(30 + 7 * k + i), 2 * k + i, uint8_t(45 + 10 * k + i));
            break;
        case FixtureLayout::Gsen:
            insert.id = "gsen";
            // Five signed-byte triples, 15 bytes per chunk. k = 0, i = 0 gives -16, 8, 16, and k =
            // 2, i = 4 gives -6, 4, 24.
            for (int i = 0; i < 5; ++i)
                for (int v : {-16 + 3 * k + i, 8 - i, 16 + i * k}) d += char(int8_t(v));
            break;
        case FixtureLayout::Lucas:
            insert.id = "JUNK";
            d = lucasChunk(k);
            break;
        case FixtureLayout::Sllt:
            insert.id = "SLLT";
            // One 30-byte record whose leading field equals afterPicture. Its last two letters are
            // W then N for k = 1, and E then S for k = 2.
            putBe(d, 10 * (k + 1), 4);
            d += char(1);
            putBe(d, 121, 2);
            putBe(d, 52083333 + k, 4);
            putBe(d, 25, 2);
            putBe(d, 4166666 + 1000 * k, 4);
            putBe(d, 12 + k, 2);
            putBe(d, 40 + k, 2);
            for (int v : {10, 20, 30 + k}) d += char(v);
            putBe(d, 2026, 2);
            d += char(12);
            d += char(13);
            d += k == 1 ? 'W' : 'E';
            d += k == 2 ? 'S' : 'N';
            break;
        case FixtureLayout::Sglt:
            insert.id = "SGLT";
            // Two 20-byte records per chunk. The leading field is afterPicture + i, and the byte
            // after the 2 alternates 0, 1, 0 across the chunks.
            for (int i = 0; i < 2; ++i) {
                putBe(d, 10 * (k + 1) + i, 4);
                d += char(2);
                d += char(k % 2);
                putBe(d, 12345 + i, 4);
                d += char(0);
                putBe(d, 100000, 4);
                d += char(1);
                putBe(d, 98765 + 5 * k, 4);
            }
            break;
        case FixtureLayout::UserText:
            insert.id = "02tx";
            // One 72-byte record. The widths give the offsets noted below: 4 + 4 + 20 puts the
            // altitude at 28, and the 4-byte time at 68 ends the record.
            putLe(d, 32, 4);
            putLe(d, 100 + k, 4);
            d += QByteArray(20, '\0');
            putLe(d, 1234 + k, 4);  // altitude x 10, at 28
            d += QByteArray(8, '\0');
            for (float g : {0.5f, -0.25f, 1.0f + k * 0.125f}) putFloat(d, g);  // at 40
            putLe(d, 1, 4);
            putFloat(d, 57.5f + k);  // km/h, at 56
            putFloat(d, 2502.5f + k * 0.25f);
            putFloat(d, 12131.25f + k);
            putLe(d, kBaseUnix + k, 4);  // at 68
            break;
        }
        list.push_back(insert);
    }
    return list;
}

}  // namespace tolvin::test
