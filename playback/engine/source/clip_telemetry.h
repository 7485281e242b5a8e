#pragma once
// A clip's telemetry (playback/telemetry) from what opening it already found:
// the top-level chunks of readAviLayout(), and either the chunk walk of a cut
// recording or, for a whole one, the idx1 index (read once more, the pictures
// themselves never) with the gaps between its entries.

#include "engine/source/avi_scan.h"
#include "telemetry.h"

#include <QString>

#include <functional>
#include <memory>

namespace tolvin::engine {

using TelemetryPtr = std::shared_ptr<const telemetry::Telemetry>;

// `walk`: the walk opening did, or null when it used the index.
// `frameSeconds`: the video stream's frame duration. Never null; empty when
// the file holds none (or is no AVI), or when `keepGoing` (asked now and
// then on the calling thread) returned false. Reads the file: never on the
// GUI thread.
TelemetryPtr readClipTelemetry(const QString& path, const AviLayout& layout, const AviWalk* walk, int videoStream,
                               double frameSeconds, const std::function<bool()>& keepGoing = {});

// The same for a clip nobody opened (the command line, listings): reads the
// layout itself, takes the first video stream, walks where it must.
TelemetryPtr readClipTelemetry(const QString& path, const std::function<bool()>& keepGoing = {});

}  // namespace tolvin::engine
