/*
 * Stores a clip's masks on disk between runs. Each clip's file is named by a hash of its absolute
 * path under the user's data folder. Saving makes the folder first and then writes the JSON
 * through writeFileSafely. Loading caps the size, reads the whole file, and passes the bytes to
 * masksFromJson together with the clip's current key.
 */
#include "mask_store.h"

#include "input_file.h"
#include "safe_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tolvin {

namespace {

// Files over 64 MiB are refused before any buffer is allocated.
constexpr int64_t kMaxMasksFileBytes = 64 << 20;

}  // namespace

QString masksFileFor(const QString& clip)
{
    // The absolute path is hashed, so the same clip named by a relative or an absolute path maps
    // to one file. The name is 64 hex characters.
    const QByteArray name =
        QCryptographicHash::hash(QFileInfo(clip).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/masks/") +
           QString::fromLatin1(name) + QStringLiteral(".json");
}

bool saveMasks(const QString& file, const ClipMasks& masks, QString* error)
{
    const QString folder = QFileInfo(file).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("無法建立資料夾 %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QString why;
    if (!writeFileSafely(file, masksToJson(masks), ExistingEntry::ReplaceFile, &why)) {
        if (error) *error = QStringLiteral("無法儲存遮蔽：%1").arg(why);
        return false;
    }
    return true;
}

std::optional<ClipMasks> loadMasks(const QString& file, const QString& clip, QString* error)
{
    const InputFile input(file);
    if (!input.isOpen()) {
        if (error) *error = QStringLiteral("無法讀取遮蔽檔：%1").arg(input.errorText());
        return std::nullopt;
    }
    // The size is taken once, at open. The cap and the read below both use that one value.
    const int64_t size = input.sizeAtOpen();
    if (size > kMaxMasksFileBytes) {
        if (error) *error = QStringLiteral("遮蔽檔太大，不是這個程式寫的遮蔽檔");
        return std::nullopt;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    if (!input.readAt(0, bytes.data(), size)) {
        if (error) *error = QStringLiteral("無法讀取遮蔽檔");
        return std::nullopt;
    }
    // masksFromJson gets the clip's key as the clip is now, to check against the key the file
    // holds.
    const ClipKey key = clipKeyOf(clip);
    return masksFromJson(bytes, &key, error);
}

}  // namespace tolvin
