#include "thumbnail_service.h"

#include "shared_caches.h"
#include "strip_assembly.h"
#include "work_queue.h"

#include <mutex>
#include <vector>

namespace tolvin {

namespace {

// Queue levels. Now: a hover's strip picture, its exact picture, then what a
// tool tip waits for, then the listed clips' lengths (the timeline's ruler
// waits for those).
constexpr int kNowHover = 0;
constexpr int kNowExact = 1;
constexpr int kNowTip = 2;
constexpr int kNowListedFacts = 3;
// Background: the strip being completed, the strips waiting to be, then
// thumbnails. One strip is completed before the next starts: strips
// completed side by side would push each other out of memory (it holds
// SharedCaches::kMaxStrips) and none would be finished and kept on disk.
constexpr int kBackStrip = 0;
constexpr int kBackStripWaiting = 1;
constexpr int kBackThumbs = 2;
// The background thread works at most half of one core's time.
constexpr int kBackgroundDuty = 50;

constexpr int kLetGoAfterMs = 2000;
constexpr int kBackgroundPollMs = 20;

}  // namespace

// What the background thread has made for the window, taken by a timer of
// the window's thread that never waits for this lock.
struct ThumbnailService::Results {
    std::mutex mutex;
    std::vector<std::function<void()>> made;
    void post(std::function<void()> result)
    {
        std::lock_guard lock(mutex);
        made.push_back(std::move(result));
    }
};

ThumbnailService::ThumbnailService(const QString& cacheHome, QObject* parent)
    : QObject(parent),
      m_cacheHome(cacheHome),
      m_knownFacts(SharedCaches::kMaxFacts),
      m_knownThumbnails(SharedCaches::kMaxThumbnails),
      m_caches(std::make_shared<SharedCaches>(cacheHome)),
      m_results(std::make_shared<Results>()),
      m_now(std::make_unique<WorkQueue>(4)),
      m_lengths(std::make_unique<WorkQueue>(1)),
      m_background(std::make_unique<WorkQueue>(3, kBackgroundDuty))
{
    // A clip kept open for the next hover is let go of once the thread rests,
    // so that the card can be taken out.
    auto caches = m_caches;
    m_now->setIdleAction(kLetGoAfterMs, [caches] {
        caches->letGo(SharedCaches::NowSlot);
        caches->letGo(SharedCaches::ListedSlot);
    });
    m_background->setIdleAction(kLetGoAfterMs, [caches] { caches->letGo(SharedCaches::BackgroundSlot); });
    // While a player is behind, the listed clips' lengths and all background
    // work wait; what a hover or a tool tip waits for does not.
    m_now->setBackground(false, kNowListedFacts);
    m_lengths->setBackground(false, 0);
    m_background->setBackground(true, kBackStrip);
    m_lengths->setIdleAction(kLetGoAfterMs, [caches] { caches->letGo(SharedCaches::LengthsSlot); });
    m_backgroundTimer.setInterval(kBackgroundPollMs);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &ThumbnailService::serviceBackground);
}

ThumbnailService::~ThumbnailService()
{
    m_caches->cancel.store(true);
    m_now.reset();
    m_lengths.reset();
    m_background.reset();
}

std::optional<ClipFacts> ThumbnailService::knownFacts(const QString& path) const
{
    const ClipFacts* kept = m_knownFacts.find(path);
    if (!kept) return std::nullopt;
    return *kept;
}

QImage ThumbnailService::knownThumbnail(const QString& path, bool* failed) const
{
    const KnownThumbnail* kept = m_knownThumbnails.find(path);
    if (failed) *failed = kept && kept->failed;
    return kept ? kept->picture : QImage();
}

void ThumbnailService::factsArrived(const QString& path, const ClipFacts& facts)
{
    m_knownFacts.put(path, facts);
    emit factsReady(path, facts);
}

void ThumbnailService::thumbnailArrived(const QString& path, const QImage& picture, bool failed)
{
    m_knownThumbnails.put(path, {picture, failed});
    emit thumbnailReady(path, picture, failed);
}

void ThumbnailService::setOpenHook(std::function<void(const QString&)> hook) { m_caches->setOpenHook(std::move(hook)); }

void ThumbnailService::setDecodeHook(std::function<void(const QString&)> hook)
{
    m_caches->setDecodeHook(std::move(hook));
}

bool ThumbnailService::idle() const
{
    if (m_now->busy() || m_lengths->busy() || !m_toBackground.empty() || m_background->busyNoWait()) return false;
    std::unique_lock lock(m_results->mutex, std::try_to_lock);
    return lock.owns_lock() && m_results->made.empty();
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
        const bool done =
            next.clear ? m_background->tryClear(next.level) : m_background->tryAdd(next.level, next.key, next.job);
        if (!done) break;
        m_toBackground.pop_front();
    }
    // Take what the low-priority thread made, when its lock is free now.
    std::vector<std::function<void()>> made;
    {
        std::unique_lock lock(m_results->mutex, std::try_to_lock);
        if (lock.owns_lock()) made.swap(m_results->made);
    }
    for (const auto& result : made) result();
    const bool more = !m_toBackground.empty() || m_background->busyNoWait() || !made.empty();
    if (more && !m_backgroundTimer.isActive())
        m_backgroundTimer.start();
    else if (!more) {
        m_backgroundTimer.stop();
        // The results of a job that ended between the two looks above.
        std::unique_lock lock(m_results->mutex, std::try_to_lock);
        if (!lock.owns_lock() || !m_results->made.empty()) m_backgroundTimer.start();
    }
}

void ThumbnailService::dropBackgroundWork()
{
    m_now->clear(kNowListedFacts);
    m_lengths->clear(0);
    // Handovers still waiting go; the clears go over in their turn.
    m_toBackground.clear();
    for (int level : {kBackStrip, kBackStripWaiting, kBackThumbs})
        m_toBackground.push_back({level, QString(), {}, true});
    serviceBackground();
}

void ThumbnailService::requestFacts(const QString& path)
{
    auto caches = m_caches;
    m_now->add(kNowTip, QStringLiteral("facts:") + path, [this, caches, path] {
        const ClipFacts f = caches->factsNow(SharedCaches::NowSlot, path);
        QMetaObject::invokeMethod(
            this, [this, path, f] { factsArrived(path, f); }, Qt::QueuedConnection);
    });
}

void ThumbnailService::requestListedFacts(const QStringList& paths)
{
    // Shared by the now thread (after its own work) and a thread of their
    // own, so that both cores read them.
    auto caches = m_caches;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const bool own = i % 2 == 1;
        (own ? m_lengths : m_now)
            ->add(own ? 0 : kNowListedFacts, QStringLiteral("facts:") + path, [this, caches, path, own] {
                const ClipFacts f = caches->factsNow(own ? SharedCaches::LengthsSlot : SharedCaches::ListedSlot, path);
                QMetaObject::invokeMethod(
                    this, [this, path, f] { factsArrived(path, f); }, Qt::QueuedConnection);
            });
    }
}

void ThumbnailService::requestThumbnail(const QString& path)
{
    auto caches = m_caches;
    m_now->add(kNowTip, QStringLiteral("thumb:") + path, [this, caches, path] {
        const SharedCaches::Thumb t = caches->thumbnailNow(SharedCaches::NowSlot, path);
        QMetaObject::invokeMethod(
            this, [this, path, t] { thumbnailArrived(path, t.picture, t.failed); }, Qt::QueuedConnection);
    });
}

void ThumbnailService::requestThumbnailsInBackground(const QStringList& paths)
{
    auto caches = m_caches;
    auto results = m_results;
    for (const QString& path : paths) {
        toBackground(kBackThumbs, QStringLiteral("thumb:") + path, [this, caches, results, path] {
            const SharedCaches::Thumb t = caches->thumbnailNow(SharedCaches::BackgroundSlot, path);
            results->post([this, path, t] { thumbnailArrived(path, t.picture, t.failed); });
        });
    }
}

void ThumbnailService::requestStripPicture(const QString& path, double seconds)
{
    auto caches = m_caches;
    WorkQueue* background = m_background.get();
    m_now->replace(kNowHover, QStringLiteral("hover"), [this, caches, path, seconds, background] {
        const StripAnswer a = stripPicture(*caches, SharedCaches::NowSlot, path, seconds, -1);
        QMetaObject::invokeMethod(
            this, [this, path, a] { emit stripPictureReady(path, a.seconds, a.picture, a.failed); },
            Qt::QueuedConnection);
        // The rest of the strip, when the low-priority thread's lock is free
        // now (otherwise the next hover asks again): this thread does not
        // wait on that one.
        if (!a.complete && a.stamp.size > 0) {
            std::function<void()> rest = [caches, path, background] {
                completeStrip(caches, path, background, kBackStrip);
            };
            background->tryAdd(kBackStripWaiting, QStringLiteral("strip:") + path, rest);
        }
    });
}

void ThumbnailService::requestExactPicture(const QString& path, double seconds)
{
    auto caches = m_caches;
    m_now->replace(kNowExact, QStringLiteral("exact"), [this, caches, path, seconds] {
        const ClipFacts facts = caches->factsNow(SharedCaches::NowSlot, path);
        QImage picture;
        QString error;
        if (facts.seconds > 0)
            if (ClipPictures* clip = caches->open(SharedCaches::NowSlot, facts.stamp, &error))
                picture = caches->decode(*clip, path, seconds, QSize(kStripPictureSide, kStripPictureSide), &error);
        QMetaObject::invokeMethod(
            this, [this, path, seconds, picture] { emit exactPictureReady(path, seconds, picture, picture.isNull()); },
            Qt::QueuedConnection);
    });
}

}  // namespace tolvin
