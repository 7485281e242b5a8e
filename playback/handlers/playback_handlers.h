#pragma once
// Playback's handlers on the main window: clip loading, transport, position
// and time display, seeking and steps, volume and mute.

#include "main_view.h"

class QObject;

namespace tolvin {

// Connects every playback control of the main window (and the video control's
// two events) to its handler. `receiver` scopes the connections.
void connectPlaybackHandlers(MainContext& ctx, QObject* receiver);

}  // namespace tolvin
