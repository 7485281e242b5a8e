#pragma once
// The clip scan: turns the files of one folder into the playlist rows and the
// playlist record (clip_files, clip_paths, clip_tag, clip_folder).
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QStringList>

class QAbstractItemView;

namespace tolvin {

// Scans `entries` (the folder's file names in file-list order) of `folder`
// (the folder text as the folder list shows it; a root keeps its separator).
// A notice about the folder listed before leaves name_play first.
// Does nothing in save-root picker mode (previous_dialog != 0). Otherwise
// empties List3, then looks at the first 500 entries: each clip name gets a row
// (kind "E" in red for a file without the owner's write permission, else "N";
// the file's date or "00.00"; the name) and its slot in the record, and window
// events run once after each accepted clip. A scan accepting no clip leaves the
// record as it was. A failing file is listed with what could be read. A folder
// of more than 500 files says in name_play how many were not looked at.
// A folder of several cameras (letter-named clips beside each other, or camera
// sibling folders; browser/cameras/camera_set.h) gets one row per moment, the
// main camera's clip, which carries its cameras (camera_rows.h); a folder of
// one camera is listed by the clip-name rule alone.
//
// A scan started while an older one is letting events run makes the older one
// stop where it is (its rows are already gone), whether or not the newer one
// adds anything: after every scan row r shows clip_files[r - 1].
void ScanClips(MainContext& ctx, const QString& folder, const QStringList& entries);

// The playlist's hide-selection switch: when on, the selected row is drawn
// highlighted only while the list has the keyboard focus. The scan switches it
// on; choosing a row switches it off.
void setHideSelection(QAbstractItemView* list, bool on);
bool hideSelection(const QAbstractItemView* list);

}  // namespace tolvin
