#pragma once
// Position tracking and the time display: the video control's position reports
// move the position slider and rewrite the time label; the end of a clip
// rewinds it and unlocks the playlist.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QString>

namespace tolvin {

// The time text of `seconds`: its "MM:SS", "/", then total_time_text.
// Negative seconds are written as 0.
QString timeText(const MainContext& ctx, int seconds);

// A position report (seconds). Sets SLIDER1 to the position rounded half to
// even, kept within the slider's range. Returns true when a thirty-frame
// capture is running: the caller then runs the capture step, and the time
// label, selection and tool tip are left alone. Otherwise runs the display
// update and returns false.
bool MoviePlayer1PositionChanged(MainContext& ctx, double position);

// Rewrites Label1 with the time text of SLIDER1's value; when that value is
// above 0, also the selection length and the slider's tool tip.
void displayUpdate(MainContext& ctx);

// The end of the clip: rewinds the video control to 0, sets SLIDER1 and its
// selection to 0 and Label1 to 00:00, enables the playlist, speed_step := X1
// with the control's Rate 1 to match, and ends a running capture. play_state
// and the open button stay.
void MoviePlayer1PlaybackEnded(MainContext& ctx);

// Label1 shows the first second, as the rewound picture does (with a clip of
// some length loaded; otherwise Label1 stays).
void showRewound(MainContext& ctx);

// Ends a running thirty-frame capture: Rate 1, capture_running false. The
// frames saved so far stay. Does nothing when no capture runs.
void endCapture(MainContext& ctx);

}  // namespace tolvin
