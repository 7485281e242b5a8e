#pragma once
// `tolvin --telemetry CLIP [--from S] [--to S] --gpx FILE | --csv FILE`: the
// clip's GPS track or all its telemetry, of the stretch, as a file. Like
// --export: the file written on stdout (exit 0), or why nothing was on stderr
// (exit 1); an existing file is never replaced and a failed write leaves
// nothing behind.

#include "command_line.h"

namespace tolvin {

int runTelemetryCommand(const CommandLine& command);

}  // namespace tolvin
