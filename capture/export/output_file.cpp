#include "output_file.h"

#include "file_digest.h"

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

QString firstFreeOutputPath(const QString& folder, const QString& baseName, const QString& extension)
{
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString name = (n == 1 ? baseName : QStringLiteral("%1_%2").arg(baseName).arg(n)) + QLatin1Char('.') + extension;
        const QString path = dir.filePath(name);
        if (!entryExists(path) && !entryExists(path + QStringLiteral(".sha256"))) return path;
    }
}

OutputFile::~OutputFile()
{
    if (m_committed) return;
    if (!m_temporary.isEmpty()) QFile::remove(m_temporary);
    if (!m_temporaryDigest.isEmpty()) QFile::remove(m_temporaryDigest);
}

bool OutputFile::create(const QString& target, QString* error)
{
    const QFileInfo info(target);
    if (target.isEmpty() || info.fileName().isEmpty()) {
        *error = QStringLiteral("沒有指定輸出檔名");
        return false;
    }
    for (const QString& taken : {target, target + QStringLiteral(".sha256")}) {
        if (entryExists(taken)) {
            *error = QStringLiteral("輸出檔已經存在：%1").arg(QDir::toNativeSeparators(taken));
            return false;
        }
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

namespace {

// A new hidden file beside `target` holding `bytes`; its path, or empty.
QString writeTemporary(const QString& target, const QByteArray& bytes)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        QFile file(info.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
                                                   .arg(info.fileName())
                                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        if (file.write(bytes) == bytes.size() && file.flush()) return file.fileName();
        file.remove();
        return {};
    }
    return {};
}

}  // namespace

bool OutputFile::commit(const QString& source, QString* error, const std::function<void(double)>& progress)
{
    auto fail = [&](const QString& why) {
        QFile::remove(m_temporary);
        if (!m_temporaryDigest.isEmpty()) QFile::remove(m_temporaryDigest);
        m_temporary.clear();
        m_temporaryDigest.clear();
        *error = why;
        return false;
    };
    QString why;
    // Both files are read whole: the larger share of the time goes to the larger.
    const double outputBytes = double(std::max<qint64>(1, QFileInfo(m_temporary).size()));
    const bool sourceKnown = !m_sourceSha256.isEmpty();
    const double sourceBytes = sourceKnown ? 0.0 : double(std::max<qint64>(0, QFileInfo(source).size()));
    const double share = outputBytes / (outputBytes + sourceBytes);
    auto part = [&](double from, double span) {
        return std::function<void(double)>([&progress, from, span](double f) {
            if (progress) progress(from + span * f);
        });
    };
    m_outputSha256 = sha256OfFile(m_temporary, &why, part(0, share));
    if (m_outputSha256.isEmpty()) return fail(QStringLiteral("無法讀回輸出檔：%1").arg(why));
    if (!sourceKnown) m_sourceSha256 = sha256OfFile(source, &why, part(share, 1 - share));
    if (m_sourceSha256.isEmpty()) return fail(QStringLiteral("無法讀取影片以計算校驗值：%1").arg(why));
    m_temporaryDigest = writeTemporary(digestPath(), digestLine(m_outputSha256, QFileInfo(m_target).fileName()));
    if (m_temporaryDigest.isEmpty()) return fail(QStringLiteral("無法寫入校驗檔：%1").arg(QDir::toNativeSeparators(digestPath())));

    // QFile::rename never replaces an existing entry.
    for (const QString& taken : {m_target, digestPath()}) {
        if (entryExists(taken)) return fail(QStringLiteral("輸出檔已經存在：%1").arg(QDir::toNativeSeparators(taken)));
    }
    if (!QFile::rename(m_temporary, m_target))
        return fail(QStringLiteral("無法完成輸出檔：%1").arg(QDir::toNativeSeparators(m_target)));
    if (!QFile::rename(m_temporaryDigest, digestPath())) {
        QFile::remove(m_target);  // just made by the rename above: nothing else is lost
        m_temporary.clear();
        return fail(QStringLiteral("無法完成校驗檔：%1").arg(QDir::toNativeSeparators(digestPath())));
    }
    m_committed = true;
    return true;
}

}  // namespace tolvin
