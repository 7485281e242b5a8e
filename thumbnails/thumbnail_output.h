#pragma once
// Where `tolvin --thumbnail` puts its PNG. A thumbnail service creates OUT
// itself as an empty temporary file, keeps it open, runs the entry's command
// and reads the picture back through the descriptor it holds (tumbler does):
// a file renamed over OUT would leave it reading its own empty file. So a
// regular file already at OUT is written over in place (opened without
// following a link, checked to be a regular file once open); with nothing at
// OUT the PNG is made as a new file and renamed into place (SafeFile); a
// link, a FIFO, a device or a folder is refused, never written through.
//
// Threads: any.

#include <QByteArray>
#include <QString>

namespace tolvin {

// Writes `bytes` to `out` as above. False with `error` (Traditional Chinese).
bool writeThumbnailOutput(const QString& out, const QByteArray& bytes, QString* error);

}  // namespace tolvin
