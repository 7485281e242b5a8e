#pragma once
// What a window export adds to the exported file: the GPX track of the
// stretch beside it, as NAME.gpx (NAME: the exported file's name without its
// extension) with its NAME.gpx.sha256, like every file the exports write.
// Never over an existing entry: a taken name gives the first free one of
// NAME_2.gpx, NAME_3.gpx ... as for the export itself (firstFreeOutputPath),
// which the result names; nothing when the stretch holds no GPS fix. The
// command line's export writes no track (`tolvin --telemetry` does that).
//
// Threads: the export's working thread.

#include "export_work.h"

namespace tolvin {

// exportStretch(), then the track of [request.from, request.to]: the result
// has trackFile set when one was written, and a note when it could not be
// (the exported file stays; a track can be written later).
WorkResult exportStretchWithTrack(const ExportRequest& request, const WorkControl& control = {});

// The path of the track beside `exported`: the first free one, now.
QString trackPathFor(const QString& exported);

}  // namespace tolvin
