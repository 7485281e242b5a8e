/*
 * Files snapshots and capture folders without overwriting or sharing an existing entry.
 * writeNumberedBmp encodes the image to BMP in memory, then tries base0.bmp, base1.bmp and so on
 * until a SafeFile opened with ExistingEntry::Keep commits under a free name. makeCaptureFolder
 * lists the capture root, creates the tag folder if it is absent, and then creates the first free
 * <time>_<n> folder inside it. A name taken between the check and the creation is skipped, never
 * reused. Errors are written to the optional QString.
 */
#include "capture_files.h"

#include "error_texts.h"
#include "paths.h"
#include "safe_file.h"

#include <QBuffer>
#include <QImageWriter>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

namespace tolvin {

namespace fs = std::filesystem;

namespace {

QString describe(const std::error_code& ec) { return errorText(ec); }

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

// True when any entry is named `path`, a dangling link included.
bool entryExists(const QString& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken; a status that
    // cannot be read counts as absent.
    return fs::exists(fs::symlink_status(toFsPath(path), ec));
}

// The names of the folders in `folder`, hidden ones included.
std::optional<std::set<QString>> folderNames(const QString& folder, std::error_code& ec)
{
    std::set<QString> names;
    fs::directory_iterator it(toFsPath(folder), ec);
    // The loop stops at the first iteration error, and the names gathered so far are dropped.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statError;  // an entry that cannot be examined is not a folder
        if (it->is_directory(statError)) names.insert(fromFsPath(it->path().filename()));
    }
    if (ec) return std::nullopt;
    return names;
}

}  // namespace

Message shotErrorMessage(const QString& description)
{
    return Message{QStringLiteral("TOLVIN"), QStringLiteral("Shot err\r\n") + description, MessageIcon::None};
}

std::optional<QString> writeNumberedBmp(const QString& base, const QImage& image, QString* error)
{
    if (image.isNull()) {
        setError(error, QStringLiteral("沒有可儲存的畫面。"));
        return std::nullopt;
    }
    // The image is encoded before a name is chosen, so an encoding failure leaves nothing on disk.
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(image)) {
            setError(error, QStringLiteral("無法製作 BMP 圖檔：%1").arg(errorText(writer.errorString())));
            return std::nullopt;
        }
    }
    // With base "A_", if A_0.bmp and A_1.bmp exist, the loop skips both and writes A_2.bmp.
    for (qint64 n = 0;; ++n) {
        const QString path = base + QString::number(n) + QStringLiteral(".bmp");
        if (entryExists(path)) continue;  // taken: try the next number
        SafeFile file;
        QString why;
        if (!file.open(path, ExistingEntry::Keep, &why)) {
            // A failed open is an error only if the name is still free; otherwise the next number
            // is tried.
            if (entryExists(path)) continue;  // appeared meanwhile
            setError(error, why);
            return std::nullopt;
        }
        if (!file.write(bmp, &why)) {
            setError(error, QStringLiteral("無法寫入 %1：%2").arg(nativePath(path), why));
            return std::nullopt;  // the temporary file goes with `file`
        }
        if (!file.commit(&why)) {
            if (file.error() == EEXIST) continue;  // a file of that name appeared meanwhile: never replaced
            setError(error, QStringLiteral("無法寫入 %1：%2").arg(nativePath(path), why));
            return std::nullopt;
        }
        return path;
    }
}

std::optional<QString> makeCaptureFolder(const QString& captureRoot, const QString& tag, const QString& time,
                                         QString* error)
{
    std::error_code ec;
    const std::optional<std::set<QString>> rootFolders = folderNames(captureRoot, ec);
    if (!rootFolders) {
        setError(error, QStringLiteral("無法讀取資料夾 %1：%2").arg(nativePath(captureRoot), describe(ec)));
        return std::nullopt;
    }
    const QString tagFolder = joinPath(captureRoot, tag);
    // Only folders are in the set, so the check asks whether a folder named tag is listed.
    if (!rootFolders->count(tag)) {
        // false without an error: the folder appeared meanwhile, and is used.
        fs::create_directory(toFsPath(tagFolder), ec);
        if (ec) {
            setError(error, QStringLiteral("無法建立資料夾 %1：%2").arg(nativePath(tagFolder), describe(ec)));
            return std::nullopt;
        }
    }

    // ec is reused here; folderNames sets it again from the new listing.
    const std::optional<std::set<QString>> taken = folderNames(tagFolder, ec);
    if (!taken) {
        setError(error, QStringLiteral("無法讀取資料夾 %1：%2").arg(nativePath(tagFolder), describe(ec)));
        return std::nullopt;
    }
    for (qint64 n = 0;; ++n) {
        const QString name = time + QLatin1Char('_') + QString::number(n);
        // Names seen in the listing are skipped without touching the disk.
        if (taken->count(name)) continue;
        const QString folder = joinPath(tagFolder, name);
        const bool created = fs::create_directory(toFsPath(folder), ec);
        if (ec) {
            setError(error, QStringLiteral("無法建立資料夾 %1：%2").arg(nativePath(folder), describe(ec)));
            return std::nullopt;
        }
        // When created is false and ec is clear, a folder of that name already exists, so the loop
        // moves on to the next n.
        if (created) return nativePath(folder);
        // Made by someone else since the listing: never share a capture folder.
    }
}

}  // namespace tolvin
