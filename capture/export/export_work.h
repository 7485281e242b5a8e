#pragma once
// Evidence files made from a clip, shared by the export dialog and the
// command line:
//
//  - exportStretch(): a stretch of a clip, either re-encoded to H.264 + AAC in
//    MP4 with each frame's recording date and time burned into a corner, or
//    the clip's own streams copied unchanged into MKV or AVI, starting at the
//    key frame at or before the stretch's start.
//  - repairClip(): a copy of a recording cut short (index missing or header
//    never finished) with a whole header and index; every complete chunk the
//    player counts is copied unchanged, so the copy is as long as the player
//    says the clip is.
//
// Output files: written under a hidden temporary name in the target folder
// and renamed when complete. An existing file is never replaced; a cancelled
// or failed run leaves nothing behind. The clip is only read.
//
// Threads: any thread (the GUI runs them on a worker). `progress` and
// `cancelled` are called on the working thread.

#include <QString>

#include <functional>

namespace tolvin {

struct ExportRequest {
    QString clip;
    double from = 0;  // seconds of clip time: the frame shown at `from` starts the stretch
    double to = 0;    // the frame shown at `to` ends it
    bool burnTime = false;  // true: H.264 + AAC in MP4 with the time burned in; false: stream copy
    QString out;
    // Recording date and time of clip time 0, "yyyy-MM-dd HH:mm:ss"; empty:
    // the file's modification time minus its length, as the player shows it.
    QString recordingStart;
};

struct WorkControl {
    std::function<void(double)> progress;  // fraction done, 0..1, rising
    std::function<bool()> cancelled;       // true stops the work as soon as it can
};

struct WorkResult {
    enum class Status { Done, Cancelled, Failed };
    Status status = Status::Failed;
    QString error;  // Failed: why, in Traditional Chinese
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
