#pragma once
// Temporary surroundings for a real main window: program, configuration, home
// and working folders inside one temporary folder, message boxes recorded
// instead of shown, and the exit button recorded instead of ending the tests.

#include "environment.h"
#include "main_window.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tolvin::test {

class TestEnvironment {
public:
    TestEnvironment();

    // Surroundings pointing into the temporary folder, recording into this object.
    Environment environment();
    // A main window built in these surroundings (start-up has run). `player`
    // null gives the real FFmpeg video control.
    std::unique_ptr<MainWindow> makeMainWindow(MoviePlayer* player = nullptr);

    QString path(const QString& relative = {}) const;  // inside the temporary folder
    QString programDir() const { return path(QStringLiteral("program")); }
    QString homeDir() const { return path(QStringLiteral("home")); }

    std::vector<Message> messages;  // every message box, in order
    int quitCalls = 0;

private:
    QTemporaryDir m_dir;
};

}  // namespace tolvin::test
