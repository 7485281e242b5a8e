#pragma once
// Evidence files made from a clip, shared by the export dialog and the
// command line:
//
//  - exportStretch(): a stretch of a clip, either re-encoded to H.264 + AAC in
//    MP4 with each frame's recording date and time burned into a corner, or
//    the clip's own streams copied unchanged into MKV or AVI, starting at the
//    key frame at or before the stretch's start. A copy to AVI keeps the
//    recorder's telemetry chunks of the stretch (telemetry_carry.h).
//  - repairClip(): a copy of a recording cut short (index missing or header
//    never finished) with a whole header and index; every chunk up to the
//    last picture that decodes is copied unchanged (clip_tail.h), and a
//    damaged chunk size is never copied: the copy names only pictures that
//    are there. The telemetry chunks among the pictures kept are copied too.
//
// The burned export can also hide the boxes of a masks file made for the
// clip (mask_model.h), pixelated or blurred in the same pass as the time, on
// exactly the frames and places the file gives, and can leave the sound out.
// A masks file that cannot be read, belongs to another clip or holds
// nonsense fails the export before anything is written.
//
// Output files: written under a hidden temporary name in the target folder
// and renamed when complete, with NAME.sha256 beside each (its SHA-256 as
// `sha256sum -c` reads it). An existing file is never replaced; a cancelled
// or failed run leaves nothing behind. The clip is only read, and only when
// it is a regular file (a FIFO or a device is refused without waiting).
//
// A stretch that holds no frame of the clip (it starts at or after the
// clip's end) fails; one that runs past the end is cut there and the
// result's note says so. A clip that cannot be read to the stretch's end (a
// read error, a file cut short meanwhile) fails.
//
// Threads: any thread (the GUI runs them on a worker). `progress` and
// `cancelled` are called on the working thread.

#include "mask_paint.h"

#include <QString>

#include <functional>

namespace tolvin {

struct ExportRequest {
    QString clip;
    double from = 0;  // seconds of clip time: the frame shown at `from` starts the stretch
    double to = 0;  // the frame shown at `to` ends it
    bool burnTime = false;  // true: H.264 + AAC in MP4 with the time burned in; false: stream copy
    QString out;
    // Recording date and time of clip time 0, "yyyy-MM-dd HH:mm:ss"; empty:
    // the file's modification time minus its length, as the player shows it.
    QString recordingStart;
    // The burned export only: a masks file of this clip whose boxes are
    // hidden (empty: none), how they are hidden, and whether the sound is left out.
    QString masks;
    MaskLook maskLook;
    bool noSound = false;
};

struct WorkControl {
    std::function<void(double)> progress;  // fraction done, 0..1, rising
    std::function<bool()> cancelled;  // true stops the work as soon as it can
};

struct WorkResult {
    enum class Status { Done, Cancelled, Failed };
    Status status = Status::Failed;
    QString error;  // Failed: why, in Traditional Chinese
    // Done: the file written, what the user should know about it (a stretch
    // whose end was cut to the clip's; may be empty), the digest file beside
    // it and the lower-case hex SHA-256 of the clip and of the file.
    QString output;
    QString note;
    QString digestFile;
    QString sourceSha256;
    QString outputSha256;
    QString trackFile;  // the GPX track written beside the output (window exports), else empty
    bool ok() const { return status == Status::Done; }
};

WorkResult exportStretch(const ExportRequest& request, const WorkControl& control = {});
WorkResult repairClip(const QString& clip, const QString& out, const WorkControl& control = {});

// True for an AVI file whose index is missing or cannot be trusted and that
// holds at least one complete chunk: the clips repairClip() is for.
bool clipNeedsRepair(const QString& clip);

// The text burned into a frame at clip time `seconds` for a clip recorded
// from `recordingStart` ("yyyy-MM-dd HH:mm:ss"): start plus whole seconds, the
// same format; empty when the start is not a valid time.
QString burnedTimeText(const QString& recordingStart, double seconds);

}  // namespace tolvin
