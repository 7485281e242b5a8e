#pragma once
// The file an export or repair writes: a hidden temporary file next to the
// target, renamed to the target at the end without ever replacing an existing
// entry, and removed when the work does not finish.

#include <QString>

namespace tolvin {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks that `target` is free and its folder exists, and creates the
    // temporary file exclusively. False with `error` on failure.
    bool create(const QString& target, QString* error);
    QString temporaryPath() const { return m_temporary; }
    QString targetPath() const { return m_target; }
    // Renames the temporary file to the target; false with `error` when the
    // target appeared meanwhile or the rename failed (the temporary file is
    // then removed).
    bool commit(QString* error);

private:
    QString m_target;
    QString m_temporary;
    bool m_committed = false;
};

}  // namespace tolvin
