#pragma once
// `tolvin --map CLIP|FOLDER... --png OUT.png [--view LAT,LON,ZOOM]
// [--size WxH] [--tiles F.mbtiles]`: the GPS track of the clips (a folder:
// its recorder clips) drawn as the map window draws it, written as a PNG
// with its digest file beside it, as an export writes its own. Without
// --view the whole track is fitted. Never opens a network connection: the
// only tiles are the user's file.
//
// Like --export: the file written and its digest on stdout (exit 0), or why
// nothing was written on stderr (exit 1); an existing file is never
// replaced. Needs a QGuiApplication (offscreen is enough).

#include "command_line.h"

namespace tolvin {

int runMapCommand(const CommandLine& command);

}  // namespace tolvin
