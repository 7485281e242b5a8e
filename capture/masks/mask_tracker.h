#pragma once
// Follows boxes drawn on one frame of a clip through the whole clip, forwards
// to its end and backwards to its start, with OpenCV's CSRT or KCF tracker
// (the contrib tracking module). The frames are decoded by the engine's
// MediaSource. Each box gives one mask (mask_model.h).
//
// Where the tracker reports the region lost (or gives a box that left the
// picture or changed size beyond belief), the mask keeps the last sure box
// and the frame is listed as unsure; the tracker goes on and the mask follows
// it again once it is sure again.
//
// Backwards, the frames before the drawn one are decoded a stretch at a time
// (from a seek) and tracked from the stretch's end to its start, so memory
// holds one stretch of pictures, never the clip.
//
// Threads: any (the window runs it on a worker). `control.progress` (0..1,
// rising) and `control.cancelled` are called on the working thread. A
// cancelled run returns the masks as far as they were made.

#include "export_work.h"
#include "mask_model.h"

#include <QRect>
#include <QString>

#include <vector>

namespace tolvin {

enum class TrackerKind {
    Csrt,  // the closer one: follows size changes
    Kcf,  // the faster one, for long clips: keeps the size drawn
};

struct TrackRequest {
    QString clip;
    double at = 0;  // seconds of clip time: the boxes are on the frame shown there
    std::vector<QRect> boxes;  // in the clip's pixels
    TrackerKind tracker = TrackerKind::Csrt;
};

struct TrackResult {
    WorkResult::Status status = WorkResult::Status::Failed;
    QString error;  // Failed: why, in Traditional Chinese
    // Done: one mask per box over the whole clip; Cancelled: as far as made
    // (the frames tracked so far; the drawn frame at least). Key, picture
    // size and the default margin set whenever the clip opened.
    ClipMasks masks;
    int64_t framesTracked = 0;  // frames each box was followed over, the drawn one included
};

inline constexpr int kMinTrackedSide = 4;  // pixels: smaller boxes are refused

TrackResult trackMasks(const TrackRequest& request, const WorkControl& control = {});

}  // namespace tolvin
