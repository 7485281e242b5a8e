/*
 * Joins "tolvin.conf" to the environment's configuration folder and opens that file as INI-format
 * QSettings; an empty folder gives an empty path and no settings object.
 */
#include "user_settings.h"

#include <QDir>

namespace tolvin {

QString userSettingsPath(const Environment& env)
{
    if (env.configDir.isEmpty()) return {};
    return QDir(env.configDir).filePath(QStringLiteral("tolvin.conf"));
}

std::unique_ptr<QSettings> openUserSettings(const Environment& env)
{
    const QString path = userSettingsPath(env);
    if (path.isEmpty()) return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace tolvin
