#pragma once
// The end of a recording cut short: how many of its video chunks, counted
// from the first, hold pictures that decode. A power loss can leave the last
// chunks whole in size but holding zeros or garbage; a copy or a length that
// counted them would claim pictures that are not there.
//
// decodablePictures() decodes the chunks at the end, with a decoder of its
// own, and keeps the chunks up to the last picture that decodes cleanly:
//
//  - codecs whose pictures stand alone (MJPEG): each chunk is decoded alone,
//    from the last one back, until one decodes (MJPEG first at an eighth of
//    its size, which checks the same data for a fraction of the work);
//  - other codecs (H.264 ...): the last group, from its key frame on, with
//    the group before it decoded first so that pictures of an open group
//    find their references. Kept is the longest run of that group whose
//    pictures all decode cleanly when it is decoded alone, without what
//    follows it (garbage at the end can make a decoder drop pictures it had
//    not shown yet): the whole group is tried, then all but its last chunk,
//    then halving. A key frame that does not decode moves the check to the
//    group before.
//
// Chunks of size 0 (frames a recorder dropped) hold no picture: they are
// kept between pictures and left out at the end.
//
// Costs: one decode at an eighth of the size per damaged chunk for the first
// kind; for the second, two groups of full-size decoding for an undamaged or
// a once-damaged end, a few times that for more (for H.264 at 1080p, many
// times the length of an open: see bench/README.md), which is why the
// player checks only the first kind (after the open, on a thread of its own:
// last_picture_check.h) and a repair checks both.
//
// Threads: any; uses nothing shared.

#include "engine/av_util.h"
#include "engine/source/avi_scan.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tolvin {
class InputFile;
}

namespace tolvin::engine {

// True for codecs whose every picture stands alone.
bool isIntraOnlyCodec(AVCodecID codec);

// The number of leading `chunks` (a video stream's chunks in file order, as
// walkAviChunks() lists them, from `file`) to keep so that the last one kept
// holds a picture that decodes; 0 when none does. `params` describe the
// stream's codec. -1 when `keepGoing` returned false (asked between chunks).
int64_t decodablePictures(const InputFile& file, const std::vector<AviChunk>& chunks, const AVCodecParameters* params,
                          const std::function<bool()>& keepGoing = {});

}  // namespace tolvin::engine
