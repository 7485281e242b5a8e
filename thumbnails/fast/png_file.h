#pragma once
// Writing a thumbnail as a PNG file without Qt: 8-bit RGBA, the cache's
// keys in plain tEXt chunks right after the header (where the thumbnail
// standard's readers look), the pixels deflated at zlib's fastest level.
// The file is written as every file of the program is (SafeFile): a new
// hidden file in the target's folder, made with O_EXCL | O_NOFOLLOW and
// permissions 0600, then renamed over the target (not synced first: a
// thumbnail is a cache the desktop makes again when it is lost). A
// regular file at the target is written over in place instead: a thumbnail
// service may create the target itself, keep it open and read the picture
// back through its own descriptor (tumbler does), so a file renamed over it
// would leave the service reading its own empty file. A symbolic link
// (dangling or not), a FIFO, a device, a socket or a folder is refused,
// never written through.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvin::fast {

// The PNG file's bytes for `bgra` (width x height, rows of width * 4 bytes,
// BGRA as decoded) with the text `keys` (Latin-1). Empty when it cannot be
// made.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& bgra, int width, int height,
                               const std::vector<std::pair<std::string, std::string>>& keys);

// Writes `bytes` to `path` as described above. False with `error` (the
// reason in Traditional Chinese, naming the path where it is about the path)
// when refused or failed; nothing is then left behind.
bool writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The Traditional Chinese words for the system error `code` (errno).
std::string errorWords(int code);

}  // namespace tolvin::fast
