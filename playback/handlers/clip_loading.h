#pragma once
// Clip selection and loading: a click on the playlist loads the selected row's
// clip into the video control and prepares the time label, the position
// slider's range and scale, clip_tag and clip_start. Playback does not start
// and play_state does not change.
//
// Threads: GUI thread only. Lets window events run once in its middle, with
// the playlist disabled so a second click cannot start a second load.

#include "main_view.h"

namespace tolvin {

// The playlist's click. First closes a folder dialog the open button left up
// (as its "取消" would). An empty playlist, or a click that leaves no row
// selected, loads nothing. A running capture ends.
//
// A clip of length 0 (or one that does not load) shows "00:00/00:00", says in
// name_play why it did not open, and sets clip_seconds to 0, leaving the
// slider's maximum, slider_scale, speed_step and clip_start as they were. A
// clip with a length shows its path in name_play and gets speed_step X1 with
// the control's Rate 1. clip_tag always follows the loaded row.
void List3Click(MainContext& ctx);

// The part of the click that follows the load: with the clip at `path` (file
// `fileName`, shown in name_play as `shownPath`) loaded in the video control,
// sets clip_tag, total_time_text, clip_start, clip_seconds, the slider's
// maximum and slider_scale, name_play and the time label as described above.
// True when the clip has a length (slider_scale was set); the caller then
// decides the speed.
bool showLoadedClip(MainContext& ctx, const QString& path, const QString& fileName, const QString& shownPath);

// The loaded clip turned out shorter after its load (a cut recording whose
// last pictures were checked meanwhile): total_time_text, clip_start,
// clip_seconds, the slider's maximum and slider_scale follow its new length,
// and the time label shows the new total; the position stays.
void MoviePlayer1DurationChanged(MainContext& ctx);

}  // namespace tolvin
