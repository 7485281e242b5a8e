#pragma once
// A temporary tree standing in for the program's surroundings: a program
// folder, a per-user configuration folder (not created until written) and a
// home folder, all inside one QTemporaryDir, with a recorder for message boxes.
// The context starts with the save-folder state of start-up.

#include "main_view.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tolvin::test {

class TempTree : public ::testing::Test {
protected:
    TempTree();
    ~TempTree() override;

    // The temporary folder + "/" + `relative`.
    QString path(const QString& relative) const;
    QString programDir() const { return m_ctx.env.programDir; }
    QString configDir() const { return m_ctx.env.configDir; }
    QString homeDir() const { return m_ctx.env.homeDir; }

    static void makeFolder(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);
    // The file's bytes, or nothing when it cannot be read.
    static std::optional<QByteArray> readFile(const QString& path);
    // Names in `folder`, hidden ones included, sorted; empty when it is missing.
    static QStringList entries(const QString& folder);

    // Takes write permission away from `folder` (given back at the end of the
    // test). Returns false when that does not stop this process from writing
    // there, as for root; the caller then skips.
    bool lockFolder(const QString& folder);

    QTemporaryDir m_tmp;
    MainContext m_ctx;
    std::vector<Message> m_messages;

private:
    std::vector<QString> m_locked;
};

}  // namespace tolvin::test
