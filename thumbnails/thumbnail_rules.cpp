/*
 * Stateless helpers: picking a reduced decode level, building freedesktop URIs and names, placing
 * strip pictures in a clip, and choosing which cached strips to remove.
 */
#include "thumbnail_rules.h"

#include "engine_public.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tolvin {

int reducedDecodeLevel(QSize coded, QSize box, int maxLevel)
{
    if (coded.width() <= 0 || coded.height() <= 0 || box.width() <= 0 || box.height() <= 0) return 0;
    const QSize wanted = engine::fitInside(coded, box);
    int level = 0;
    // Example: coded 1920x1080 with wanted 256x144 and maxLevel at least 3: level 1 gives 960x540
    // and level 2 gives 480x270, but level 3 gives 240x135, narrower than 256, so the result is 2.
    while (level < maxLevel && (coded.width() >> (level + 1)) >= wanted.width() &&
           (coded.height() >> (level + 1)) >= wanted.height())
        ++level;
    return level;
}

QString fileUri(const QString& absolutePath)
{
    return QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(absolutePath)).toEncoded());
}

QString thumbnailFileName(const QString& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

int stripPictureCount(double length)
{
    if (!(length > 0) || !std::isfinite(length)) return 0;
    // The 1e-9 keeps a length on a whole interval from losing its last picture to rounding: 10.0 s
    // gives floor(5) + 1 = 6 pictures, and 9.9 s gives floor(4.95) + 1 = 5.
    return int(std::floor(length / kStripInterval + 1e-9)) + 1;
}

int stripPictureIndex(double seconds, double length)
{
    const int count = stripPictureCount(length);
    if (count == 0 || !std::isfinite(seconds)) return 0;
    // lround rounds halves away from zero: 3 s over a 2 s interval is 1.5, which becomes index 2
    // (the picture at 4 s), then is clamped to the last picture.
    return std::clamp(int(std::lround(seconds / kStripInterval)), 0, count - 1);
}

double stripPictureTime(int index) { return std::max(index, 0) * kStripInterval; }

QString stripFileName(const QString& path, qint64 size, qint64 modifiedMs)
{
    // cleanPath makes different spellings of one path share a strip name, and the newlines keep
    // the three fields from running together.
    const QByteArray key =
        QDir::cleanPath(path).toUtf8() + '\n' + QByteArray::number(size) + '\n' + QByteArray::number(modifiedMs);
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".strip");
}

QStringList filesToDrop(std::vector<CachedFile> files, qint64 limitBytes)
{
    qint64 total = 0;
    for (const CachedFile& f : files) total += f.size;
    QStringList drop;
    if (total <= limitBytes) return drop;
    std::sort(files.begin(), files.end(), [](const CachedFile& a, const CachedFile& b) {
        // Ties in time are broken by name so the order stays the same from run to run.
        return a.lastUsedMs != b.lastUsedMs ? a.lastUsedMs < b.lastUsedMs : a.name < b.name;
    });
    for (const CachedFile& f : files) {
        // Stops as soon as the rest fit: three 30 MiB files with a 64 MiB limit lose only the
        // oldest.
        if (total <= limitBytes) break;
        drop << f.name;
        total -= f.size;
    }
    return drop;
}

}  // namespace tolvin
