#include "paths.h"

#include <QDir>

namespace tolvin {

namespace {
bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QDir::separator(); }
}  // namespace

bool endsWithSeparator(const QString& path) { return !path.isEmpty() && isSeparator(path.back()); }

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty() || endsWithSeparator(folder)) return folder + name;
    return folder + QDir::separator() + name;
}

QString removeTrailingSeparator(const QString& path) {
    if (path.size() <= 1 || !endsWithSeparator(path)) return path;
    return path.left(path.size() - 1);
}

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace tolvin
