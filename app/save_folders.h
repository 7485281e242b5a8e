#pragma once
// The save folders under the save root: the product folder and, side by side
// in it, the thirty-frame capture folder and the snapshot folder. Existing
// folders are found without regard to letter case and used by the name they
// have on disk.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QString>

#include <optional>

namespace tolvin {

inline constexpr char kProductFolderName[] = "TOLVIN";
inline constexpr char kBurstFolderName[] = "CAPTURE_30";
inline constexpr char kShotFolderName[] = "CAPTURE";
// Exported stretches and repaired copies; made only when something is exported.
inline constexpr char kExportFolderName[] = "EXPORT";

// Sets `product_folder_name`, `burst_folder_name` and `shot_folder_name` to
// the configured names, as before each folder check.
void resetFolderNames(MainContext& ctx);

// The save-folder part of start-up, before the settings file is read:
// `listing_entry` emptied, the configured names set, `default_drive` from the
// environment, `product_dir` the configured product name.
void initSaveFolderState(MainContext& ctx);

// Finds or creates the product folder under `save_root` (an empty save root
// becomes `default_drive` first) and the two capture folders in it. A folder
// whose upper-case name equals the wanted one is used and its on-disk name
// stored in both the configured and the on-disk name; entries are looked at
// sorted by name, hidden entries and files are passed over. A missing folder
// is created under `product_dir`, `burst_dir` or `shot_dir`.
// A save root that is no whole path without a line break (isStorableSaveRoot)
// fails at once (error EINVAL). Any failure to list or create a folder stops
// at once (folders created before stay), shows "Error <number>\r\n<description>\r\n Set to <default root>"
// titled "TOLVIN" without icon through ctx.env.showMessage, and returns false.
bool Setdir(MainContext& ctx);

// Setdir, and when it fails: `save_root` := `default_drive` and the settings
// file written with it. The folders under the default are not created here.
void checkSaveFolders(MainContext& ctx);

// `default_drive` as the user sees a root: a drive letter gets its separator
// ("C:" gives "C:\"), any other folder is shown as it is (native separators).
QString shownRoot(const QString& root);

// The snapshot folder, ending in a separator: `save_root` (plus a separator
// unless it ends in one), `product_dir`, `shot_dir` (the names on disk).
QString shotFolderPath(const MainContext& ctx);

// The thirty-frame capture folder: `save_root`, `product_dir` and `burst_dir`
// joined, without a trailing separator.
QString burstRootPath(const MainContext& ctx);

// The export folder, beside the snapshot folder: `save_root`, the product
// folder and "EXPORT", each found without regard to letter case and named as on
// disk; a part that does not exist yet is named as configured. Creates nothing.
QString exportFolderPath(const MainContext& ctx);

// exportFolderPath(), creating the product folder and the export folder when
// missing. Returns the folder, or nothing with `error` (the system's text).
std::optional<QString> makeExportFolder(const MainContext& ctx, QString* error);

}  // namespace tolvin
