#pragma once
// `tolvin --thumbnail CLIP OUT.png [SIZE]`: the desktop's thumbnailer for
// AVI clips (share/thumbnailers/org.tolvin.Player.thumbnailer). Writes the
// clip's first picture, fitted inside SIZE x SIZE (default 256), as a PNG
// carrying the thumbnail cache's keys. Needs no display.

#include <QString>

namespace tolvin {

// 0 when OUT was written; 1 with a message on stderr when the clip gives no
// picture or OUT cannot be written. With nothing at OUT, it is made as a new
// file and renamed into place (nothing is left behind on failure); a regular
// file there is written over in place, as the thumbnail service that made it
// reads it back through its own descriptor (thumbnail_output.h); a link
// (dangling or not), a FIFO, a device or a folder is refused.
int runThumbnailCommand(const QString& clip, const QString& out, int size);

}  // namespace tolvin
