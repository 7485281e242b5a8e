#include "settings_file.h"

#include "input_file.h"
#include "paths.h"
#include "safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tolvin {

QString defaultDrive(const Environment& env)
{
#ifdef Q_OS_WIN
    Q_UNUSED(env);
    return QStringLiteral("C:");
#else
    return nativePath(removeTrailingSeparator(env.homeDir));
#endif
}

QString lastSettingsLine(QStringView text)
{
    QStringView last;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            last = text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) last = text.mid(start);
    return last.toString();
}

bool isStorableSaveRoot(const QString& saveRoot)
{
    if (saveRoot.contains(QLatin1Char('\r')) || saveRoot.contains(QLatin1Char('\n'))) return false;
#ifdef Q_OS_WIN
    static const QRegularExpression driveOnly(QStringLiteral("^[A-Za-z]:$"));
    if (driveOnly.match(saveRoot).hasMatch()) return true;
#endif
    return QDir::isAbsolutePath(QDir::fromNativeSeparators(saveRoot));
}

bool keepsSettingsBesideProgram(const QString& programDir)
{
    if (programDir.isEmpty()) return false;
    const QString canonical = QFileInfo(programDir).canonicalFilePath();
    const QString folder = QDir::cleanPath(canonical.isEmpty() ? programDir : canonical);
    if (folder == QLatin1String("/bin") || folder == QLatin1String("/sbin")) return false;
    for (const char* tail :
         {"/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"})
        if (folder.endsWith(QLatin1String(tail))) return false;
    return true;
}

QByteArray settingsFileBytes(const QString& saveRoot) { return saveRoot.toLocal8Bit() + "\r\n"; }

QString findSettingsFile(const QString& folder)
{
    if (folder.isEmpty()) return {};
    const QDir dir(folder);
    // Sorted by code unit so that the pick does not depend on the listing order
    // or the locale when several spellings exist.
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    const QString wanted = QString::fromLatin1(kSettingsFileName);
    for (const QString& name : names) {
        if (name.toUpper() == wanted) return dir.filePath(name);
    }
    return {};
}

void loadSaveRoot(MainContext& ctx)
{
    SharedState& s = ctx.state.shared;
    // The file written last holds the choice: a save made while the program's
    // folder could not be written went to the configuration folder, and the
    // program's older file must not win over it.
    QString path = findSettingsFile(ctx.env.programDir);
    const QString config = findSettingsFile(ctx.env.configDir);
    if (path.isEmpty() || (!config.isEmpty() && QFileInfo(config).lastModified() > QFileInfo(path).lastModified()))
        path = config;

    if (path.isEmpty()) {
        s.ini_line.clear();
        s.save_root = s.default_drive;
        writeSettingsFile(ctx);
    } else {
        // An unreadable file counts as empty and is not rewritten, so its
        // content survives for the user to repair. Only a regular file is
        // read: a FIFO of that name is never waited on.
        const InputFile input(path);
        QFile file;
        s.ini_line = input.isOpen() && file.open(input.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                         ? lastSettingsLine(QString::fromLocal8Bit(file.readAll()))
                         : QString();
        s.save_root = s.ini_line.isEmpty() ? s.default_drive : s.ini_line;
    }
    s.save_root = removeTrailingSeparator(s.save_root);
}

namespace {

bool writeInto(const QString& folder, const QByteArray& bytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    QString path = findSettingsFile(folder);
    if (path.isEmpty()) path = QDir(folder).filePath(QString::fromLatin1(kSettingsFileName));
    // A new file renamed into place: a failed write leaves the old content,
    // and a link, FIFO or device of that name is refused, never written through.
    return writeFileSafely(path, bytes, ExistingEntry::ReplaceFile, nullptr);
}

}  // namespace

bool writeSettingsFile(MainContext& ctx)
{
    const QByteArray bytes = settingsFileBytes(ctx.state.shared.save_root);
    return writeInto(ctx.env.programDir, bytes) || writeInto(ctx.env.configDir, bytes);
}

}  // namespace tolvin
