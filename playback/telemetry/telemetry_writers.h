#pragma once
// Telemetry as files other programs read: a GPX 1.1 track and a CSV table.
// Pure: the caller writes the bytes (and decides where).

#include "telemetry.h"

#include <QByteArray>
#include <QString>

namespace tolvin::telemetry {

// "2024-05-01T12:34:56Z" (".250" before the Z when the milliseconds are not 0).
QString isoUtc(int64_t utcMs);

// One track of one segment: a point per fix with its elevation and time when
// known; `name` names the track.
QByteArray gpxDocument(const Telemetry& telemetry, const QString& name);

// A header line, then a line per clip time in order:
//   clip_time_s,utc_time,latitude,longitude,altitude_m,speed_kmh,heading_deg,gx,gy,gz
// A fix fills the position columns, a reading the g columns; both at the same
// clip time share a line. Unknown values are empty. Lines end in CRLF.
QByteArray csvDocument(const Telemetry& telemetry);

}  // namespace tolvin::telemetry
