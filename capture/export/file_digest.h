#pragma once
// SHA-256 digests of evidence files, and the line a digest file holds for
// one of them in the format `sha256sum -c` reads ("<hex>  <name>").
// The digest is OpenSSL's (libcrypto), which uses the processor's SHA
// instructions where it has them.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvin {

class InputFile;

// The lower-case hex SHA-256 of the file at `path` (opened as InputFile does:
// a regular file only); empty with `error` when it cannot be read whole.
// `progress`, when given, gets the fraction read now and then.
QString sha256OfFile(const QString& path, QString* error, const std::function<void(double)>& progress = {});

// The same for `file` (open), read from its start to its size at the open;
// empty with `error` also when `stopped` returns true (asked between blocks
// of 1 MiB).
QString sha256OfFile(const InputFile& file, QString* error, const std::function<void(double)>& progress = {},
                     const std::function<bool()>& stopped = {});

// One line of a digest file: `hex`, two spaces and `name` (in the system's
// file-name encoding), ended by a line feed. A name with a backslash or a
// line feed is escaped and the line starts with a backslash, as sha256sum
// writes it.
QByteArray digestLine(const QString& hex, const QString& name);

}  // namespace tolvin
