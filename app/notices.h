#pragma once
// What the clip-name label (name_play) under the video says: the loaded
// clip's path, or a short notice of what went wrong, in Traditional Chinese,
// with the whole text as the label's tool tip. No message box: the player goes
// on, and the next good load puts the clip's path back.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QString>
#include <QStringList>

namespace tolvin {

struct Notice {
    QString text;  // a few words, shown in name_play
    QString detail;  // the whole text, name_play's tool tip
    // A notice about the folder listed (no clips, unreadable, too many
    // files): true only while that folder is the one listed.
    bool aboutFolder = false;
};

// name_play shows `path` (native separators); the tool tip is the same path.
void showClipPath(MainContext& ctx, const QString& path);
// name_play shows the notice.
void showNotice(MainContext& ctx, const Notice& notice);
// Another folder is being listed: a notice about the folder listed before
// gives way to what name_play showed under it (the loaded clip's path, or
// nothing). Other notices stay.
void endFolderNotice(MainContext& ctx);

// The clip at `path` could not be opened; says why when the file tells it
// (missing, unreadable, empty), else that it is damaged or no video.
Notice clipNotOpened(const QString& path);
// A trip ("連續播放") passed over the clips at `paths`, which cannot be
// played: names them (and why, for one), the whole list in the tool tip.
Notice clipsSkipped(const QStringList& paths);
// The folder `folder` (as shown) cannot be read.
Notice folderUnreadable(const QString& folder);
// The confirmed folder holds no recorder clips among the files looked at;
// `unexamined` files past the scan's limit were not looked at.
Notice noClipsIn(const QString& folder, qsizetype unexamined);
// The folder holds more files than the scan looks at: `unexamined` were not.
Notice filesNotExamined(const QString& folder, qsizetype unexamined);

// An export or repair wrote `path`: `what` ("已匯出", "已儲存修復檔") and the
// file's name, with `detail` (the digests) after the whole path in the tool tip.
Notice fileWritten(const QString& what, const QString& path, const QString& detail);

}  // namespace tolvin
