#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tolvin {

namespace {

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

OutputFile::~OutputFile()
{
    if (!m_temporary.isEmpty() && !m_committed) QFile::remove(m_temporary);
}

bool OutputFile::create(const QString& target, QString* error)
{
    const QFileInfo info(target);
    if (target.isEmpty() || info.fileName().isEmpty()) {
        *error = QStringLiteral("沒有指定輸出檔名");
        return false;
    }
    if (entryExists(target)) {
        *error = QStringLiteral("輸出檔已經存在：%1").arg(QDir::toNativeSeparators(target));
        return false;
    }
    const QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        *error = QStringLiteral("輸出資料夾不存在：%1").arg(QDir::toNativeSeparators(folder.path()));
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_target = info.absoluteFilePath();
            m_temporary = file.fileName();
            return true;
        }
        if (!entryExists(file.fileName())) {
            *error = QStringLiteral("無法寫入輸出資料夾：%1").arg(file.errorString());
            return false;
        }
    }
    *error = QStringLiteral("無法建立暫存檔");
    return false;
}

bool OutputFile::commit(QString* error)
{
    // QFile::rename never replaces an existing entry.
    if (entryExists(m_target) || !QFile::rename(m_temporary, m_target)) {
        *error = entryExists(m_target) ? QStringLiteral("輸出檔已經存在：%1").arg(QDir::toNativeSeparators(m_target))
                                       : QStringLiteral("無法完成輸出檔：%1").arg(QDir::toNativeSeparators(m_target));
        QFile::remove(m_temporary);
        m_temporary.clear();
        return false;
    }
    m_committed = true;
    return true;
}

}  // namespace tolvin
