/*
 * Finds or makes a clip's facts and large thumbnail, checking each answer kept in memory against a
 * fresh stamp (path, size, modification ms) so that a changed or removed clip is not answered from
 * memory. The lock is held only around the memory caches. Opening and decoding run outside it,
 * through open, which keeps each slot's last clip or open error for reuse while the stamp is
 * unchanged. Test hooks are copied under the lock and called without it.
 */
#include "shared_caches.h"

#include "thumbnail_rules.h"

#include <QDateTime>
#include <QFileInfo>

namespace tolvin {

namespace {

// The file as it is now; `modified` invalid when it is gone.
ClipStamp stampOf(const QString& path, QDateTime* modified)
{
    const QFileInfo info(path);
    // A missing file keeps size 0 and modifiedMs 0 and leaves `modified` invalid, which is how
    // callers tell it is gone.
    ClipStamp stamp{path, 0, 0};
    *modified = QDateTime();
    if (!info.exists()) return stamp;
    *modified = info.lastModified();
    stamp.size = info.size();
    stamp.modifiedMs = modified->toMSecsSinceEpoch();
    return stamp;
}

}  // namespace

ClipStamp SharedCaches::stampNow(const QString& path, QDateTime* modified)
{
    // The local `when` gives stampOf somewhere to write even when the caller passes null.
    QDateTime when;
    const ClipStamp stamp = stampOf(path, &when);
    if (modified) *modified = when;
    return stamp;
}

SharedCaches::SharedCaches(const QString& cacheHome) : store(cacheHome), strips(cacheHome) {}

std::function<void(const QString&)> SharedCaches::hook(const std::function<void(const QString&)>& which) const
{
    // The copy is taken under the lock so a hook set at the same time is not read half-written,
    // and the caller runs the copy unlocked.
    std::lock_guard lock(mutex);
    return which;
}

void SharedCaches::setOpenHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(mutex);
    m_openHook = std::move(hook);
}

void SharedCaches::setDecodeHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(mutex);
    m_decodeHook = std::move(hook);
}

ClipPictures* SharedCaches::open(Slot slot, const ClipStamp& stamp, QString* error)
{
    // No lock: a slot's entry is touched only by that slot's thread.
    Opened& o = m_opened[slot];
    // Reused when the stamp matches and either a clip or an error was recorded, so a clip that
    // failed to open is not retried on every hover. An entry cleared by letGo has neither and is
    // opened again.
    if (o.stamp == stamp && (o.clip || !o.error.isEmpty())) {
        if (error) *error = o.error;
        return o.clip.get();
    }
    if (const auto told = hook(m_openHook)) told(stamp.path);
    // Reset first so the previous clip is released and a failed open leaves a null clip with only
    // the new error.
    o = Opened{stamp, nullptr, {}};
    o.clip = ClipPictures::open(stamp.path, &o.error, &cancel);
    if (error) *error = o.error;
    return o.clip.get();
}

void SharedCaches::letGo(Slot slot) { m_opened[slot] = {}; }

QImage SharedCaches::decode(ClipPictures& clip, const QString& path, double seconds, QSize box, QString* error)
{
    if (const auto told = hook(m_decodeHook)) told(path);
    return clip.picture(seconds, box, error);
}

void SharedCaches::keepFacts(const ClipFacts& f)
{
    std::lock_guard lock(mutex);
    facts.put(f.stamp.path, f);
}

ClipFacts SharedCaches::factsNow(Slot slot, const QString& path)
{
    QDateTime modified;
    const ClipStamp stamp = stampOf(path, &modified);
    // The gone clip's facts (length 0, an error text) are kept too, so a lookup by path then finds
    // the new stamp rather than older facts.
    if (!modified.isValid()) {
        ClipFacts gone{stamp, {}, 0, QStringLiteral("找不到檔案"), {}};
        keepFacts(gone);
        return gone;
    }
    {
        std::lock_guard lock(mutex);
        // Only the lookup is locked; the slower open below would otherwise hold up every other
        // thread.
        if (const ClipFacts* kept = facts.find(path); kept && kept->stamp == stamp) return *kept;
    }
    QString error;
    ClipPictures* clip = open(slot, stamp, &error);
    ClipFacts f{stamp, modified, clip ? clip->length() : 0.0, clip ? QString() : error,
                clip ? clip->videoStreams() : std::vector<int>()};
    // A clip that opens but gives no positive length (0, negative or NaN) still gets an error
    // text.
    if (clip && !(f.seconds > 0)) f.error = QStringLiteral("無法讀取影片長度");
    keepFacts(f);
    return f;
}

SharedCaches::Thumb SharedCaches::thumbnailNow(Slot slot, const QString& path)
{
    QDateTime modified;
    const ClipStamp stamp = stampOf(path, &modified);
    // A gone clip is answered as failed without touching any cache.
    if (!modified.isValid()) return Thumb{stamp, {}, true};
    {
        std::lock_guard lock(mutex);
        if (const Thumb* kept = thumbs.find(path); kept && kept->stamp == stamp) return *kept;
    }
    // The desktop's cache is keyed in whole seconds, while the stamp keeps milliseconds.
    const qint64 secs = modified.toSecsSinceEpoch();
    Thumb made{stamp, store.find(path, secs, stamp.size, kLargeThumbnailSide), false};
    if (made.picture.isNull()) {
        // A failure recorded for this path and time stops the same clip from being decoded again.
        if (store.hasFailure(path, secs)) {
            made.failed = true;
        } else {
            QString error;
            ClipPictures* clip = open(slot, stamp, &error);
            if (clip) made.picture = decode(*clip, path, 0, QSize(kLargeThumbnailSide, kLargeThumbnailSide), &error);
            if (!made.picture.isNull()) {
                // A non-null picture can only come from a clip that opened, so `clip` is set here.
                store.store(path, secs, stamp.size, clip->length(), made.picture);
            } else {
                made.failed = true;
                store.storeFailure(path, secs, stamp.size);
            }
        }
    }
    {
        std::lock_guard lock(mutex);
        // Failures are kept in memory as well, so repeated asks for a broken clip return at once.
        thumbs.put(path, made);
    }
    return made;
}

}  // namespace tolvin
