/*
 * Reads the disk for findCameraSets. The caller supplies the listed folder's entries. When that
 * folder is named for a camera, the parent's sub-folders are listed by name, case-insensitively,
 * and the files of each camera sibling are read.
 */
#include "camera_listing.h"

#include "paths.h"

#include <QDir>
#include <QFileInfo>

namespace tolvin {

CameraListing listCameraSets(const QString& folder, const QStringList& entries, int examined)
{
    const QFileInfo info(QDir::fromNativeSeparators(folder));
    const QString name = info.fileName();
    ListedFolder listed{folder, entries, std::nullopt};
    std::vector<ListedFolder> siblings;
    if (const auto letter = cameraFolderLetter(name)) {
        const QDir parent(info.absolutePath());
        const QStringList others = cameraSiblingFolders(
            name, parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
        for (const QString& other : others) {
            const QDir dir(parent.filePath(other));
            siblings.push_back({nativePath(dir.path()), dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase),
                                cameraFolderLetter(other)});
        }
        // A camera folder with no sibling keeps no letter, so it is treated like any other folder.
        // Unless its clips are lettered, it gives the one-camera rows.
        if (!siblings.empty()) listed.letter = letter;
    }
    return findCameraSets(listed, siblings, examined);
}

}  // namespace tolvin
