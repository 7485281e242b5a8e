#pragma once
// Hands the video control the cameras the listing found for a playlist row
// (camera_rows.h): the loaded row's at its load and whenever the row's
// cameras change (its recording starts checked, its streams probed), the
// next row's for a trip. Each camera is placed by its recording start
// against the main camera's plus the user's correction for the listed folder
// (camera_offsets.h), which the keys [ and ] (0.1 s) and Ctrl+[ / Ctrl+]
// (10 ms) move for the first camera after the main one.
//
// A row of one camera hands nothing: the control then plays the further video
// streams of the clip's own file by itself, as it always has.
//
// Threads: GUI thread only.

#include "camera_feed.h"
#include "camera_set.h"
#include "main_view.h"

#include <functional>
#include <optional>
#include <vector>

namespace tolvin {

// The feeds for `cameras` (the main camera first, as rowCameras() gives
// them): every camera after the first, at its offset plus `correction` of
// its letter. Empty for fewer than two cameras.
CameraFeeds cameraFeedsOf(const std::vector<Camera>& cameras, const std::function<double(QChar)>& correction);

// Hands the loaded clip's cameras to the video control, when `row` is the
// loaded row and has more than one camera.
void giveLoadedRowCameras(MainContext& ctx, int row);

// Hands the cameras of `row` for a trip to it (after setNextFileName()).
void giveNextRowCameras(MainContext& ctx, int row);

// Moves the correction of the loaded clip's first camera after the main one
// by `steps` of 10 ms, hands the cameras again and returns the camera's
// letter and new correction; empty when the clip has no such camera.
std::optional<std::pair<QChar, double>> nudgeCameraOffset(MainContext& ctx, int steps);

}  // namespace tolvin
