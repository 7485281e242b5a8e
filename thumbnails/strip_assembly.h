#pragma once
// A clip's strip (one picture every kStripInterval seconds, thumbnail_rules.h)
// assembled picture by picture: a picture asked for is taken from memory, the
// program's strip cache or the clip, and once the strip is whole it is kept
// in that cache, so that the next run reads it from there without decoding.
//
// Threads: any thread of the thumbnail service, each with its slot.

#include "shared_caches.h"

#include <QImage>
#include <QString>

#include <memory>

namespace tolvin {

class WorkQueue;

struct StripAnswer {
    QImage picture;
    double seconds = 0;  // the clip time the picture shows
    bool failed = true;  // no picture can be made there
    bool complete = false;  // the strip holds all its pictures
    ClipStamp stamp;  // the clip as it was; size 0 when it is gone
};

// Picture `index` (or, below 0, the one nearest `seconds`) of the strip of
// `path`, made on the thread of `slot` when the strip lacks it.
StripAnswer stripPicture(SharedCaches& caches, SharedCaches::Slot slot, const QString& path, double seconds, int index);

// Makes the first picture the strip of `path` lacks on the background
// thread, then queues itself again at `level` of `background` while one is
// missing: one picture per job, so that other work can come between. A
// strip no longer held in memory (pushed out by others) is started again.
void completeStrip(const std::shared_ptr<SharedCaches>& caches, const QString& path, WorkQueue* background, int level);

}  // namespace tolvin
