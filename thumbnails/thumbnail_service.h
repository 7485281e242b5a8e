#pragma once
// Clip lengths, clip thumbnails and strip pictures for the windows, made on
// threads of the service's own so that the window never waits for a card:
//  - "now" work (what a tool tip or a hover waits for) runs on one thread at
//    normal priority; a strip picture asked for replaces one still waiting,
//    and so does an exact picture (asked for after it);
//    the listed clips' lengths (what a ruler of them waits for) come after,
//    half of them on a third thread at normal priority (both cores read);
//  - background work (every listed clip's thumbnail, the rest of a strip the
//    user looked at) runs on another at the system's idle priority
//    (background_priority.h), and rests after each job as long as the job
//    took (half of one core at most). Such a thread may stand still for long
//    at any point, holding what it holds (all threads share one memory heap;
//    a nice 10 thread once stalled the window for 1.7 s at load 14): the
//    window's thread never waits for a lock it holds (work goes over and
//    results come back by a timer that takes a lock only when it is free),
//    and it takes no job while a player is behind (player_behind.h), so it
//    competes least when the player needs the cores most;
//  - while a player is behind, the listed clips' lengths wait too (on both
//    threads); what a hover or a tool tip waits for does not.
// Thumbnails go to the desktop's thumbnail cache (ThumbnailStore), strips
// to the program's own (StripCache); both and the answers kept in memory
// are tied to the clip's size and modification time, so a clip that
// changed is read again. What the threads share is SharedCaches
// (shared_caches.h), a strip is assembled by strip_assembly.h; the service
// routes the work over its queues and keeps this thread's copies of the
// answers (each bounded, the least recently used dropped first). The
// threads start with the first request.
//
// Threads: calls and signals on the thread that made the service (the GUI
// thread). The destructor drops waiting work and waits for the running job,
// which a cancelled read ends quickly.

#include "clip_facts.h"
#include "last_used_cache.h"
#include "thumbnail_rules.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tolvin {

class SharedCaches;
class WorkQueue;

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Largest side of a strip picture (a hover preview).
    static constexpr int kStripSide = kStripPictureSide;

    // `cacheHome` is $XDG_CACHE_HOME (Environment::cacheDir); empty: nothing
    // is kept on disk, only in memory.
    explicit ThumbnailService(const QString& cacheHome, QObject* parent = nullptr);
    ~ThumbnailService() override;

    // The latest answers, without asking the disk; none or null before the
    // first. Kept on this thread: the window never waits on a lock a worker
    // thread (at low priority, so perhaps for long) may hold.
    std::optional<ClipFacts> knownFacts(const QString& path) const;
    // `failed` (when given) is set when no picture can be made of the clip.
    QImage knownThumbnail(const QString& path, bool* failed = nullptr) const;

    // Now: the clip's facts (factsReady) and thumbnail (thumbnailReady).
    void requestFacts(const QString& path);
    void requestThumbnail(const QString& path);
    // The strip picture nearest to `seconds` of the clip (stripPictureReady);
    // the rest of its strip follows in the background.
    void requestStripPicture(const QString& path, double seconds);
    // The picture at `seconds` of the clip itself, decoded at a strip
    // picture's size (exactPictureReady): what a hover shows once it is
    // made, after the strip's nearest picture. On the now thread after a
    // strip picture asked for; one asked for replaces one still waiting.
    void requestExactPicture(const QString& path, double seconds);

    // The listed clips' facts, in the order given, on the "now" thread after
    // what a hover or a tool tip waits for (a ruler waits for them).
    void requestListedFacts(const QStringList& paths);
    // The listed clips' thumbnails, in the order given, in the background.
    void requestThumbnailsInBackground(const QStringList& paths);
    // Drops the work asked for listed clips (and the strips being completed)
    // that has not started: another folder is listed.
    void dropBackgroundWork();

    // True when no work runs or waits.
    bool idle() const;

    QString cacheHome() const { return m_cacheHome; }

    // Tests: called on a worker thread before a clip is opened (a slow card),
    // and before a picture is decoded from a clip.
    void setOpenHook(std::function<void(const QString& path)> hook);
    void setDecodeHook(std::function<void(const QString& path)> hook);

signals:
    void factsReady(const QString& path, const tolvin::ClipFacts& facts);
    void thumbnailReady(const QString& path, const QImage& picture, bool failed);
    // `seconds` is the clip time the picture shows.
    void stripPictureReady(const QString& path, double seconds, const QImage& picture, bool failed);
    // `seconds` is the clip time asked for.
    void exactPictureReady(const QString& path, double seconds, const QImage& picture, bool failed);

private:
    void factsArrived(const QString& path, const ClipFacts& facts);
    void thumbnailArrived(const QString& path, const QImage& picture, bool failed);
    // Work for the background thread goes over, and its results come back,
    // without this thread ever waiting for a lock that thread may hold: what
    // cannot go over at once waits here for the next turn of a timer.
    void toBackground(int level, const QString& key, std::function<void()> job);
    void serviceBackground();

    struct Handover {
        int level = 0;
        QString key;
        std::function<void()> job;
        bool clear = false;  // empties the level instead
    };
    std::deque<Handover> m_toBackground;
    QTimer m_backgroundTimer;

    struct KnownThumbnail {
        QImage picture;
        bool failed = false;
    };
    // What the background thread has made for this thread (serviceBackground).
    struct Results;

    QString m_cacheHome;
    // This thread's copies of the latest answers; a look counts as a use.
    mutable LastUsedCache<ClipFacts> m_knownFacts;
    mutable LastUsedCache<KnownThumbnail> m_knownThumbnails;
    std::shared_ptr<SharedCaches> m_caches;
    std::shared_ptr<Results> m_results;
    std::unique_ptr<WorkQueue> m_now;
    std::unique_ptr<WorkQueue> m_lengths;  // helps the now thread with the listed clips' lengths
    std::unique_ptr<WorkQueue> m_background;
};

}  // namespace tolvin
