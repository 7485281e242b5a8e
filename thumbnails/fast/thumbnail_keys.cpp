/*
 * Builds the text keys of a desktop thumbnail cache entry: a path is cleaned by name, made
 * absolute against the working folder, turned into a percent-encoded file URI, and gathered with
 * the clip's time, size, type, program name and length. isUtf8 checks strict UTF-8 for callers.
 */
#include "thumbnail_keys.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#ifndef TOLVIN_VERSION
// A build without a version writes "TOLVIN 0" as the Software key.
#define TOLVIN_VERSION "0"
#endif

namespace tolvin::fast {

std::string cleanPath(const std::string& path)
{
    if (path.empty()) return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t at = 0;
    // The <= also takes the part after the last slash; `at` then passes the end and stops the
    // loop.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        // Doubled and trailing slashes give empty parts, which drop out with "." parts: "a//./b/"
        // keeps a and b.
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == "..") {
            // ".." past the start stays, as Qt's cleanPath keeps it (even after "/").
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // A path that cancels out, such as "a/..", becomes ".".
    return out.empty() ? std::string(".") : out;
}

std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return cleanPath(path);
    std::vector<char> here(4096);
    // getcwd fails with ERANGE on a short buffer; the buffer doubles until it passes 1 MiB, then
    // the path is cleaned as it stands, still relative.
    while (!::getcwd(here.data(), here.size())) {
        if (errno != ERANGE || here.size() > (1u << 20)) return cleanPath(path);
        here.resize(here.size() * 2);
    }
    return cleanPath(std::string(here.data()) + "/" + path);
}

bool isUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        int more = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Too few bytes left for the continuation bytes the lead byte announces.
        if (i + size_t(more) >= n) return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + size_t(k)] & 0xc0) != 0x80) return false;
            code = code << 6 | (p[i + size_t(k)] & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10ffff ||
            (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += size_t(more) + 1;
    }
    return true;
}

std::string fileUri(const std::string& absolutePath)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = c > 0x20 && c < 0x7f && !std::strchr("\"#%<>?\\^`{|}", c);
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::vector<std::pair<std::string, std::string>> thumbnailKeys(const std::string& absolutePath, int64_t modifiedSecs,
                                                               int64_t fileSize, double lengthSeconds)
{
    std::vector<std::pair<std::string, std::string>> keys{
        {"Thumb::URI", fileUri(absolutePath)},
        {"Thumb::MTime", std::to_string(modifiedSecs)},
        {"Thumb::Size", std::to_string(fileSize)},
        {"Thumb::Mimetype", "video/x-msvideo"},
        {"Software", std::string("TOLVIN ") + TOLVIN_VERSION},
    };
    // A zero, negative, NaN or infinite length leaves the key out; 59.5 seconds rounds to 60.
    if (lengthSeconds > 0 && std::isfinite(lengthSeconds))
        keys.emplace_back("Thumb::Movie::Length", std::to_string(std::llround(lengthSeconds)));
    return keys;
}

}  // namespace tolvin::fast
