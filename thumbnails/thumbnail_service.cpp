#include "thumbnail_service.h"

#include "clip_pictures.h"
#include "thumbnail_rules.h"
#include "work_queue.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace tolvin {

namespace {

// Queue levels. Now: a hover's picture, then what a tool tip waits for, then
// the listed clips' lengths (the timeline's ruler waits for those).
constexpr int kNowHover = 0;
constexpr int kNowTip = 1;
constexpr int kNowListedFacts = 2;
// Background: the strips being completed, then thumbnails.
constexpr int kBackStrip = 0;
constexpr int kBackThumbs = 1;
// The background thread works at most half of one core's time.
constexpr int kBackgroundDuty = 50;

constexpr size_t kMaxFacts = 4096;
constexpr size_t kMaxThumbnails = 160;
constexpr size_t kMaxStrips = 16;
constexpr int kStripQuality = 80;
constexpr int kLetGoAfterMs = 2000;
constexpr int kBackgroundPollMs = 20;

// The file as it is now; `modified` invalid when it is gone.
ClipStamp stampOf(const QString& path, QDateTime* modified)
{
    const QFileInfo info(path);
    ClipStamp stamp{path, 0, 0};
    *modified = QDateTime();
    if (!info.exists()) return stamp;
    *modified = info.lastModified();
    stamp.size = info.size();
    stamp.modifiedMs = modified->toMSecsSinceEpoch();
    return stamp;
}

QByteArray toJpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", kStripQuality)) return {};
    return bytes;
}

template <typename Map>
void dropLeastUsed(Map& map, size_t max)
{
    while (map.size() > max) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        map.erase(oldest);
    }
}

}  // namespace

// What the threads share: the stores, the answers kept in memory and, per
// thread, the clip it opened last (a hover asks one clip again and again).
class ThumbnailService::Core {
public:
    explicit Core(const QString& cacheHome) : store(cacheHome), strips(cacheHome) {}

    ThumbnailStore store;
    StripCache strips;
    std::atomic<bool> cancel{false};

    struct Thumb {
        ClipStamp stamp;
        QImage picture;
        bool failed = false;
        quint64 used = 0;
    };
    struct Strip {
        ClipStamp stamp;
        double length = 0;
        std::vector<QByteArray> pictures;  // JPEG; empty where not made or failed
        std::vector<char> made;
        bool saved = false;
        quint64 used = 0;
    };
    struct KnownFacts {
        ClipFacts facts;
        quint64 used = 0;
    };

    // What the background thread has for the window, taken by a timer of
    // the window's thread that never waits for this lock.
    std::mutex resultsMutex;
    std::vector<std::function<void()>> results;
    void postResult(std::function<void()> result)
    {
        std::lock_guard lock(resultsMutex);
        results.push_back(std::move(result));
    }

    mutable std::mutex mutex;
    quint64 clock = 0;
    std::map<QString, KnownFacts> facts;
    std::map<QString, Thumb> thumbs;
    std::map<QString, Strip> stripStates;
    std::function<void(const QString&)> openHook;

    struct Opened {
        ClipStamp stamp;
        std::unique_ptr<ClipPictures> clip;
        QString error;
    };
    // [0] the now thread's for hovers and tool tips, [1] the background
    // thread's, [2] the now thread's for listed clips' lengths (so that those
    // do not push out the clip a hover goes on asking about), [3] the lengths
    // thread's.
    Opened opened[4];

    // The clip at `stamp`, opened by thread `slot` (kept for its next job).
    ClipPictures* open(int slot, const ClipStamp& stamp, QString* error)
    {
        Opened& o = opened[slot];
        if (o.stamp == stamp && (o.clip || !o.error.isEmpty())) {
            if (error) *error = o.error;
            return o.clip.get();
        }
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(mutex);
            hook = openHook;
        }
        if (hook) hook(stamp.path);
        o = Opened{stamp, nullptr, {}};
        o.clip = ClipPictures::open(stamp.path, &o.error, &cancel);
        if (error) *error = o.error;
        return o.clip.get();
    }

    void keepFacts(const ClipFacts& f)
    {
        std::lock_guard lock(mutex);
        facts[f.stamp.path] = {f, ++clock};
        dropLeastUsed(facts, kMaxFacts);
    }

    void keepThumb(const QString& path, const Thumb& t)
    {
        std::lock_guard lock(mutex);
        Thumb& kept = thumbs[path];
        kept = t;
        kept.used = ++clock;
        dropLeastUsed(thumbs, kMaxThumbnails);
    }

    // The facts of the clip as it is now: from memory when it has not
    // changed, else from the file (opened by thread `slot`).
    ClipFacts factsNow(int slot, const QString& path)
    {
        QDateTime modified;
        const ClipStamp stamp = stampOf(path, &modified);
        if (!modified.isValid()) {
            ClipFacts gone{stamp, {}, 0, QStringLiteral("找不到檔案")};
            keepFacts(gone);
            return gone;
        }
        {
            std::lock_guard lock(mutex);
            const auto it = facts.find(path);
            if (it != facts.end() && it->second.facts.stamp == stamp) {
                it->second.used = ++clock;
                return it->second.facts;
            }
        }
        QString error;
        ClipPictures* clip = open(slot, stamp, &error);
        ClipFacts f{stamp, modified, clip ? clip->length() : 0.0, clip ? QString() : error};
        if (clip && !(f.seconds > 0)) f.error = QStringLiteral("無法讀取影片長度");
        keepFacts(f);
        return f;
    }
};

ThumbnailService::ThumbnailService(const QString& cacheHome, QObject* parent)
    : QObject(parent), m_cacheHome(cacheHome), m_core(std::make_shared<Core>(cacheHome)),
      m_now(std::make_unique<WorkQueue>(3)), m_lengths(std::make_unique<WorkQueue>(1)),
      m_background(std::make_unique<WorkQueue>(2, kBackgroundDuty))
{
    // A clip kept open for the next hover is let go of once the thread rests,
    // so that the card can be taken out.
    auto core = m_core;
    m_now->setIdleAction(kLetGoAfterMs, [core] {
        core->opened[0] = {};
        core->opened[2] = {};
    });
    m_background->setIdleAction(kLetGoAfterMs, [core] { core->opened[1] = {}; });
    m_lengths->setIdleAction(kLetGoAfterMs, [core] { core->opened[3] = {}; });
    m_backgroundTimer.setInterval(kBackgroundPollMs);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &ThumbnailService::serviceBackground);
}

ThumbnailService::~ThumbnailService()
{
    m_core->cancel.store(true);
    m_now.reset();
    m_lengths.reset();
    m_background.reset();
}

std::optional<ClipFacts> ThumbnailService::knownFacts(const QString& path) const
{
    const auto it = m_knownFacts.find(path);
    if (it == m_knownFacts.end()) return std::nullopt;
    return it->second;
}

QImage ThumbnailService::knownThumbnail(const QString& path, bool* failed) const
{
    const auto it = m_knownThumbnails.find(path);
    if (failed) *failed = it != m_knownThumbnails.end() && it->second.failed;
    return it == m_knownThumbnails.end() ? QImage() : it->second.picture;
}

void ThumbnailService::factsArrived(const QString& path, const ClipFacts& facts)
{
    m_knownFacts[path] = facts;
    if (m_knownFacts.size() > kMaxFacts) m_knownFacts.erase(m_knownFacts.begin());
    emit factsReady(path, facts);
}

void ThumbnailService::thumbnailArrived(const QString& path, const QImage& picture, bool failed)
{
    KnownThumbnail& kept = m_knownThumbnails[path];
    kept = {picture, failed, ++m_clock};
    dropLeastUsed(m_knownThumbnails, kMaxThumbnails);
    emit thumbnailReady(path, picture, failed);
}

void ThumbnailService::setOpenHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_core->mutex);
    m_core->openHook = std::move(hook);
}

bool ThumbnailService::idle() const
{
    if (m_now->busy() || m_lengths->busy() || !m_toBackground.empty() || m_background->busyNoWait()) return false;
    std::unique_lock lock(m_core->resultsMutex, std::try_to_lock);
    return lock.owns_lock() && m_core->results.empty();
}

void ThumbnailService::toBackground(int level, const QString& key, std::function<void()> job)
{
    m_toBackground.push_back({level, key, std::move(job), false});
    serviceBackground();
}

void ThumbnailService::serviceBackground()
{
    // Hand over what waits, in order, as far as the lock is free now.
    while (!m_toBackground.empty()) {
        Handover& next = m_toBackground.front();
        const bool done = next.clear ? m_background->tryClear(next.level) : m_background->tryAdd(next.level, next.key, next.job);
        if (!done) break;
        m_toBackground.pop_front();
    }
    // Take what the low-priority thread made, when its lock is free now.
    std::vector<std::function<void()>> made;
    {
        std::unique_lock lock(m_core->resultsMutex, std::try_to_lock);
        if (lock.owns_lock()) made.swap(m_core->results);
    }
    for (const auto& result : made) result();
    const bool more = !m_toBackground.empty() || m_background->busyNoWait() || !made.empty();
    if (more && !m_backgroundTimer.isActive()) m_backgroundTimer.start();
    else if (!more) {
        m_backgroundTimer.stop();
        // The results of a job that ended between the two looks above.
        std::unique_lock lock(m_core->resultsMutex, std::try_to_lock);
        if (!lock.owns_lock() || !m_core->results.empty()) m_backgroundTimer.start();
    }
}

void ThumbnailService::dropBackgroundWork()
{
    m_now->clear(kNowListedFacts);
    m_lengths->clear(0);
    // Handovers still waiting go; the clears go over in their turn.
    m_toBackground.clear();
    for (int level : {kBackStrip, kBackThumbs}) m_toBackground.push_back({level, QString(), {}, true});
    serviceBackground();
}

void ThumbnailService::requestFacts(const QString& path)
{
    auto core = m_core;
    m_now->add(kNowTip, QStringLiteral("facts:") + path, [this, core, path] {
        const ClipFacts f = core->factsNow(0, path);
        QMetaObject::invokeMethod(this, [this, path, f] { factsArrived(path, f); }, Qt::QueuedConnection);
    });
}

void ThumbnailService::requestListedFacts(const QStringList& paths)
{
    // Shared by the now thread (after its own work) and a thread of their
    // own, so that both cores read them.
    auto core = m_core;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const bool own = i % 2 == 1;
        (own ? m_lengths : m_now)->add(own ? 0 : kNowListedFacts, QStringLiteral("facts:") + path, [this, core, path, own] {
            const ClipFacts f = core->factsNow(own ? 3 : 2, path);
            QMetaObject::invokeMethod(this, [this, path, f] { factsArrived(path, f); }, Qt::QueuedConnection);
        });
    }
}

namespace {

// Makes (or finds) the thumbnail of `path` on thread `slot`.
ThumbnailService::Core::Thumb thumbnailNow(ThumbnailService::Core& core, int slot, const QString& path)
{
    QDateTime modified;
    const ClipStamp stamp = stampOf(path, &modified);
    using Thumb = ThumbnailService::Core::Thumb;
    if (!modified.isValid()) return Thumb{stamp, {}, true, 0};
    {
        std::lock_guard lock(core.mutex);
        const auto it = core.thumbs.find(path);
        if (it != core.thumbs.end() && it->second.stamp == stamp) {
            it->second.used = ++core.clock;
            return it->second;
        }
    }
    const qint64 secs = modified.toSecsSinceEpoch();
    Thumb made{stamp, core.store.find(path, secs, stamp.size, kLargeThumbnailSide), false, 0};
    if (made.picture.isNull()) {
        if (core.store.hasFailure(path, secs)) {
            made.failed = true;
        } else {
            QString error;
            ClipPictures* clip = core.open(slot, stamp, &error);
            if (clip) made.picture = clip->picture(0, QSize(kLargeThumbnailSide, kLargeThumbnailSide), &error);
            if (!made.picture.isNull()) {
                core.store.store(path, secs, stamp.size, clip->length(), made.picture);
            } else {
                made.failed = true;
                core.store.storeFailure(path, secs, stamp.size);
            }
        }
    }
    core.keepThumb(path, made);
    return made;
}

}  // namespace

void ThumbnailService::requestThumbnail(const QString& path)
{
    auto core = m_core;
    m_now->add(kNowTip, QStringLiteral("thumb:") + path, [this, core, path] {
        const Core::Thumb t = thumbnailNow(*core, 0, path);
        QMetaObject::invokeMethod(
            this, [this, path, t] { thumbnailArrived(path, t.picture, t.failed); }, Qt::QueuedConnection);
    });
}

void ThumbnailService::requestThumbnailsInBackground(const QStringList& paths)
{
    auto core = m_core;
    for (const QString& path : paths) {
        toBackground(kBackThumbs, QStringLiteral("thumb:") + path, [this, core, path] {
            const Core::Thumb t = thumbnailNow(*core, 1, path);
            core->postResult([this, path, t] { thumbnailArrived(path, t.picture, t.failed); });
        });
    }
}

namespace {

using Core = ThumbnailService::Core;

// The strip state of `path` as the clip is now, with the lock held: from
// memory, else from `cached` (the disk cache's strip, read without the
// lock), else empty. Null when the clip has no length.
Core::Strip* stripFor(Core& core, const ClipStamp& stamp, double length,
                      std::optional<std::vector<QByteArray>>* cached = nullptr)
{
    auto it = core.stripStates.find(stamp.path);
    if (it != core.stripStates.end() && it->second.stamp == stamp) {
        it->second.used = ++core.clock;
        return &it->second;
    }
    const int count = stripPictureCount(length);
    if (count == 0) return nullptr;
    Core::Strip strip{stamp, length, std::vector<QByteArray>(size_t(count)), std::vector<char>(size_t(count), 0), false,
                      ++core.clock};
    if (cached && *cached && (*cached)->size() == size_t(count)) {
        strip.pictures = std::move(**cached);
        std::fill(strip.made.begin(), strip.made.end(), 1);
        strip.saved = true;
    }
    core.stripStates[stamp.path] = std::move(strip);
    dropLeastUsed(core.stripStates, kMaxStrips);
    return &core.stripStates[stamp.path];
}

// True when memory holds a strip of the clip as it is now.
bool stripInMemory(Core& core, const ClipStamp& stamp)
{
    std::lock_guard lock(core.mutex);
    const auto it = core.stripStates.find(stamp.path);
    return it != core.stripStates.end() && it->second.stamp == stamp;
}

struct StripAnswer {
    QImage picture;
    double seconds = 0;
    bool failed = true;
    bool complete = false;
    ClipStamp stamp;
};

// Picture `index` (or, below 0, the one nearest `seconds`) of the strip of
// `path`, made on thread `slot` when the strip lacks it.
StripAnswer stripPicture(Core& core, int slot, const QString& path, double seconds, int index)
{
    StripAnswer answer;
    const ClipFacts facts = core.factsNow(slot, path);
    answer.stamp = facts.stamp;
    if (!(facts.seconds > 0)) return answer;
    if (index < 0) index = stripPictureIndex(seconds, facts.seconds);
    answer.seconds = stripPictureTime(index);
    // A strip kept on disk is read before the lock is taken.
    std::optional<std::vector<QByteArray>> cached;
    if (!stripInMemory(core, facts.stamp)) cached = core.strips.load(facts.stamp);
    {
        std::lock_guard lock(core.mutex);
        Core::Strip* strip = stripFor(core, facts.stamp, facts.seconds, &cached);
        if (!strip || size_t(index) >= strip->made.size()) return answer;
        if (strip->made[size_t(index)]) {
            const QByteArray jpeg = strip->pictures[size_t(index)];
            answer.complete = std::all_of(strip->made.begin(), strip->made.end(), [](char m) { return m != 0; });
            answer.failed = jpeg.isEmpty();
            if (!answer.failed) answer.picture = QImage::fromData(jpeg, "JPG");
            return answer;
        }
    }
    QString error;
    ClipPictures* clip = core.open(slot, facts.stamp, &error);
    if (clip) answer.picture = clip->picture(answer.seconds, QSize(ThumbnailService::kStripSide, ThumbnailService::kStripSide));
    answer.failed = answer.picture.isNull();
    const QByteArray jpeg = answer.failed ? QByteArray() : toJpeg(answer.picture);
    std::vector<QByteArray> finished;
    {
        std::lock_guard lock(core.mutex);
        Core::Strip* strip = stripFor(core, facts.stamp, facts.seconds);
        if (strip && size_t(index) < strip->made.size()) {
            strip->pictures[size_t(index)] = jpeg;
            strip->made[size_t(index)] = 1;
            answer.complete = std::all_of(strip->made.begin(), strip->made.end(), [](char m) { return m != 0; });
            if (answer.complete && !strip->saved) {
                strip->saved = true;
                finished = strip->pictures;
            }
        }
    }
    if (!finished.empty()) core.strips.save(facts.stamp, finished);
    return answer;
}

// The first picture the strip of `path` still lacks; -1 when none.
int missingPicture(Core& core, const QString& path)
{
    std::lock_guard lock(core.mutex);
    const auto it = core.stripStates.find(path);
    if (it == core.stripStates.end()) return -1;
    const auto& made = it->second.made;
    const auto missing = std::find(made.begin(), made.end(), 0);
    return missing == made.end() ? -1 : int(missing - made.begin());
}

}  // namespace

namespace {

// Makes the first picture the strip of `path` lacks, then queues itself
// again while one is missing: one picture per job, so that other
// background work can come between.
void completeStrip(const std::shared_ptr<Core>& core, const QString& path, WorkQueue* background)
{
    const int index = missingPicture(*core, path);
    if (index < 0) return;
    stripPicture(*core, 1, path, 0, index);
    if (missingPicture(*core, path) >= 0)
        background->add(kBackStrip, QStringLiteral("strip:") + path,
                        [core, path, background] { completeStrip(core, path, background); });
}

}  // namespace

void ThumbnailService::requestStripPicture(const QString& path, double seconds)
{
    auto core = m_core;
    WorkQueue* background = m_background.get();
    m_now->replace(kNowHover, QStringLiteral("hover"), [this, core, path, seconds, background] {
        const StripAnswer a = stripPicture(*core, 0, path, seconds, -1);
        QMetaObject::invokeMethod(
            this, [this, path, a] { emit stripPictureReady(path, a.seconds, a.picture, a.failed); },
            Qt::QueuedConnection);
        // The rest of the strip, when the low-priority thread's lock is free
        // now (otherwise the next hover asks again): this thread does not
        // wait on that one.
        if (!a.complete && a.stamp.size > 0) {
            std::function<void()> rest = [core, path, background] { completeStrip(core, path, background); };
            background->tryAdd(kBackStrip, QStringLiteral("strip:") + path, rest);
        }
    });
}

}  // namespace tolvin
