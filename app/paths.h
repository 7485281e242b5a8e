#pragma once
// Path rules: native separators in what the user sees, one separator when
// joining, and the root keeps its separator.

#include <QString>

#include <filesystem>

namespace tolvin {

// True when `path` ends with a separator ('/' or the native one).
bool endsWithSeparator(const QString& path);

// folder + name, adding a native separator only when `folder` does not already
// end with one ("D:\" + "x" gives "D:\x", "/" + "x" gives "/x").
QString joinPath(const QString& folder, const QString& name);

// Removes one trailing separator, never the one that makes a root: "D:\" gives
// "D:", "D:\Video\" gives "D:\Video", a lone "/" stays "/".
QString removeTrailingSeparator(const QString& path);

// `path` with the platform's separators, as the user sees it.
QString nativePath(const QString& path);

// Qt texts and file-system paths, in the platform's own file-name encoding.
std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);

}  // namespace tolvin
