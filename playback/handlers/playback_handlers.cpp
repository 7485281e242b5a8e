#include "playback_handlers.h"

namespace tolvin {

void connectPlaybackHandlers(MainContext&, QObject*) {}

}  // namespace tolvin
