/*
 * Rules and JSON form of a clip's masks: which box a mask hides on a given frame, whether a set of
 * masks can be applied, and the round trip to JSON. masksFromJson() reads every number through
 * wholeNumber(), builds the whole ClipMasks, then runs masksProblem() and compares the clip key
 * last, so a file is accepted only when all of it passes. masksToJson() writes the same fields in
 * the same shapes that masksFromJson() reads back.
 */
#include "mask_model.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tolvin {

namespace {

constexpr char kFormat[] = "tolvin-masks";
constexpr int kVersion = 1;
constexpr int kMaxPictureSide = 16384;

// A JSON number that is a whole number in [low, high]; false otherwise.
bool wholeNumber(const QJsonValue& value, double low, double high, int64_t* out)
{
    // Qt's JSON holds every number as a double; non-numbers, NaN, infinities, fractions and values
    // outside [low, high] are refused, e.g. 3.5 anywhere, or 2e9 against a high of 1e9.
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high) return false;
    *out = int64_t(d);
    return true;
}

std::optional<ClipMasks> refuse(QString* error, const QString& why)
{
    // The error text is set only when the caller passed somewhere to put it.
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

ClipKey clipKeyOf(const QString& path)
{
    const QFileInfo info(path);
    ClipKey key;
    key.path = info.absoluteFilePath();
    // For a missing file, size stays -1 and modifiedMs 0.
    if (info.exists()) {
        key.size = info.size();
        key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    }
    return key;
}

QRect maskBoxAt(const Mask& mask, int64_t frame, int margin, const QSize& picture)
{
    if (mask.boxes.empty()) return {};
    // `boxes` is a map, so begin() and rbegin() hold the lowest and highest frames.
    const int64_t first = mask.boxes.begin()->first;
    const int64_t last = mask.boxes.rbegin()->first;
    QRect box;
    // Before the first box the mask covers only up to `margin` frames: first 100 and margin 5 give
    // frames 95 to 99 the first box.
    if (frame < first) {
        if (first - frame <= margin) box = mask.boxes.begin()->second;
    } else if (frame > last) {
        if (frame - last <= margin) box = mask.boxes.rbegin()->second;
    } else {
        // upper_bound finds the first frame above `frame`, and the entry before it is the box on
        // `frame` or the last one before a gap: with boxes at 10 and 20, frame 15 gets frame 10's
        // box.
        box = std::prev(mask.boxes.upper_bound(frame))->second;
    }
    // Outside the margins `box` stays a default QRect, which stays empty after the intersection.
    return box.intersected(QRect(QPoint(0, 0), picture));
}

std::vector<QRect> boxesAt(const ClipMasks& masks, int64_t frame)
{
    std::vector<QRect> out;
    for (const Mask& mask : masks.masks) {
        const QRect box = maskBoxAt(mask, frame, masks.margin, masks.picture);
        if (!box.isEmpty()) out.push_back(box);
    }
    return out;
}

QString masksProblem(const ClipMasks& masks)
{
    const QSize& p = masks.picture;
    // Each side of the picture has to be within 1 to kMaxPictureSide pixels.
    if (p.width() < 1 || p.height() < 1 || p.width() > kMaxPictureSide || p.height() > kMaxPictureSide)
        return QStringLiteral("遮蔽檔的畫面大小不合理（%1 x %2）").arg(p.width()).arg(p.height());
    if (masks.margin < 0 || masks.margin > kMaxMaskMargin)
        return QStringLiteral("遮蔽檔的前後延伸格數不合理（%1，應為 0 到 %2）").arg(masks.margin).arg(kMaxMaskMargin);
    // The count is checked before any single mask, so an overlong list fails with this message.
    if (masks.masks.size() > size_t(kMaxMasks)) return QStringLiteral("遮蔽檔的遮蔽太多（最多 %1 個）").arg(kMaxMasks);
    const QRect picture(QPoint(0, 0), p);
    for (size_t i = 0; i < masks.masks.size(); ++i) {
        const Mask& mask = masks.masks[i];
        // Masks are numbered from 1 in the messages.
        const int n = int(i) + 1;
        if (mask.boxes.empty()) return QStringLiteral("遮蔽檔的第 %1 個遮蔽沒有任何位置").arg(n);
        for (const auto& [frame, box] : mask.boxes) {
            if (frame < 0) return QStringLiteral("遮蔽檔的第 %1 個遮蔽有負的畫格編號（%2）").arg(n).arg(frame);
            // contains() needs the whole box inside the picture; overlapping it is not enough.
            if (box.width() < 1 || box.height() < 1 || !picture.contains(box))
                return QStringLiteral("遮蔽檔的第 %1 個遮蔽在第 %2 格的位置不在畫面內（%3,%4 %5x%6）")
                    .arg(n)
                    .arg(frame)
                    .arg(box.x())
                    .arg(box.y())
                    .arg(box.width())
                    .arg(box.height());
        }
        // Every unsure frame must also be a frame of `boxes`.
        for (const int64_t frame : mask.unsure)
            if (!mask.boxes.count(frame))
                return QStringLiteral("遮蔽檔的第 %1 個遮蔽把第 %2 格列為待確認，卻沒有那一格的位置").arg(n).arg(frame);
    }
    return {};
}

QByteArray masksToJson(const ClipMasks& masks)
{
    // Size and time go out as doubles; masksFromJson() accepts them only below 9e15 in magnitude.
    QJsonObject clip{
        {"path", masks.clip.path}, {"size", double(masks.clip.size)}, {"modified", double(masks.clip.modifiedMs)}};
    QJsonArray list;
    for (const Mask& mask : masks.masks) {
        QJsonArray boxes;
        for (const auto& [frame, box] : mask.boxes)
            boxes.append(QJsonArray{double(frame), box.x(), box.y(), box.width(), box.height()});
        QJsonArray unsure;
        for (const int64_t frame : mask.unsure) unsure.append(double(frame));
        list.append(QJsonObject{{"boxes", boxes}, {"unsure", unsure}});
    }
    const QJsonObject root{{"format", kFormat},
                           {"version", kVersion},
                           {"clip", clip},
                           {"width", masks.picture.width()},
                           {"height", masks.picture.height()},
                           {"margin", masks.margin},
                           {"masks", list}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ClipMasks> masksFromJson(const QByteArray& json, const ClipKey* expected, QString* error)
{
    const QString damaged = QStringLiteral("遮蔽檔已損壞或不是遮蔽檔");
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // A parse error and a top level that is not an object both get the same "damaged" text.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) return refuse(error, damaged);
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != QLatin1String(kFormat)) return refuse(error, damaged);
    int64_t version = 0;
    if (!wholeNumber(root.value("version"), 1, 1e9, &version)) return refuse(error, damaged);
    // Any whole version other than kVersion gets its own message instead of "damaged".
    if (version != kVersion)
        return refuse(error, QStringLiteral("遮蔽檔的版本（%1）較新，這個版本無法讀取").arg(version));

    ClipMasks out;
    const QJsonObject clip = root.value("clip").toObject();
    int64_t size = 0, modified = 0, width = 0, height = 0, margin = 0;
    // Size may be -1, the value clipKeyOf() gives for a missing file.
    if (!clip.value("path").isString() || !wholeNumber(clip.value("size"), -1, 9e15, &size) ||
        !wholeNumber(clip.value("modified"), -9e15, 9e15, &modified))
        return refuse(error, damaged);
    out.clip = {clip.value("path").toString(), size, modified};
    // Width, height and margin are only bounded to fit an int here; masksProblem() applies their
    // real ranges.
    if (!wholeNumber(root.value("width"), -1e9, 1e9, &width) ||
        !wholeNumber(root.value("height"), -1e9, 1e9, &height) ||
        !wholeNumber(root.value("margin"), -1e9, 1e9, &margin) || !root.value("masks").isArray())
        return refuse(error, damaged);
    out.picture = QSize(int(width), int(height));
    out.margin = int(margin);

    for (const QJsonValue& item : root.value("masks").toArray()) {
        if (!item.isObject()) return refuse(error, damaged);
        const QJsonObject object = item.toObject();
        // "unsure" may be absent: toArray() of an undefined value is empty, so its loop below does
        // nothing.
        if (!object.value("boxes").isArray() ||
            !(object.value("unsure").isArray() || object.value("unsure").isUndefined()))
            return refuse(error, damaged);
        Mask mask;
        for (const QJsonValue& entry : object.value("boxes").toArray()) {
            // An entry that is not an array becomes an empty one and fails the size check.
            const QJsonArray fields = entry.toArray();
            int64_t v[5];
            if (fields.size() != 5) return refuse(error, damaged);
            for (int i = 0; i < 5; ++i)
                if (!wholeNumber(fields[i], -1e9, i == 0 ? 9e15 : 1e9, &v[i])) return refuse(error, damaged);
            // emplace() reports a frame already present in this mask, which is refused rather than
            // overwritten.
            if (!mask.boxes.emplace(v[0], QRect(int(v[1]), int(v[2]), int(v[3]), int(v[4]))).second)
                return refuse(error, QStringLiteral("遮蔽檔的同一個遮蔽在第 %1 格有兩個位置").arg(v[0]));
        }
        for (const QJsonValue& entry : object.value("unsure").toArray()) {
            int64_t frame = 0;
            if (!wholeNumber(entry, -9e15, 9e15, &frame)) return refuse(error, damaged);
            mask.unsure.insert(frame);
        }
        out.masks.push_back(std::move(mask));
        // Stops reading at kMaxMasks + 1 masks, so a huge list is not read whole; the extra one is
        // enough for masksProblem() to report too many.
        if (out.masks.size() > size_t(kMaxMasks)) break;  // masksProblem() says so
    }
    if (const QString problem = masksProblem(out); !problem.isEmpty()) return refuse(error, problem);
    // The key is compared only after the content has passed; a different path names the other
    // clip, while the same path with another size or time means the clip has changed.
    if (expected && !(out.clip == *expected))
        return refuse(error, out.clip.path != expected->path
                                 ? QStringLiteral("遮蔽檔屬於另一個影片（%1）").arg(out.clip.path)
                                 : QStringLiteral("影片在遮蔽做好之後改變過（大小或修改時間不同），遮蔽不再適用"));
    return out;
}

}  // namespace tolvin
