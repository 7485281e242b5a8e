#pragma once
// Reading an AVI file's RIFF structure by path (see avi_riff.h for what is
// read and how damage is passed over). Files are opened as InputFile does: a
// FIFO or a device is refused, never waited on.

#include "engine/source/avi_riff.h"

#include <QString>

namespace tolvin::engine {

// Parses `path`'s headers. isAvi is false for anything that is not RIFF AVI
// or cannot be opened.
AviLayout readAviLayout(const QString& path);

// walkAviChunks() on the file `path`; nothing when it cannot be opened.
AviWalk walkAviChunks(const QString& path, const AviLayout& layout, int videoStream, KeyFrameRule rule,
                      const std::function<bool()>& keepGoing = {});

}  // namespace tolvin::engine
