#include "strip_assembly.h"

#include "thumbnail_rules.h"
#include "work_queue.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolvin {

namespace {

constexpr int kStripQuality = 80;

using Strip = SharedCaches::Strip;

QByteArray toJpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", kStripQuality)) return {};
    return bytes;
}

bool whole(const Strip& strip)
{
    return std::all_of(strip.made.begin(), strip.made.end(), [](char m) { return m != 0; });
}

// The strip state of the clip at `stamp`, with the lock held: from memory,
// else from `cached` (the disk cache's strip, read without the lock), else
// empty. Null when the clip has no length.
Strip* stripFor(SharedCaches& caches, const ClipStamp& stamp, double length,
                std::optional<std::vector<QByteArray>>* cached = nullptr)
{
    if (Strip* kept = caches.stripStates.find(stamp.path); kept && kept->stamp == stamp) return kept;
    const int count = stripPictureCount(length);
    if (count == 0) return nullptr;
    Strip strip{stamp, length, std::vector<QByteArray>(size_t(count)), std::vector<char>(size_t(count), 0), false};
    if (cached && *cached && (*cached)->size() == size_t(count)) {
        strip.pictures = std::move(**cached);
        std::fill(strip.made.begin(), strip.made.end(), 1);
        strip.saved = true;
    }
    return &caches.stripStates.put(stamp.path, std::move(strip));
}

// True when memory holds a strip of the clip as it is now.
bool stripInMemory(const SharedCaches& caches, const ClipStamp& stamp)
{
    std::lock_guard lock(caches.mutex);
    const Strip* kept = caches.stripStates.peek(stamp.path);
    return kept && kept->stamp == stamp;
}

constexpr int kNotInMemory = -2;

// The first picture the strip of `path` still lacks; -1 when none,
// kNotInMemory when memory holds no strip of it.
int missingPicture(const SharedCaches& caches, const QString& path)
{
    std::lock_guard lock(caches.mutex);
    const Strip* kept = caches.stripStates.peek(path);
    if (!kept) return kNotInMemory;
    const auto missing = std::find(kept->made.begin(), kept->made.end(), 0);
    return missing == kept->made.end() ? -1 : int(missing - kept->made.begin());
}

// The answer from a whole strip held in memory or kept on disk, found by
// the clip's size and time alone (the strip's name holds them): a hover
// then costs no open of the clip (a cut one is walked for its length).
// None when neither holds the clip as it is now.
std::optional<StripAnswer> savedStripPicture(SharedCaches& caches, const QString& path, double seconds)
{
    const ClipStamp stamp = SharedCaches::stampNow(path);
    if (stamp.size <= 0) return std::nullopt;
    std::optional<std::vector<QByteArray>> cached;
    if (!stripInMemory(caches, stamp)) {
        cached = caches.strips.load(stamp);
        if (!cached || cached->empty()) return std::nullopt;
    }
    StripAnswer answer;
    answer.stamp = stamp;
    QByteArray jpeg;
    {
        std::lock_guard lock(caches.mutex);
        Strip* strip = caches.stripStates.find(path);
        if (!strip || !(strip->stamp == stamp)) {
            if (!cached) return std::nullopt;  // dropped from memory meanwhile
            // The length is not known here: at least up to the last picture.
            const size_t count = cached->size();
            strip = &caches.stripStates.put(path, Strip{stamp, double(count - 1) * kStripInterval, std::move(*cached),
                                                        std::vector<char>(count, 1), true});
        }
        if (!whole(*strip)) return std::nullopt;
        const int index =
            std::clamp(int(std::lround(std::max(0.0, seconds) / kStripInterval)), 0, int(strip->made.size()) - 1);
        answer.seconds = stripPictureTime(index);
        answer.complete = true;
        jpeg = strip->pictures[size_t(index)];
    }
    answer.failed = jpeg.isEmpty();
    if (!answer.failed) answer.picture = QImage::fromData(jpeg, "JPG");
    answer.failed = answer.picture.isNull();
    return answer;
}

}  // namespace

StripAnswer stripPicture(SharedCaches& caches, SharedCaches::Slot slot, const QString& path, double seconds, int index)
{
    if (index < 0 && std::isfinite(seconds))
        if (auto saved = savedStripPicture(caches, path, seconds)) return *saved;
    StripAnswer answer;
    const ClipFacts facts = caches.factsNow(slot, path);
    answer.stamp = facts.stamp;
    if (!(facts.seconds > 0)) return answer;
    if (index < 0) index = stripPictureIndex(seconds, facts.seconds);
    answer.seconds = stripPictureTime(index);
    // A strip kept on disk is read before the lock is taken.
    std::optional<std::vector<QByteArray>> cached;
    if (!stripInMemory(caches, facts.stamp)) cached = caches.strips.load(facts.stamp);
    {
        std::lock_guard lock(caches.mutex);
        Strip* strip = stripFor(caches, facts.stamp, facts.seconds, &cached);
        if (!strip || size_t(index) >= strip->made.size()) return answer;
        if (strip->made[size_t(index)]) {
            const QByteArray jpeg = strip->pictures[size_t(index)];
            answer.complete = whole(*strip);
            answer.failed = jpeg.isEmpty();
            if (!answer.failed) answer.picture = QImage::fromData(jpeg, "JPG");
            return answer;
        }
    }
    QString error;
    if (ClipPictures* clip = caches.open(slot, facts.stamp, &error))
        answer.picture = caches.decode(*clip, path, answer.seconds, QSize(kStripPictureSide, kStripPictureSide));
    answer.failed = answer.picture.isNull();
    const QByteArray jpeg = answer.failed ? QByteArray() : toJpeg(answer.picture);
    std::vector<QByteArray> finished;
    {
        std::lock_guard lock(caches.mutex);
        Strip* strip = stripFor(caches, facts.stamp, facts.seconds);
        if (strip && size_t(index) < strip->made.size()) {
            strip->pictures[size_t(index)] = jpeg;
            strip->made[size_t(index)] = 1;
            answer.complete = whole(*strip);
            if (answer.complete && !strip->saved) {
                strip->saved = true;
                finished = strip->pictures;
            }
        }
    }
    if (!finished.empty()) caches.strips.save(facts.stamp, finished);
    return answer;
}

void completeStrip(const std::shared_ptr<SharedCaches>& caches, const QString& path, WorkQueue* background, int level)
{
    int index = missingPicture(*caches, path);
    if (index == kNotInMemory) index = 0;  // made again (or read whole from the disk)
    if (index < 0) return;
    stripPicture(*caches, SharedCaches::BackgroundSlot, path, 0, index);
    if (missingPicture(*caches, path) >= 0)
        background->add(level, QStringLiteral("strip:") + path,
                        [caches, path, background, level] { completeStrip(caches, path, background, level); });
}

}  // namespace tolvin
