/*
 * Small path helpers that show, join and trim paths with either '/' or the native separator. They
 * also convert between QString and std::filesystem::path in the platform's file-name encoding.
 */
#include "paths.h"

#include <QDir>
#include <QFile>

#include <type_traits>

namespace tolvin {

namespace {
// Where the native separator is '/', both tests match the same character.
bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QDir::separator(); }
}  // namespace

bool endsWithSeparator(const QString& path) { return !path.isEmpty() && isSeparator(path.back()); }

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || endsWithSeparator(folder)) return folder + name;
    return folder + QDir::separator() + name;
}

QString removeTrailingSeparator(const QString& path)
{
    // A path of one character is never trimmed, so a lone "/" stays a root. An empty path is
    // returned unchanged.
    if (path.size() <= 1 || !endsWithSeparator(path)) return path;
    return path.left(path.size() - 1);
}

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

std::filesystem::path toFsPath(const QString& path)
{
    // On char-based platforms, QFile's local 8-bit file-name encoding is used. On wide-character
    // platforms, the UTF-16 text is passed through directly.
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>)
        return std::filesystem::path(QFile::encodeName(path).toStdString());
    else
        return std::filesystem::path(path.toStdWString());
}

QString fromFsPath(const std::filesystem::path& path)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>)
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
    else
        return QString::fromStdWString(path.wstring());
}

}  // namespace tolvin
