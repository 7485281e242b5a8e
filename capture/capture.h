#pragma once
// Snapshots and thirty-frame captures: the handlers of btn_shot and btn_save,
// and the capture step that runs on each position report while a capture is
// under way. Every failure shows "Shot err", CR LF and a description, titled
// "TOLVIN", through ctx.env.showMessage; playback goes on.
//
// Threads: the handlers run on the GUI thread and take only references to
// the decoded frames; the main window's writer thread (frame_writer.h)
// converts and writes them.

#include "main_view.h"

class QObject;

namespace tolvin {

// Frames saved by one thirty-frame capture.
inline constexpr qint16 kCaptureFrames = 30;
// The video control's rate while a capture runs.
inline constexpr double kCaptureRate = 0.3;

// Connects both members of btn_shot and btn_save to their handlers, and the
// video control's position report to the position handler followed, while a
// capture runs, by the capture step. `receiver` scopes the connections.
void connectCaptureHandlers(MainContext& ctx, QObject* receiver);

// Snapshot, while playing or paused (otherwise nothing): writes the shown
// frame (on the writer thread; Picture1 then shows it) as <snapshot folder><tag>_<recording time of
// SLIDER1's second>_<n>.bmp with the first free n, <tag> being the tag of the
// clip in the video control. The folder is not created here. On failure
// nothing is written.
void btnShotClick(MainContext& ctx);

// Starts a thirty-frame capture, while playing or paused at X1 (otherwise
// nothing): makes the capture folder, then plays on at rate 0.3 with
// capture_running true and capture_count 0. When the folder cannot be made,
// shows the message and changes nothing else. A click during a capture starts
// a new one.
void btnSaveClick(MainContext& ctx);

// One position report of a running capture: reports 1 to 30 save the shown
// frame as 1.bmp .. 30.bmp in burst_target_dir (queued to the writer thread,
// capture_count counts them); the thirty-first ends the capture. A frame that
// cannot be written (or whose name is taken) ends the capture, sets
// capture_count to the frames before it and shows the message once, from the
// event loop after the report has returned. Does nothing when no capture runs.
void captureStep(MainContext& ctx);

// Waits at most `timeoutMs` until the snapshots and capture frames queued so
// far are written (tests, tools); their failures still come from the event
// loop. True when they are.
bool waitForSavedFrames(MainContext& ctx, int timeoutMs);

}  // namespace tolvin
