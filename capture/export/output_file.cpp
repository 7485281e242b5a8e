/*
 * Picks free output names and carries an OutputFile from creation to a committed pair of target
 * and digest file. create() refuses an empty name, a taken entry (a dangling symlink included) or
 * a missing folder, then opens the SafeFile temporary. commit() finishes it and takes the output's
 * and the source's SHA-256 on one progress scale. It then writes the digest file, checks again
 * that both names are free, and renames the target and then the digest. Any failure discards both
 * temporaries through fail.
 */
#include "output_file.h"

#include "file_digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvin {

namespace {

// isSymLink catches a link whose target is missing, which exists() reports as absent, so such a
// name still counts as taken.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

QString firstFreeOutputPath(const QString& folder, const QString& baseName, const QString& extension)
{
    const QDir dir(folder);
    // The loop ends only at a free name. With base "clip", if clip.avi and clip_2.avi.sha256
    // exist, it returns clip_3.avi.
    for (int n = 1;; ++n) {
        const QString name =
            (n == 1 ? baseName : QStringLiteral("%1_%2").arg(baseName).arg(n)) + QLatin1Char('.') + extension;
        const QString path = dir.filePath(name);
        if (!entryExists(path) && !entryExists(path + QStringLiteral(".sha256"))) return path;
    }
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
    if (!m_file.open(target, ExistingEntry::Keep, error)) return false;  // says which file and why
    m_target = info.absoluteFilePath();
    return true;
}

bool OutputFile::commit(const QString& source, QString* error, const std::function<void(double)>& progress)
{
    SafeFile digest;
    auto fail = [&](const QString& why) {
        m_file.discard();
        digest.discard();
        *error = why;
        return false;
    };
    QString why;
    if (!m_file.finish(&why)) return fail(QStringLiteral("無法寫入輸出檔：%1").arg(why));
    // Both files are read whole: the larger share of the time goes to the larger.
    const double outputBytes = double(std::max<qint64>(1, QFileInfo(m_file.temporaryPath()).size()));
    const bool sourceKnown = !m_sourceSha256.isEmpty();
    const double sourceBytes =
        sourceKnown || source.isEmpty() ? 0.0 : double(std::max<qint64>(0, QFileInfo(source).size()));
    const double share = outputBytes / (outputBytes + sourceBytes);
    auto part = [&](double from, double span) {
        return std::function<void(double)>([&progress, from, span](double f) {
            if (progress) progress(from + span * f);
        });
    };
    m_outputSha256 = sha256OfFile(m_file.temporaryPath(), &why, part(0, share));
    if (m_outputSha256.isEmpty()) return fail(QStringLiteral("無法讀回輸出檔：%1").arg(why));
    if (!sourceKnown && !source.isEmpty()) m_sourceSha256 = sha256OfFile(source, &why, part(share, 1 - share));
    // A digest set beforehand through setSourceSha256 is kept. Otherwise an empty result for a
    // named source means its read failed.
    if (m_sourceSha256.isEmpty() && !source.isEmpty())
        return fail(QStringLiteral("無法讀取影片以計算校驗值：%1").arg(why));
    if (!digest.open(digestPath(), ExistingEntry::Keep, &why) ||
        !digest.write(digestLine(m_outputSha256, QFileInfo(m_target).fileName()), &why) || !digest.finish(&why))
        return fail(QStringLiteral("無法寫入校驗檔 %1：%2").arg(QDir::toNativeSeparators(digestPath()), why));

    // Neither rename replaces an entry that appeared meanwhile.
    for (const QString& taken : {m_target, digestPath()}) {
        if (entryExists(taken)) return fail(QStringLiteral("輸出檔已經存在：%1").arg(QDir::toNativeSeparators(taken)));
    }
    if (!m_file.commit(&why)) return fail(QStringLiteral("無法完成輸出檔：%1").arg(why));
    if (!digest.commit(&why)) {
        QFile::remove(m_target);  // just made by the rename above: nothing else is lost
        return fail(QStringLiteral("無法完成校驗檔：%1").arg(why));
    }
    return true;
}

}  // namespace tolvin
