#pragma once
// What the engine offers the program's other rooms (thumbnails, export and
// repair, the timeline, start-up). They include this header and nothing else
// of engine/: its core, decoding, sound, clocks, trips and the widget's
// pictures are the engine's own (design block: ffmpeg_movie_player.h).
//
//  - FFmpeg's objects owned (AvFormatContextPtr, AvPacketPtr, ...), an FFmpeg
//    error in the user's words (avErrorText), FFmpeg's log routing, a deadline
//    for reads (ReadDeadline): engine/av_util.h
//  - an AVI's RIFF layout and the walk of its chunks (readAviLayout,
//    walkAviChunks), and the index a walk gives FFmpeg (keyFrameRule,
//    addWalkedIndex): engine/source/avi_scan.h, engine/source/avi_index.h
//  - the pictures at the end of a cut recording that decode
//    (decodablePictures): engine/source/clip_tail.h
//  - a clip's telemetry (readClipTelemetry): engine/source/clip_telemetry.h
//  - a clip opened for its frames and sound in order (MediaSource):
//    engine/source/media_source.h
//  - pictures converted and fitted (FrameConverter, fitInside):
//    engine/picture/frame_convert.h
//  - the picture size taken from the pictures, not a header that may lie
//    (forgetImplausiblePictureSize, limitPictureSize, displaySizeFor):
//    engine/decode/picture_size.h
//  - how the process keeps freed memory (keepFreedMemoryForReuse):
//    engine/core/memory_policy.h

#include "engine/av_util.h"
#include "engine/core/memory_policy.h"
#include "engine/decode/picture_size.h"
#include "engine/picture/frame_convert.h"
#include "engine/source/avi_index.h"
#include "engine/source/avi_scan.h"
#include "engine/source/clip_tail.h"
#include "engine/source/clip_telemetry.h"
#include "engine/source/media_source.h"
