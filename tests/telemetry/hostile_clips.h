#pragma once
// Hostile telemetry for the tests and telemetry_bench: chunks full of records
// a reader must get through quickly (many fixes sharing one UTC time), values
// outside what a car can measure, and chunks that hold no valid record.

#include "telemetry_fixtures.h"

#include <QByteArray>

namespace tolvin::test {

// `count` gps0 records that all carry the same UTC time, each at another place.
QByteArray sameTimeGps0(int count);

// `count` gps0 records, each a second after the one before (from
// 2026-12-13 00:00:00 UTC), each at another place.
QByteArray secondsApartGps0(int count);

// A chunk's data of `bytes` bytes (a little less where a record does not fit)
// full of valid records in `layout`: the fixes share two UTC times where the
// layout carries one, at as many places as there are records. A USER text
// chunk holds one record, then zeros.
QByteArray filledChunk(FixtureLayout layout, int bytes);

// A JUNK chunk's data: one 0GPS record whose texts give a fix at 10:20:30 with
// the altitude `altitude` (as written, any number of digits) and the speed
// `speed` (km/h, as written).
QByteArray lucasFix(const QByteArray& altitude, const QByteArray& speed = "049");

// One SLLT record (longitude 121.52, latitude 25.04) with these values.
QByteArray slltRecord(int altitude, int speed, int year);

// One USER text record (72 bytes): G readings in g, speed in km/h, altitude
// in decimetres, Unix time.
QByteArray userTextRecord(float gx, float speedKmh, uint32_t altitudeDm, uint32_t unixTime);

// One 0GDA record (JUNK data) with its time stamp and x in 1/256 g.
QByteArray lucasReading(int64_t stampMs, int32_t x256);

}  // namespace tolvin::test
