#pragma once
// The file an export or repair writes: a hidden temporary file next to the
// target (SafeFile), renamed to the target at the end without ever replacing
// an existing entry, and removed when the work does not finish. Beside the target goes a
// digest file, target + ".sha256", holding the target's SHA-256 in the
// format `sha256sum -c` reads, so that the evidence can be shown unchanged
// later.

#include "safe_file.h"

#include <QString>

#include <functional>

namespace tolvin {

// The first of folder/baseName.extension, folder/baseName_2.extension,
// _3 ... that is free together with its digest file (no entry of either
// name exists).
QString firstFreeOutputPath(const QString& folder, const QString& baseName, const QString& extension);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() = default;  // the temporary files are removed unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks that `target` and its digest file are free and its folder
    // exists, and creates the temporary file exclusively. False with `error`
    // on failure.
    bool create(const QString& target, QString* error);
    // The temporary file, written through its descriptor (never reopened by name).
    SafeFile& file() { return m_file; }
    QString temporaryPath() const { return m_file.temporaryPath(); }
    QString targetPath() const { return m_target; }
    QString digestPath() const { return m_target + QStringLiteral(".sha256"); }

    // Takes the SHA-256 of the finished temporary file and of `source` (the
    // clip it was made from), writes the digest file and renames both into
    // place, the target first; false with `error` when a digest cannot be
    // taken, an entry appeared meanwhile or a rename failed (nothing is then
    // left behind).
    // An empty `source`: a file made from no single clip (a map of several);
    // only the output's digest is taken.
    // `progress`, when given, gets the fraction of that work done now and then.
    bool commit(const QString& source, QString* error, const std::function<void(double)>& progress = {});
    // The source's SHA-256 when the caller already took it (lower-case hex):
    // commit() then does not read the source again.
    void setSourceSha256(const QString& hex) { m_sourceSha256 = hex; }
    QString outputSha256() const { return m_outputSha256; }  // lower-case hex, after commit()
    QString sourceSha256() const { return m_sourceSha256; }

private:
    QString m_target;
    SafeFile m_file;
    QString m_outputSha256;
    QString m_sourceSha256;
};

}  // namespace tolvin
