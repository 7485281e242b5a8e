/*
 * Keeps clip thumbnails and failure marks as PNG files under cacheHome/thumbnails, named from the
 * clip's absolute URI. find and hasFailure open an entry only when it is a regular file in private
 * folders. They accept it only when its tEXt keys match the clip's URI and modification time, and
 * its size where one is stored. store and storeFailure build the keys with keysFor and the bytes
 * with pngWithKeys, then write them through writeFileSafely.
 */
#include "thumbnail_store.h"

#include "thumbnail_rules.h"

#include "input_file.h"
#include "safe_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <cmath>
#include <map>

#include <sys/stat.h>

#ifndef TOLVIN_VERSION
#define TOLVIN_VERSION "0"
#endif

namespace tolvin {

namespace {

const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");

// A side up to kNormalThumbnailSide goes to normal/, and any larger side goes to large/.
QString sizeFolder(int side)
{
    return side <= kNormalThumbnailSide ? QStringLiteral("normal") : QStringLiteral("large");
}

// The version is part of the folder, so marks written by one version are not read by another,
// which tries such clips again.
QString failureFolder() { return QStringLiteral("fail/tolvin-") + QStringLiteral(TOLVIN_VERSION); }

// Resolving the path first makes a relative and an absolute spelling of one clip give the same URI
// and the same entry.
QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

// An empty cacheHome leaves m_root empty, which makes isEnabled false: every lookup then returns
// null or false and nothing is written.
ThumbnailStore::ThumbnailStore(QString cacheHome)
    : m_root(cacheHome.isEmpty() ? QString() : QDir(cacheHome).filePath(QStringLiteral("thumbnails")))
{}

QString ThumbnailStore::thumbnailPath(const QString& clipPath, int side) const
{
    if (!isEnabled()) return {};
    return QDir(m_root).filePath(sizeFolder(side) + QLatin1Char('/') + thumbnailFileName(fileUri(absolute(clipPath))));
}

QString ThumbnailStore::failurePath(const QString& clipPath) const
{
    if (!isEnabled()) return {};
    return QDir(m_root).filePath(failureFolder() + QLatin1Char('/') + thumbnailFileName(fileUri(absolute(clipPath))));
}

namespace {

// The tEXt keys of the PNG in `file` (read from its start), read from the
// chunks before its image data (where writers put them, and where the
// standard's readers look).
std::map<QString, QString> pngTextKeys(QFile& file)
{
    std::map<QString, QString> keys;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return keys;
    // At most 64 chunks are looked at, so a file of many small chunks before its image data cannot
    // keep the scan going.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() != 8) break;
        // The chunk length is 4 big-endian bytes; for instance 00 00 01 2C gives 300.
        const quint32 length = quint32(quint8(head[0])) << 24 | quint32(quint8(head[1])) << 16 |
                               quint32(quint8(head[2])) << 8 | quint32(quint8(head[3]));
        const QByteArray type = head.mid(4, 4);
        // The scan stops at the image data, at the end, or at any chunk longer than 1 MiB, so one
        // bad length cannot make it read a huge body.
        if (type == "IDAT" || type == "IEND" || length > (1u << 20)) break;
        const QByteArray body = file.read(qint64(length));
        // The 4 CRC bytes after the body are skipped. A short read or a failed seek ends the scan
        // with the keys found so far.
        if (body.size() != qsizetype(length) || !file.seek(file.pos() + 4)) break;
        if (type == "tEXt") {
            const qsizetype zero = body.indexOf('\0');
            // A body without a NUL, or with an empty key, is ignored; a later chunk with the same
            // key replaces the earlier value.
            if (zero > 0) keys[QString::fromLatin1(body.left(zero))] = QString::fromLatin1(body.mid(zero + 1));
        }
    }
    return keys;
}

// True when the PNG in `file` carries the keys of `uri` at `modifiedSecs`
// (and of `fileSize` bytes where it tells a size; a negative size is not checked).
bool isCurrent(QFile& file, const QString& uri, qint64 modifiedSecs, qint64 fileSize)
{
    const auto keys = pngTextKeys(file);
    const auto value = [&keys](const QString& key) {
        const auto it = keys.find(key);
        return it == keys.end() ? QString() : it->second;
    };
    if (value(kUriKey) != uri || value(kMTimeKey) != QString::number(modifiedSecs)) return false;
    const QString size = value(QStringLiteral("Thumb::Size"));
    // The size counts only when both sides have one. hasFailure passes -1, and an entry without
    // Thumb::Size is accepted on URI and time alone.
    return fileSize < 0 || size.isEmpty() || size == QString::number(fileSize);
}

// A cache entry opened for reading when it is a regular file itself (not a
// link, FIFO or device: such an entry counts as missing and is made afresh)
// in private cache folders.
bool openEntry(const QString& root, const QString& path, InputFile& input, QFile& file)
{
    if (path.isEmpty() || !arePrivateFolders(root, QFileInfo(path).path())) return false;
    struct stat info {};
    // lstat looks at the entry itself rather than a link's target, so a symbolic link fails
    // S_ISREG and counts as missing.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    input = InputFile(path);
    // The QFile reads through input's handle without owning it. Callers declare input before file,
    // so file is destroyed first and the handle stays open while it is read.
    return input.isOpen() && file.open(input.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

}  // namespace

QImage ThumbnailStore::find(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize, int side) const
{
    if (!isEnabled()) return {};
    InputFile input;
    QFile file;
    if (!openEntry(m_root, thumbnailPath(clipPath, side), input, file)) return {};
    // pngTextKeys leaves the file past the chunks it read, so it is rewound before QImageReader
    // decodes the whole image.
    if (!isCurrent(file, fileUri(absolute(clipPath)), modifiedSecs, fileSize) || !file.seek(0)) return {};
    QImageReader reader(&file, "png");
    return reader.read();
}

bool ThumbnailStore::hasFailure(const QString& clipPath, qint64 modifiedSecs) const
{
    if (!isEnabled()) return false;
    InputFile input;
    QFile file;
    return openEntry(m_root, failurePath(clipPath), input, file) &&
           isCurrent(file, fileUri(absolute(clipPath)), modifiedSecs, -1);
}

std::vector<std::pair<QString, QString>> ThumbnailStore::keysFor(const QString& clipPath, qint64 modifiedSecs,
                                                                 qint64 fileSize, double lengthSeconds)
{
    std::vector<std::pair<QString, QString>> keys{
        {kUriKey, fileUri(absolute(clipPath))},
        {kMTimeKey, QString::number(modifiedSecs)},
        {QStringLiteral("Thumb::Size"), QString::number(fileSize)},
        {QStringLiteral("Thumb::Mimetype"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("Software"), QStringLiteral("TOLVIN ") + QStringLiteral(TOLVIN_VERSION)},
    };
    // The length is stored rounded to whole seconds, e.g. 12.6 as 13. It is left out when not
    // positive or not finite, as with storeFailure's 0.
    if (lengthSeconds > 0 && std::isfinite(lengthSeconds))
        keys.emplace_back(QStringLiteral("Thumb::Movie::Length"), QString::number(std::llround(lengthSeconds)));
    return keys;
}

namespace {

quint32 crc32(const QByteArray& data)
{
    // The table is built once, on the first call, as a function-local static; the result is the
    // checksum each PNG chunk carries over its type and body.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : data) c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
}

// A plain tEXt chunk: the standard's readers look for the keys there (Qt
// itself would compress long values into zTXt).
QByteArray textChunk(const QString& key, const QString& value)
{
    const QByteArray typeAndBody = "tEXt" + key.toLatin1() + '\0' + value.toLatin1();
    QByteArray chunk;
    // The length counts only key, NUL and value, so the 4 type bytes are subtracted, while the CRC
    // covers type and body together.
    appendBigEndian(chunk, quint32(typeAndBody.size() - 4));
    chunk += typeAndBody;
    appendBigEndian(chunk, crc32(typeAndBody));
    return chunk;
}

}  // namespace

QByteArray ThumbnailStore::pngWithKeys(const QImage& image, const std::vector<std::pair<QString, QString>>& keys,
                                       QString* error)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Thumbnails are small: the fastest deflate costs little in size.
        writer.setCompression(1);
        if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
            if (error) *error = writer.errorString();
            return {};
        }
    }
    // The keys go right after the header chunk (8 bytes of signature, then
    // IHDR: length, type, 13 bytes, CRC).
    constexpr qsizetype kAfterHeader = 8 + 4 + 4 + 13 + 4;
    // A PNG shorter than 33 bytes, or whose first chunk type (bytes 12 to 15) is not IHDR, gets no
    // keys and the error "PNG".
    if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") {
        if (error) *error = QStringLiteral("PNG");
        return {};
    }
    QByteArray text;
    for (const auto& [key, value] : keys) text += textChunk(key, value);
    // Inserting right after IHDR puts the keys before any image data, where pngTextKeys and other
    // readers stop looking.
    png.insert(kAfterHeader, text);
    return png;
}

bool ThumbnailStore::writePng(const QString& path, const QImage& image,
                              const std::vector<std::pair<QString, QString>>& keys, QString* error,
                              ExistingEntry existing)
{
    const QByteArray png = pngWithKeys(image, keys, error);
    if (png.isEmpty()) return false;
    QString why;
    if (writeFileSafely(path, png, existing, &why, 0600)) return true;
    if (error) *error = why;
    return false;
}

bool ThumbnailStore::store(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize, double lengthSeconds,
                           const QImage& picture) const
{
    if (!isEnabled() || picture.isNull()) return false;
    const auto keys = keysFor(clipPath, modifiedSecs, fileSize, lengthSeconds);
    bool ok = true;
    // Each size is scaled from the original picture, large first, and only when the picture
    // exceeds that side, so a small picture is stored unscaled in both folders.
    for (int side : {kLargeThumbnailSide, kNormalThumbnailSide}) {
        const QString path = thumbnailPath(clipPath, side);
        // A folder that cannot be made or is not private ends the store at once, possibly after
        // the large thumbnail is already written.
        if (!makePrivateFolders(m_root, QFileInfo(path).path())) return false;
        const QImage scaled = picture.width() > side || picture.height() > side
                                  ? picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : picture;
        // writePng is evaluated before ok, so the normal size is still written after the large one
        // fails, while ok remembers any failure.
        ok = writePng(path, scaled, keys, nullptr, ExistingEntry::ReplaceEntry) && ok;
    }
    QFile::remove(failurePath(clipPath));
    return ok;
}

bool ThumbnailStore::storeFailure(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize) const
{
    if (!isEnabled()) return false;
    const QString path = failurePath(clipPath);
    if (!makePrivateFolders(m_root, QFileInfo(path).path())) return false;
    // Only the keys of a failure mark matter, and its length of 0 leaves out Thumb::Movie::Length.
    QImage empty(1, 1, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    return writePng(path, empty, keysFor(clipPath, modifiedSecs, fileSize, 0), nullptr, ExistingEntry::ReplaceEntry);
}

}  // namespace tolvin
