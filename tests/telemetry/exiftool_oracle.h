#pragma once
// ExifTool (`exiftool -ee -n -G3 -j`) as the oracle of what a file's
// telemetry holds, and the comparison of the reader's values with it:
// positions within 1e-6 degrees, everything else exactly.

#include "telemetry.h"

#include <QJsonValue>
#include <QString>

#include <vector>

namespace tolvin::test {

struct OracleFix {
    double lat = 0, lon = 0;
    QJsonValue alt, speed, heading;
    int64_t utcMs = telemetry::kNoUtc;
};
struct OracleG {
    double x = 0, y = 0, z = 0;
    int64_t utcMs = telemetry::kNoUtc;
};
struct Oracle {
    std::vector<OracleFix> gps;
    std::vector<OracleG> g;
    bool empty() const { return gps.empty() && g.empty(); }
};

// ExifTool's reading of `path`, one sub-document per record, in file order.
bool runExifTool(const QString& path, Oracle* oracle, QString* error);

// Adds a test failure for each value of `ours` that differs from `oracle`'s.
void expectSameValues(const telemetry::Telemetry& ours, const Oracle& oracle);

bool haveExifTool();

}  // namespace tolvin::test
