#pragma once
// Where the program lives and how it talks to the user: what a test replaces to
// run the real windows inside temporary folders without modal boxes.

#include <QString>

#include <functional>

namespace tolvin {

enum class MessageIcon { None, Information };

struct Message {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
};

struct Environment {
    QString programDir;  // folder of a program that keeps its settings file beside itself (looked
        // for there first); empty for one installed into a system prefix
    QString configDir;  // per-user configuration folder, used when programDir is empty or cannot be written
    QString homeDir;  // plays the part of the system drive's root ("C:") where paths have no drive letters
    QString workingDir;  // where the folder dialog starts
    QString cacheDir;  // $XDG_CACHE_HOME: the desktop's thumbnails and the program's strips; empty: none kept
    // Shows a message box with an OK button and waits for it. Tests install a recorder.
    std::function<void(const Message&)> showMessage;
    // Ends the program at once (the exit button). Tests install a recorder.
    std::function<void()> quit;

    // The real program's surroundings: the executable's folder (unless it is
    // installed into a system prefix, keepsSettingsBesideProgram()), the
    // user's home and configuration folders, the current folder, real
    // message boxes.
    static Environment system();
};

}  // namespace tolvin
