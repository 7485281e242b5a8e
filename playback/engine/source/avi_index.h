#pragma once
// Handing FFmpeg the index an AVI file lacks: the chunks found by
// walkAviChunks() become index entries of FFmpeg's streams, so that seeks
// jump straight to a chunk instead of reading the file up to it.

#include "engine/av_util.h"
#include "engine/source/avi_scan.h"

#include <cstdint>

namespace tolvin::engine {

constexpr uint32_t kMaxAviChunk = 256u << 20;  // larger chunks are damage, not pictures

// How walkAviChunks() tells key frames of `codec` apart.
KeyFrameRule keyFrameRule(AVCodecID codec);

// Adds `walk`'s chunks of stream `video` (one entry per frame, timestamps
// counting frames) and, when `audio` >= 0, of stream `audio` (timestamps
// counting bytes, or chunks when the stream has no sample size) to the
// index of those streams of `format`.
void addWalkedIndex(AVFormatContext* format, int video, int audio, const AviLayout& layout, const AviWalk& walk);

}  // namespace tolvin::engine
