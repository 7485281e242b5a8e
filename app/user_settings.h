#pragma once
// Values remembered per user between runs: QSettings in INI format, in the
// file "tolvin.conf" of the per-user configuration folder (Environment's
// configDir, so tests keep it inside their temporary folder). The save root
// alone stays in the one-line settings file TOLVIN.INI.
//
// Threads: GUI thread only.

#include "environment.h"

#include <QSettings>

#include <memory>

namespace tolvin {

// The file's path; empty when the environment names no configuration folder.
QString userSettingsPath(const Environment& env);

// The user's settings; null when there is no configuration folder to keep
// them in (nothing is then remembered).
std::unique_ptr<QSettings> openUserSettings(const Environment& env);

}  // namespace tolvin
