#pragma once
// `tolvin --track`: boxes followed through a clip without a window, written
// as a masks file (mask_model.h). Progress goes to stderr as a percentage on
// one line. On success stdout gets "已寫入 FILE" with how many frames were
// unsure (exit 0); on failure stderr gets why (exit 1). Ctrl-C, a kill,
// Ctrl-\ or the terminal closing stops the tracking: the masks made so far
// are written all the same, and it says so (exit 130).

#include "command_line.h"

namespace tolvin {

int runTrackCommand(const CommandLine& command);

}  // namespace tolvin
