#pragma once
// Small pieces shared by the export and repair work.

#include "export_work.h"

#include "engine/av_util.h"
#include "engine/avi_scan.h"

#include <QString>

namespace tolvin {

inline constexpr int kOpenDeadlineMs = 20000;

inline WorkResult failed(const QString& why) { return {WorkResult::Status::Failed, why}; }
inline WorkResult cancelledResult() { return {WorkResult::Status::Cancelled, {}}; }
inline bool isCancelled(const WorkControl& control) { return control.cancelled && control.cancelled(); }

// How the chunk walk flags key frames for `codec`.
engine::KeyFrameRule keyFrameRuleFor(AVCodecID codec);
// The same for stream `stream` of the AVI file `clip` (read from its header).
engine::KeyFrameRule keyFrameRuleFor(const QString& clip, int stream);

// An output context with its file, freed together.
struct AvOutputClose {
    void operator()(AVFormatContext* f) const;
};
using AvOutputPtr = std::unique_ptr<AVFormatContext, AvOutputClose>;

// Opens the muxer `formatName` writing to `path`. Null with `error` on failure.
AvOutputPtr openOutput(const char* formatName, const QString& path, QString* error);

// "yyyy-MM-dd HH:mm:ss" of clip time 0: `given` when not empty, else the
// file's modification time minus `duration`, as the player shows it.
QString recordingStartOf(const QString& clip, double duration, const QString& given);

// Seconds since 1970 of the wall-clock time `text` ("yyyy-MM-dd HH:mm:ss")
// taken as UTC; false when it is not a valid time.
bool wallClockSeconds(const QString& text, qint64* seconds);

}  // namespace tolvin
