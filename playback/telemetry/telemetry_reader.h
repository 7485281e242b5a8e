#pragma once
// Reading a clip's telemetry from the chunks the engine's chunk walk (or the
// file's index) already found: no second pass over the file, only the
// telemetry chunks' own bytes are read.
//
// Clip times: a chunk lies after `picturesBefore` pictures, so it is stamped
// picturesBefore x the frame duration. Its records share the stretch from the
// previous chunk of the same layout (or the clip's start) to that stamp,
// evenly, the last record on the stamp. Chunks of one layout in a row with
// the same stamp share one stretch: a track written after all the pictures
// (after idx1, say) spreads over the whole clip.
// Then fixes are sorted by GPS time and exact repeats dropped (see Telemetry).
//
// A chunk that cannot be read adds nothing; one whose records are all
// nonsense (or that holds none) adds no values but is still listed in
// Telemetry::chunks, so that copies keep it. The reader never fails.
//
// Cost: time linear in the chunks' bytes, plus sorting the records kept; the
// records are capped per clip (kMaxFixes, kMaxReadings). Safe on any thread;
// it touches nothing shared. It reads the file, so never on the GUI thread.

#include "telemetry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvin::telemetry {

// The most records kept of one clip: well beyond any recorder (ten fixes a
// second for five and a half hours; a hundred readings a second for two and
// three-quarter hours, where clips are minutes long), so that a damaged or
// hostile chunk cannot fill the memory. Records past them are left out; the
// chunks are still listed. At most about 51 MB of values.
inline constexpr size_t kMaxFixes = 200000;
inline constexpr size_t kMaxReadings = 1000000;

struct ChunkFileLayout {
    double frameSeconds = 0;  // one picture's duration; <= 0: every chunk at 0
    int64_t pictures = 0;  // pictures in the clip
    uint64_t userTextStreams = 0;  // bit n: stream n is a 'txts' stream with handler 'USER'
    size_t maxFixes = kMaxFixes;  // (tests make them smaller)
    size_t maxReadings = kMaxReadings;
};

// True when a chunk with FourCC `id` may hold telemetry (JUNK: only if its
// data starts "0GPS" or "0GDA", which readTelemetry() checks).
bool mayHoldTelemetry(uint32_t id, uint64_t userTextStreams);

// Reads `chunks` (any order; those that cannot hold telemetry are ignored)
// from `path`. `keepGoing`, when given, is asked between chunks (on the
// calling thread); once it returns false the read stops and gives back an
// empty Telemetry.
Telemetry readTelemetry(const QString& path, std::vector<TelemetryChunk> chunks, const ChunkFileLayout& layout,
                        const std::function<bool()>& keepGoing = {});

// Sorts fixes by GPS time and drops exact repeats (same time and place); the
// fixes left keep the clip times they came with, handed out in order, so
// clip times never decrease. Sorts readings by clip time. O(n log n).
// Exposed for tests.
void tidy(Telemetry& telemetry);

// Chunks in the movi list found from an idx1 index, without walking the
// pictures: entries that may hold telemetry, plus chunks lying in the gaps
// between indexed chunks (a writer need not index its telemetry), whose
// headers alone are read. `idx1` is the offset of the idx1 chunk's header.
// Returns false when the index does not fit the file (the caller walks).
bool chunksFromIndex(const QString& path, int64_t moviData, int64_t moviEnd, int64_t idx1, int videoStream,
                     uint64_t userTextStreams, std::vector<TelemetryChunk>* chunks, int64_t* pictures);

}  // namespace tolvin::telemetry
