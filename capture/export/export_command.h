#pragma once
// `tolvin --export` and `tolvin --repair`: the export work without a window.
// Progress goes to stderr as a percentage on one line; the result is one
// line: the file written (stdout, exit 0) or why nothing was (stderr, exit 1).
// Ctrl-C cancels and leaves no file (exit 130).

#include "command_line.h"

namespace tolvin {

int runExportCommand(const CommandLine& command);

}  // namespace tolvin
