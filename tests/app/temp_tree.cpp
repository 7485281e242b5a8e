/*
 * Builds each test's surroundings inside one temporary folder. The constructor sets program,
 * configuration and home paths and creates only the program and home folders. It routes messages
 * into m_messages, then sets up the save-folder state on that context. lockFolder removes write
 * permission and remembers the folder, so the destructor can give the owner full rights back.
 */
#include "temp_tree.h"

#include "save_folders.h"

#include <QDir>
#include <QFile>

namespace tolvin::test {

TempTree::TempTree()
{
    EXPECT_TRUE(m_tmp.isValid());
    m_ctx.env.programDir = path(QStringLiteral("program"));
    m_ctx.env.configDir = path(QStringLiteral("config/tolvin"));
    m_ctx.env.homeDir = path(QStringLiteral("home"));
    makeFolder(programDir());
    makeFolder(homeDir());
    m_ctx.env.showMessage = [this](const Message& m) { m_messages.push_back(m); };
    initSaveFolderState(m_ctx);
}

TempTree::~TempTree()
{
    // Giving write permission back lets the temporary folder delete the contents of locked
    // folders.
    for (const QString& folder : m_locked)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TempTree::path(const QString& relative) const { return m_tmp.path() + QLatin1Char('/') + relative; }

// A failed ASSERT returns only from this helper; the calling test goes on.
void TempTree::makeFolder(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }

void TempTree::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::optional<QByteArray> TempTree::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

QStringList TempTree::entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool TempTree::lockFolder(const QString& folder)
{
    // Recorded first so the folder is restored even if the change or the probe fails. If the probe
    // file still opens, the lock does not bind this process: the probe is removed and false
    // returned.
    m_locked.push_back(folder);
    EXPECT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly)) return true;
    probe.remove();
    return false;
}

}  // namespace tolvin::test
