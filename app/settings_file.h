#pragma once
// The settings file: one line holding the save root, kept beside the program
// (or in the per-user configuration folder when the program's folder cannot be
// written). Written as the save root and CR LF in the system's 8-bit encoding
// (UTF-8 where the system has no code page), read back the same way.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace tolvin {

inline constexpr char kSettingsFileName[] = "TOLVIN.INI";

// The save root used when the settings file gives none: "C:" where paths have
// drive letters, otherwise the home folder (native separators, no trailing one
// unless it is the root).
QString defaultDrive(const Environment& env);

// The last line of a settings file's text. A line ends at CR, CR LF, LF or the
// end of the text; a line end at the very end does not start another line, so
// "a\r\n" gives "a" while "a\r\n\r\n" gives "". Empty text gives "".
QString lastSettingsLine(QStringView text);

// True when `saveRoot` can be kept in the settings file and read back as it
// is: a whole (absolute) path without a line break (CR or LF). A drive alone
// ("C:") counts where paths have drive letters.
bool isStorableSaveRoot(const QString& saveRoot);

// True when a program in `programDir` keeps its settings file beside itself:
// a copy run from its own folder. Not for a program installed into a system
// prefix (its folder is /bin, /sbin, or bin, sbin or games under a usr or
// usr/local folder, as the package and `cmake --install` to /usr or /usr/local
// lay it out): that one keeps only the per-user file, so that no user's
// choice lands where every user reads it.
bool keepsSettingsBesideProgram(const QString& programDir);

// What the settings file holds for `saveRoot`: the text in the system's 8-bit
// encoding followed by CR LF.
QByteArray settingsFileBytes(const QString& saveRoot);

// Full path of the settings file in `folder`: the first regular file, by name,
// whose upper-case name is "TOLVIN.INI" (hidden entries are not looked at).
// Empty when there is none or the folder cannot be listed.
QString findSettingsFile(const QString& folder);

// Start-up loading of the save root. Reads the settings file written last of
// the one beside the program and the one in the configuration folder (beside
// the program when both have the same time); the last line read is
// `ini_line`, and `save_root` is that line, or `default_drive` when the line is
// empty. Without a settings file, `ini_line` is empty, `save_root` is
// `default_drive` and the file is written with it. An empty or unreadable file
// is left as it is. Finally one trailing separator is removed from `save_root`
// (never the one of a root).
void loadSaveRoot(MainContext& ctx);

// Writes `save_root` to the settings file: beside the program when that folder
// can be written, otherwise in the configuration folder (created when
// missing). An existing file of any letter case in that folder is replaced as a
// whole through a temporary file, so a failed write leaves it untouched.
// Returns false when no folder could be written; `save_root` is kept either way.
bool writeSettingsFile(MainContext& ctx);

}  // namespace tolvin
