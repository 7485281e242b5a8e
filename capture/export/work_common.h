#pragma once
// Small pieces shared by the export and repair work.

#include "export_work.h"
#include "output_file.h"

#include "engine_public.h"
#include "input_file.h"

#include <QString>

#include <optional>

namespace tolvin {

inline constexpr int kOpenDeadlineMs = 20000;

inline WorkResult failed(const QString& why) { return {WorkResult::Status::Failed, why, {}, {}, {}, {}, {}, {}}; }
inline WorkResult cancelledResult() { return {WorkResult::Status::Cancelled, {}, {}, {}, {}, {}, {}, {}}; }
inline bool isCancelled(const WorkControl& control) { return control.cancelled && control.cancelled(); }

// Commits `file` (made from `clip`) and says so: Done with the output, its
// digests and `note`, or Failed with why. The digests are taken while the
// progress goes from `from` to 1.
WorkResult commitOutput(OutputFile& file, const QString& clip, const WorkControl& control, double from,
                        const QString& note = {});

// The stretch of `request` against a clip of `duration` seconds: a failure
// when it holds no frame of the clip; else nothing, with `note` saying when
// its end runs past the clip's (the work then stops at the clip's end).
std::optional<WorkResult> checkStretch(const ExportRequest& request, double duration, QString* note);

// The failure of a clip that could not be read beyond `seconds` of clip time
// before the stretch's end.
QString readFailure(double seconds);

// How the chunk walk flags key frames for `codec`.
engine::KeyFrameRule keyFrameRuleFor(AVCodecID codec);

// Opens `file` (open, a regular file) with FFmpeg's demuxer reading that
// same file; null with `error` (Traditional Chinese) on failure.
engine::AvFormatContextPtr openInput(const InputFile& file, QString* error);

// An output context with its file, freed together.
struct AvOutputClose {
    void operator()(AVFormatContext* f) const;
};
using AvOutputPtr = std::unique_ptr<AVFormatContext, AvOutputClose>;

// Opens the muxer `formatName` writing into `file` (open; its target's name
// tells nothing but the format's defaults). `file` outlives the context. Null
// with `error` on failure.
AvOutputPtr openOutput(const char* formatName, SafeFile& file, QString* error);

// "yyyy-MM-dd HH:mm:ss" of clip time 0: `given` when not empty, else the
// file's modification time minus `duration`, as the player shows it.
QString recordingStartOf(const QString& clip, double duration, const QString& given);

// Seconds since 1970 of the wall-clock time `text` ("yyyy-MM-dd HH:mm:ss")
// taken as UTC; false when it is not a valid time.
bool wallClockSeconds(const QString& text, qint64* seconds);

}  // namespace tolvin
