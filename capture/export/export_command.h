#pragma once
// `tolvin --export` and `tolvin --repair`: the export work without a window.
// Progress goes to stderr as a percentage on one line. On success stdout
// gets "已寫入 FILE", a note when the stretch was cut to the clip's end, and
// the SHA-256 of the clip and of the file as sha256sum prints them (exit 0);
// on failure stderr gets why nothing was written (exit 1). Ctrl-C, a kill,
// Ctrl-\ or the terminal closing cancels and leaves no file (exit 130).

#include "command_line.h"

namespace tolvin {

int runExportCommand(const CommandLine& command);

}  // namespace tolvin
