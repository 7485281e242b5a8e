#pragma once
// What the thumbnail service's threads share: the desktop's thumbnail cache
// and the program's strip cache on disk, the answers kept in memory (each
// bounded, the least recently used dropped first), and per thread the clip
// it opened last (a hover asks one clip again and again). A clip's facts
// and thumbnail as it is now are found or made here; its strip is
// assembled picture by picture in strip_assembly.h.
//
// Threads: any. The answers in memory are guarded by `mutex`; the clip a
// slot keeps open is used by that slot's thread only.

#include "clip_facts.h"
#include "clip_pictures.h"
#include "last_used_cache.h"
#include "strip_cache.h"
#include "thumbnail_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvin {

class SharedCaches {
public:
    static constexpr size_t kMaxFacts = 4096;
    static constexpr size_t kMaxThumbnails = 160;
    static constexpr size_t kMaxStrips = 16;

    // The threads that open clips, each keeping the one it opened last.
    enum Slot {
        NowSlot,  // the now thread, for hovers and tool tips
        BackgroundSlot,  // the background thread
        ListedSlot,  // the now thread, for the listed clips' lengths (so that those
        // do not push out the clip a hover goes on asking about)
        LengthsSlot,  // the thread that helps with the listed clips' lengths
        SlotCount
    };

    struct Thumb {
        ClipStamp stamp;
        QImage picture;
        bool failed = false;
    };
    struct Strip {
        ClipStamp stamp;
        double length = 0;
        std::vector<QByteArray> pictures;  // JPEG; empty where not made or failed
        std::vector<char> made;
        bool saved = false;  // in the program's cache on disk
    };

    // `cacheHome` is $XDG_CACHE_HOME; empty: nothing is kept on disk.
    explicit SharedCaches(const QString& cacheHome);

    ThumbnailStore store;  // the desktop's thumbnails
    StripCache strips;  // the program's strips
    std::atomic<bool> cancel{false};  // set when the service goes: reads give up

    mutable std::mutex mutex;  // guards the answers in memory and the hooks
    LastUsedCache<ClipFacts> facts{kMaxFacts};
    LastUsedCache<Thumb> thumbs{kMaxThumbnails};
    LastUsedCache<Strip> stripStates{kMaxStrips};

    // The clip file as it is now (a look at its size and time, no read);
    // size 0 and `modified` (when given) invalid when it is gone.
    static ClipStamp stampNow(const QString& path, QDateTime* modified = nullptr);

    // The facts of the clip as it is now: from memory when it has not
    // changed, else from the file (opened by the thread of `slot`).
    ClipFacts factsNow(Slot slot, const QString& path);
    // Its thumbnail as it is now: from memory, the desktop's cache or the
    // file (kept in the desktop's cache, or marked failed there).
    Thumb thumbnailNow(Slot slot, const QString& path);

    // The clip at `stamp`, opened by the thread of `slot` and kept for its
    // next job; null with `error` filled when it cannot be opened.
    ClipPictures* open(Slot slot, const ClipStamp& stamp, QString* error);
    // Closes the clip `slot` keeps open (on that slot's thread).
    void letGo(Slot slot);
    // The picture of `clip` (at `path`) at `seconds`, fitted inside `box`.
    QImage decode(ClipPictures& clip, const QString& path, double seconds, QSize box, QString* error = nullptr);

    // Tests: called on a worker thread before a clip is opened, and before
    // a picture is decoded from one.
    void setOpenHook(std::function<void(const QString& path)> hook);
    void setDecodeHook(std::function<void(const QString& path)> hook);

private:
    void keepFacts(const ClipFacts& f);
    std::function<void(const QString&)> hook(const std::function<void(const QString&)>& which) const;

    struct Opened {
        ClipStamp stamp;
        std::unique_ptr<ClipPictures> clip;
        QString error;
    };
    Opened m_opened[SlotCount];
    std::function<void(const QString&)> m_openHook;
    std::function<void(const QString&)> m_decodeHook;
};

}  // namespace tolvin
