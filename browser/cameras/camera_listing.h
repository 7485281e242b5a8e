#pragma once
// The camera sets of a folder being listed: its own file names, and for a
// folder named for a camera (FRONT, REAR, A ...) the clips of its camera
// sibling folders, read from the disk (findCameraSets() decides).
//
// Threads: any; reads the parent folder and the sibling folders' names.

#include "camera_set.h"

#include <QString>
#include <QStringList>

namespace tolvin {

// The rows of `folder` (as shown) whose files are `entries` (the file list's
// names, in its order); each folder's first `examined` files are looked at.
CameraListing listCameraSets(const QString& folder, const QStringList& entries, int examined);

}  // namespace tolvin
