#pragma once
// Playback's handlers on the main window: clip loading, transport, position
// and time display, seeking and steps, volume and mute.

#include "main_view.h"

class QObject;

namespace tolvin {

// Connects the playback controls of the main window and the video control's
// end-of-clip event to their handlers. `receiver` scopes the connections.
//
// The video control's PositionChanged is not connected here: the capture
// handlers connect it, calling MoviePlayer1PositionChanged (position.h) and,
// when that returns true, their capture step.
void connectPlaybackHandlers(MainContext& ctx, QObject* receiver);

}  // namespace tolvin
