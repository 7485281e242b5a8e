/*
 * Keeps strips on disk, one file per clip stamp, in a folder used only while private. load reads
 * only a regular file and checks the header and each picture's length before trusting it. save
 * writes the same layout in one replacing write, then trims. The layout is a quint32 magic, a
 * quint32 count, then for each picture a quint32 byte length and its raw bytes, in Qt 6.0 stream
 * form. Trimming orders the strips by modification time, which load renews, so the least recently
 * read or written go first.
 */
#include "strip_cache.h"

#include "thumbnail_rules.h"

#include "input_file.h"
#include "safe_file.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tolvin {

namespace {

constexpr quint32 kMagic = 0x544c5631;  // "TLV1"
// These bounds keep a damaged or foreign file from making load allocate without limit: at most
// 100000 entries of at most 16 MiB each.
constexpr quint32 kMaxPictures = 100000;
constexpr quint32 kMaxPictureBytes = 16u << 20;

}  // namespace

// An empty cacheHome leaves the folder empty, and then load, save and trim do nothing.
StripCache::StripCache(const QString& cacheHome, qint64 limitBytes)
    : m_folder(cacheHome.isEmpty() ? QString() : QDir(cacheHome).filePath(QStringLiteral("tolvin/strips"))),
      m_limit(limitBytes)
{}

std::optional<std::vector<QByteArray>> StripCache::load(const ClipStamp& clip) const
{
    // A folder that is missing or not private counts as no strip.
    if (m_folder.isEmpty() || !arePrivateFolders(privateTop(), m_folder)) return std::nullopt;
    const QString path = QDir(m_folder).filePath(stripFileName(clip.path, clip.size, clip.modifiedMs));
    // Only a regular file itself is read: a link or a FIFO counts as no strip.
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0 || !S_ISREG(entry.st_mode)) return std::nullopt;
    const InputFile input(path);
    QFile file;
    if (!input.isOpen() || !file.open(input.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 count = 0;
    in >> magic >> count;
    // A wrong magic or an oversized count is treated as no strip, not as an error.
    if (magic != kMagic || count > kMaxPictures) return std::nullopt;
    std::vector<QByteArray> pictures(count);
    for (QByteArray& picture : pictures) {
        quint32 bytes = 0;
        in >> bytes;
        // The status is checked after each length, so a truncated file stops before anything is
        // resized to a length read past its end.
        if (in.status() != QDataStream::Ok || bytes > kMaxPictureBytes) return std::nullopt;
        picture.resize(qsizetype(bytes));
        // A zero length stays an empty entry, which stands for a picture that could not be made.
        if (bytes && in.readRawData(picture.data(), int(bytes)) != int(bytes)) return std::nullopt;
    }
    if (in.status() != QDataStream::Ok) return std::nullopt;
    // A use: the strip moves to the back of the queue to be dropped.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return pictures;
}

bool StripCache::save(const ClipStamp& clip, const std::vector<QByteArray>& pictures) const
{
    // Saving fails when the folders cannot be made private.
    if (m_folder.isEmpty() || !makePrivateFolders(privateTop(), m_folder)) return false;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << quint32(pictures.size());
        for (const QByteArray& picture : pictures) {
            out << quint32(picture.size());
            out.writeRawData(picture.constData(), int(picture.size()));
        }
        // The stream goes out of scope before the write, so `bytes` holds everything serialized.
        if (out.status() != QDataStream::Ok) return false;
    }
    // The program's own entry: whatever stands at its name is replaced, never followed.
    if (!writeFileSafely(QDir(m_folder).filePath(stripFileName(clip.path, clip.size, clip.modifiedMs)), bytes,
                         ExistingEntry::ReplaceEntry, nullptr, 0600))
        return false;
    // Trimming after every successful save means the folder goes over the limit only between a
    // write and its trim.
    trim();
    return true;
}

QString StripCache::privateTop() const
{
    return QFileInfo(m_folder).path();  // cacheHome/tolvin
}

void StripCache::trim() const
{
    if (m_folder.isEmpty()) return;
    const QDir dir(m_folder);
    std::vector<CachedFile> files;
    // Only files named *.strip count toward the limit; anything else in the folder is left alone.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.strip")}, QDir::Files))
        files.push_back({info.fileName(), info.size(), info.lastModified().toMSecsSinceEpoch()});
    for (const QString& name : filesToDrop(std::move(files), m_limit)) QFile::remove(dir.filePath(name));
}

}  // namespace tolvin
