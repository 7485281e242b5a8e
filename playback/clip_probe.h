#pragma once
// The length of a clip without loading it into the video control, for what
// the playlist tells about a row.
//
// Threads: any; opens the file and decodes its first frame (bounded by a
// 5 s deadline).

#include <QString>

namespace tolvin {

// Seconds, found as the video control finds them (a cut recording's complete
// chunks included); 0 when the clip cannot be played, with `error` filled.
double probeClipLength(const QString& path, QString* error = nullptr);

}  // namespace tolvin
