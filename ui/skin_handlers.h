#pragma once
// The skin's reaction to the mouse: which member of the four lit/plain groups
// shows, the transport buttons' tool tips, and the about, minimise and exit
// buttons.

#include "main_view.h"

namespace tolvin {

enum class SkinGroup { Info, Setup, Save, Shot };

// Mouse move over either member of a group: lights it when the play state
// allows (about and settings while stopped; capture and snapshot while playing
// or paused) and shows the other three plain.
void skinGroupMouseMove(MainContext& ctx, SkinGroup group);
// Mouse move over the window's background: about, capture and snapshot go
// plain; the settings button is left as it is.
void backgroundMouseMove(MainContext& ctx);
// Mouse move over a transport or step button: sets its tool tip.
void transportMouseMove(MainContext& ctx, PictureButton* button);

// The about box: only while stopped and no dialog is open.
void btnInfoClick(MainContext& ctx);
void reducefromClick(MainContext& ctx);
// Ends the program at once, in any state, saving nothing.
void endfromClick(MainContext& ctx);

}  // namespace tolvin
