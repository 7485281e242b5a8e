#pragma once
// The files and folders of snapshots and thirty-frame captures: the failure
// message, the numbered snapshot file and the capture folder. A name that is
// taken by any entry (file, folder, hidden or not) is never written over.
//
// Threads: GUI thread only.

#include "environment.h"

#include <QImage>
#include <QString>

#include <optional>

namespace tolvin {

// The message a failed snapshot or capture shows: "Shot err", CR LF and
// `description`, titled "TOLVIN", with no icon.
Message shotErrorMessage(const QString& description);

// Writes `image` as a BMP file named `base` + n + ".bmp", n the smallest whole
// number from 0 upward whose name no entry holds yet. The file is made as a
// new file beside it and renamed into place without replacing anything
// (SafeFile), so a file that appears meanwhile moves the number on instead of
// being replaced, and no link is ever written through. Returns the path written; on failure (folder missing, disk
// full, null image) returns nothing, fills `error` and leaves no file behind.
std::optional<QString> writeNumberedBmp(const QString& base, const QImage& image, QString* error);

// Makes the folder of a new capture in `captureRoot`: the tag folder is the
// entry named `tag` exactly (letter case included) that is a folder, created
// when there is none; in it a new folder `time` + "_" + n, n the smallest
// whole number from 0 upward without such a folder. Returns the new folder's
// path (native separators). On failure (root missing or unreadable, a file in
// the way, disk full) returns nothing and fills `error`; a tag folder created
// before the failure stays, no capture folder is left.
std::optional<QString> makeCaptureFolder(const QString& captureRoot, const QString& tag, const QString& time,
                                         QString* error);

}  // namespace tolvin
