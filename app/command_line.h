#pragma once
// The program's command line:
//
//   tolvin [FOLDER | CLIP]     lists FOLDER's clips (or CLIP's folder, then
//                              loads CLIP) once the window is up
//   tolvin --help | -h         prints the usage and exits
//   tolvin --version | -v      prints the version and exits
//
// Parsed before the application object exists, so --help and --version work
// without a display.

#include <QString>
#include <QStringList>

namespace tolvin {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString path;  // Run: the folder or clip to open, made absolute; empty: none
    QString text;  // Help, Version, Error: what to print (Error: to stderr)
};

// `arguments` as the program got them, the program's own name first.
CommandLine parseCommandLine(const QStringList& arguments);

// argv as texts in the platform's file-name encoding.
QStringList argumentList(int argc, char** argv);

// Prints what a Help, Version or Error answer says; returns the exit code
// (0, or 2 for an error).
int printCommandLineAnswer(const CommandLine& command);

}  // namespace tolvin
