/*
 * Makes one temporary folder with program, config, home, work and cache subfolders. It hands out
 * Environment values that point into them, whose message and quit callbacks record into this
 * object.
 */
#include "test_environment.h"

#include <QDir>

namespace tolvin::test {

TestEnvironment::TestEnvironment()
{
    for (const char* sub : {"program", "config", "home", "work", "cache"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
}

QString TestEnvironment::path(const QString& relative) const
{
    // An empty path gives the temporary folder itself.
    return relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
}

Environment TestEnvironment::environment()
{
    Environment env;
    env.programDir = path(QStringLiteral("program"));
    env.configDir = path(QStringLiteral("config"));
    env.homeDir = path(QStringLiteral("home"));
    env.workingDir = path(QStringLiteral("work"));
    env.cacheDir = path(QStringLiteral("cache"));
    // The callbacks capture this, so no Environment or window made here may outlive this object.
    env.showMessage = [this](const Message& m) { messages.push_back(m); };
    env.quit = [this] { ++quitCalls; };
    return env;
}

std::unique_ptr<MainWindow> TestEnvironment::makeMainWindow(MoviePlayer* player)
{
    return std::make_unique<MainWindow>(environment(), player);
}

}  // namespace tolvin::test
