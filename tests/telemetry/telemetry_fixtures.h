#pragma once
// Telemetry records in each layout for the test clips (3 s at 10 fps): three
// chunks, after pictures 10, 20 and 30, with plain values (and both
// hemispheres) that every reader prints exactly.

#include "telemetry_avi.h"

#include <vector>

namespace tolvin::test {

enum class FixtureLayout { Gps0, Gsen, Lucas, Sllt, Sglt, UserText };
const char* layoutName(FixtureLayout layout);

std::vector<TelemetryInsert> telemetryInserts(FixtureLayout layout);

// One 32-byte gps0 record.
QByteArray gps0Record(double latDdmm, double lonDdmm, int32_t altitude, uint16_t speed, int second,
                      uint8_t headingHalf);

}  // namespace tolvin::test
