#pragma once
// Continuous trip playback ("連續播放"): with the switch on, the end of a clip
// moves on to the next playlist row and goes on playing at the same speed,
// without a gap; the video control opens that clip ahead of time. The main
// window's state then follows the new clip as a click on its row sets it.
// With the switch off (the default) nothing here acts.
//
// Threads: GUI thread only.

#include "main_view.h"

namespace tolvin {

// The switch: sets ctx.continuousPlay and tells the video control which clip
// follows the loaded one (none when off).
void setContinuousPlay(MainContext& ctx, bool on);

// Tells the video control the clip after the loaded one: the next playlist
// row's, when the switch is on, the loaded clip is the row current_index
// names and a row follows it; otherwise none. Forgets clips passed over.
void queueNextClip(MainContext& ctx);

// The clip queued to follow cannot be played (empty, damaged, gone): the
// trip passes over it, remembering it for the notice, and the row after it
// follows instead (none after the last row: the trip ends with the loaded
// clip).
void MoviePlayer1NextClipFailed(MainContext& ctx, const QString& path);

// Names the clips the trip passed over under the picture (clipsSkipped), once
// the trip is past them; nothing when it passed over none.
void showSkippedClips(MainContext& ctx);

// The video control moved on to the next clip: selection, clip path, time
// label, slider range, clip_start, clip_tag and total_time_text follow it (a
// clip no row holds any more is named from its own file, with no row
// selected; clips passed over to get there are named instead); a running
// thirty-frame capture ends with the clip it started on; the clip after it
// is queued.
void MoviePlayer1ClipAdvanced(MainContext& ctx);

}  // namespace tolvin
