#pragma once
// The names and keys of a thumbnail in the desktop's thumbnail cache, as the
// player writes them (ThumbnailStore::keysFor), without Qt. Pure, but for
// absolutePath(), which reads the working folder.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvin::fast {

// `path` with "." and ".." resolved by name, doubled and trailing slashes
// dropped ("/" stays), as Qt's QDir::cleanPath does: a ".." with nothing
// before it to take away stays. Symbolic links are not followed.
std::string cleanPath(const std::string& path);

// `path` made absolute against the working folder, then cleaned.
std::string absolutePath(const std::string& path);

// True when `text` is well-formed UTF-8.
bool isUtf8(const std::string& text);

// "file://" and the absolute path, bytes outside the URI's plain characters
// percent-encoded in upper-case hex (spaces, '#', '%', '?', non-ASCII ...).
std::string fileUri(const std::string& absolutePath);

// The tEXt keys of the thumbnail of the clip at `absolutePath`: its URI,
// modification time (s), size (bytes), type, the program and, when known
// (> 0), the clip's length rounded to seconds.
std::vector<std::pair<std::string, std::string>> thumbnailKeys(const std::string& absolutePath, int64_t modifiedSecs,
                                                               int64_t fileSize, double lengthSeconds);

}  // namespace tolvin::fast
