/*
 * Builds the real program's Environment: the program folder only when keepsSettingsBesideProgram
 * accepts it, the standard per-user configuration and cache locations, the home and current
 * folders, a modal message box and an exit of the application.
 */
#include "environment.h"

#include "settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

namespace tolvin {

Environment Environment::system()
{
    Environment env;
    const QString programDir = QCoreApplication::applicationDirPath();
    if (keepsSettingsBesideProgram(programDir)) env.programDir = programDir;
    env.configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    env.homeDir = QDir::homePath();
    env.workingDir = QDir::currentPath();
    env.cacheDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    env.showMessage = [](const Message& m) {
        // Any icon other than Information shows no icon.
        QMessageBox box(m.icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon, m.title,
                        m.text, QMessageBox::Ok);
        box.exec();
    };
    env.quit = [] { QCoreApplication::exit(0); };
    return env;
}

}  // namespace tolvin
