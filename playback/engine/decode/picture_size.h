#pragma once
// The size of a clip's pictures comes from the pictures, not from its header.
//
// A container header may name any size (65535x65535, a negative width,
// 1x100000) while the coded pictures are 320x240. Handed to a decoder such a
// size makes it refuse to open, or changes how it reads the pictures (an
// MJPEG decoder takes pictures far shorter than the header's height for
// interlaced fields and doubles them). So a header size is kept only when it
// is plausible; otherwise it is forgotten before any decoder sees it and the
// decoder takes the size from the first picture it decodes. A decoder never
// makes a picture larger than kMaxPictureSide on a side: bigger coded
// pictures are refused as undecodable, whatever the header says.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QSize>

namespace tolvin::engine {

// The largest picture side decoded or drawn, in pixels (8K is 7680).
constexpr int kMaxPictureSide = 8192;
// A side at most this many times the other (a plausible camera picture).
constexpr int kMaxPictureAspect = 16;

// True for a size a camera's picture can have: both sides 1..kMaxPictureSide,
// neither more than kMaxPictureAspect times the other. Pure.
bool plausiblePictureSize(int width, int height);

// Forgets (sets to 0x0) a video stream's header size that is not plausible,
// so that stream probing and decoders find the size in the pictures. Call it
// right after the container is opened, before avformat_find_stream_info().
void forgetImplausiblePictureSize(AVCodecParameters* params);

// For a video decoder context filled from a stream's parameters, before
// avcodec_open2(): forgets an implausible size and bounds the pictures it
// may make to kMaxPictureSide on a side.
void limitPictureSize(AVCodecContext* decoder);

// The size a frame of `width` x `height` pixels is shown at with the sample
// aspect ratio `sar`: the width stretched by it. A ratio that is unknown,
// square or beyond 1:4..4:1 (no camera's pixels are that shape) leaves the
// pixel size. Pure.
QSize displaySizeFor(int width, int height, AVRational sar);

}  // namespace tolvin::engine
