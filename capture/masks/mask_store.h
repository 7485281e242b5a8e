#pragma once
// Where a clip's masks are kept between runs, and reading and writing a
// masks file (JSON, mask_model.h).
//
// Each clip has one file in the user's data folder
// (QStandardPaths::AppDataLocation)/masks, named by the SHA-256 of the clip's
// absolute path; the file itself holds the clip's key (path, size, time), so
// a clip that changed or a file copied from another clip is refused.
//
// Threads: any (no GUI); the window calls these on a worker thread.

#include "mask_model.h"

#include <QString>

#include <optional>

namespace tolvin {

// The masks file of `clip` in the user's data folder (it may not exist).
QString masksFileFor(const QString& clip);

// Writes `masks` as `file` through a SafeFile (a regular file there is
// replaced; a link, FIFO or folder is refused), making the folder when
// missing. False with `error` (Traditional Chinese).
bool saveMasks(const QString& file, const ClipMasks& masks, QString* error);

// Reads `file` as the masks of `clip` as the clip is now. Nothing with
// `error` when the file cannot be read (missing, not a regular file, too
// large) or masksFromJson() refuses it.
std::optional<ClipMasks> loadMasks(const QString& file, const QString& clip, QString* error);

}  // namespace tolvin
