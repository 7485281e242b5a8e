#pragma once
// The cameras of the playlist's rows, for the player and the row's tool tip.
//
// A row of a one-camera folder is the clip it names, as always. A row of a
// folder of several cameras carries its moment (camera_set.h) in the row's
// item; the check of recording starts (CameraCheck) and a probe of the main
// file's video streams refine it later, from the threads that read clips.
//
//   for (const Camera& c : rowCameras(ctx, row))
//       // c.letter, c.path, c.stream (-1: the file's own picture), c.offsetSeconds
//
// Threads: GUI thread only.

#include "camera_set.h"
#include "main_view.h"

#include <QMetaType>

#include <vector>

class QTreeWidgetItem;

namespace tolvin {

// What a row knows of its cameras.
struct RowCameras {
    Moment moment;  // as the listing found it, the main camera first
    // The cameras as paired: by number until the recording starts are
    // checked (`checked`), then without the partners too far off.
    std::vector<Camera> paired;
    std::vector<CameraFile> unpaired;  // partners left out by the check
    bool checked = false;
    std::vector<int> mainStreams;  // the main file's video streams, once probed
};

// The row's camera record; empty for a row without one (a row of a
// one-camera folder whose main file was not found to hold several streams).
std::optional<RowCameras> rowCameraRecord(const QTreeWidgetItem* item);
void setRowCameraRecord(QTreeWidgetItem* item, const RowCameras& record);

// A record for the moment, its cameras paired by number.
RowCameras cameraRecordFor(const Moment& moment);

// The cameras of playlist row `row` (0-based), the main camera first: its
// letter, its file, its stream in that file and its start in seconds
// relative to the main camera's (from the recording starts once checked, 0
// before). A row of a one-camera folder gives its clip alone, {F, path, -1,
// 0}, or its file's streams once a probe found several. Empty for no such row.
std::vector<Camera> rowCameras(const MainContext& ctx, int row);

}  // namespace tolvin

Q_DECLARE_METATYPE(tolvin::RowCameras)
