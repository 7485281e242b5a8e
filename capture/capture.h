#pragma once
// Snapshots and thirty-frame captures.

#include "main_view.h"

class QObject;

namespace tolvin {

// Connects the snapshot and capture buttons to their handlers.
void connectCaptureHandlers(MainContext& ctx, QObject* receiver);

}  // namespace tolvin
