/*
 * Entry point. Parses the arguments and hands each command-line action to its runner without
 * creating any window. Only the Map action creates a GUI application object, and it is headless.
 * Plain Run opens the main window and, once it is shown, the path given on the command line.
 */
#include "command_line.h"
#include "engine_public.h"
#include "export_command.h"
#include "fonts.h"
#include "main_window.h"
#include "map_command.h"
#include "path_opening.h"
#include "telemetry_command.h"
#include "thumbnail_command.h"
#include "track_command.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char* argv[])
{
    tolvin::engine::keepFreedMemoryForReuse();
    using Action = tolvin::CommandLine::Action;
    const tolvin::CommandLine command = tolvin::parseCommandLine(tolvin::argumentList(argc, argv));
    // Export and Repair share one runner, which gets the whole command.
    if (command.action == Action::Export || command.action == Action::Repair) return tolvin::runExportCommand(command);
    if (command.action == Action::Telemetry) return tolvin::runTelemetryCommand(command);
    if (command.action == Action::Track) return tolvin::runTrackCommand(command);
    if (command.action == Action::Thumbnail)
        return tolvin::runThumbnailCommand(command.path, command.out, command.size);
    // Map draws with a QGuiApplication and no widgets. The offscreen platform is forced unless the
    // user already chose one, so it works without a display.
    if (command.action == Action::Map) {
        // Drawn without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        QGuiApplication::setFont(tolvin::traditionalChineseFont());
        return tolvin::runMapCommand(command);
    }
    // Any action other than Run that is not handled above is answered by printCommandLineAnswer,
    // and no window is opened.
    if (command.action != Action::Run) return tolvin::printCommandLineAnswer(command);
    QApplication app(argc, argv);
    tolvin::useTraditionalChinese(app);
    tolvin::MainWindow window(tolvin::Environment::system());
    window.show();
    // The path is opened only after the window is shown.
    if (!command.path.isEmpty()) tolvin::openPathWhenShown(window.context(), command.path);
    return app.exec();
}
