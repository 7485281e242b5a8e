#pragma once
// Volume and mute: the volume slider Slider2 (0..10000, value v is Volume
// v - 10000) and the mute button BTN_SPEAKER (member 0 sound on, member 1
// muted). Independent of the play state.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <Qt>

namespace tolvin {

// Either member of the mute button: muting keeps the loudness to come back to
// in saved_volume (0 when the slider stands at 0) and silences the control;
// switching the sound on restores saved_volume. The slider does not move.
void BTN_SPEAKERClick(MainContext& ctx);

// Mouse move over the volume slider; acts only when exactly the left button is
// held. A value above 0 switches the sound on at that value and highlights the
// track up to it; 0 mutes (keeping the loudness in saved_volume) unless muted.
void Slider2MouseMove(MainContext& ctx, Qt::MouseButtons buttons);

}  // namespace tolvin
