#pragma once
// The per-folder correction of a camera whose clock is off: an offset in
// seconds added to that camera's place against the main camera, within
// ±kMaxCameraOffsetSeconds in steps of 10 ms, remembered per user
// (QSettings, under "cameras/offsets/<folder>/<letter>", the folder
// percent-encoded) for the folder of clips it was set in.
//
// The folder is the one listed (ctx.state.shared.clip_folder); a camera's
// place is its Camera::offsetSeconds (camera_rows.h) plus this offset.
//
//   CameraOffsets offsets(ctx.env);
//   const QString& folder = ctx.state.shared.clip_folder;
//   const double shift = offsets.offset(folder, QLatin1Char('R'));  // 0 when never set
//   offsets.nudge(folder, QLatin1Char('R'), +1);                   // 10 ms later
//
// Threads: GUI thread only (as QSettings files are used here).

#include "environment.h"

#include <QChar>
#include <QString>

namespace tolvin {

inline constexpr double kMaxCameraOffsetSeconds = 5.0;
inline constexpr int kCameraOffsetStepMs = 10;

// `seconds` to the nearest 10 ms step, held within ±5 s; 0 for a value that
// is not finite.
double clampCameraOffset(double seconds);

// The settings key of camera `letter` in `folder` (any form of the path:
// separators and "." and ".." parts do not change it).
QString cameraOffsetKey(const QString& folder, QChar letter);

class CameraOffsets {
public:
    explicit CameraOffsets(const Environment& env);

    // The offset kept for camera `letter` in `folder`; 0 when none (or
    // nowhere to keep one).
    double offset(const QString& folder, QChar letter) const;
    // Keeps clampCameraOffset(seconds) (0 removes the entry) and returns
    // it; 0 when there is nowhere to keep it.
    double setOffset(const QString& folder, QChar letter, double seconds);
    // Moves the offset by `steps` steps of 10 ms; returns the new one.
    double nudge(const QString& folder, QChar letter, int steps);

private:
    Environment m_env;
};

}  // namespace tolvin
