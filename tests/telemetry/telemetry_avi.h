#pragma once
// Small AVI files with telemetry in each layout, made from an ffmpeg-made
// clip: its pictures and sound are kept, chunks are put among them (or after
// the index), and the index is written anew (or left out, as a recording cut
// by a power loss has none).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvin::test {

enum class Placement {
    InMovi,  // among the pictures, listed in idx1
    InMoviUnindexed,  // among the pictures, left out of idx1
    AfterIdx1,  // top-level chunks after idx1
    NoIdx1,  // among the pictures; the file ends after the last chunk of movi
};
const char* placementName(Placement placement);

struct TelemetryInsert {
    int afterPicture = 0;  // pictures before it in movi (ignored after idx1)
    QByteArray id;  // four letters
    QByteArray data;
};

// `source`: an AVI as ffmpeg writes it (no OpenDML index in use). With
// `userTextStream`, the header gains a third stream ('txts', handler 'USER'),
// whose chunks are "02tx".
QByteArray buildTelemetryAvi(const QByteArray& source, const std::vector<TelemetryInsert>& inserts, Placement placement,
                             bool userTextStream = false);
// Rewrites the AVI at `path` in place with buildTelemetryAvi(); false when it
// cannot be read or written.
bool addTelemetryInPlace(const QString& path, const std::vector<TelemetryInsert>& inserts, Placement placement);

// Little- and big-endian pieces for the record layouts.
void putLe(QByteArray& out, uint64_t value, int bytes);
void putBe(QByteArray& out, uint64_t value, int bytes);
void putDouble(QByteArray& out, double value);
void putFloat(QByteArray& out, float value);

}  // namespace tolvin::test
