// libFuzzer target: the settings-file reader.
//
// The input is the settings file's bytes. The first byte picks where the file
// lies (program or configuration folder) and how its name is spelt; the rest
// is its content. lastSettingsLine() is checked on the text, and
// loadSaveRoot() reads the file from a temporary program folder. The run
// aborts when the reader breaks its contract: a line holding a line end, a
// last line that is not the text after the last line end, a save root that is
// empty, a file rewritten that should have been left as it was, or a save
// root that is not read back as written.
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tolvin;

namespace {

QTemporaryDir* g_dir = nullptr;

[[noreturn]] void broken(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "settings_fuzzer: contract broken: %s [%s]\n", what, qPrintable(detail));
    std::abort();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
}

// The text after the last line end, by a plain reading of the rule: a line
// ends at CR, CR LF or LF; a line end at the very end opens no new line.
QString expectedLastLine(const QString& text)
{
    QStringList lines;
    QString line;
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            open = false;
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines << line;
    return lines.isEmpty() ? QString() : lines.last();
}

Environment environment(const QString& root)
{
    Environment env;
    env.programDir = root + QStringLiteral("/program");
    env.configDir = root + QStringLiteral("/config");
    env.homeDir = root + QStringLiteral("/home");
    env.workingDir = root;
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tolvin_settings_fuzz_XXXXXX"));
    if (!g_dir->isValid()) {
        std::fprintf(stderr, "settings_fuzzer: no temporary folder\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QString text = QString::fromLocal8Bit(bytes);
    const QString line = lastSettingsLine(text);
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) broken("line end in the line", line);
    if (line != expectedLastLine(text)) broken("not the last line", line);

    // Fresh folders for each input.
    const QString root = g_dir->filePath(QStringLiteral("run"));
    QDir(root).removeRecursively();
    for (const char* sub : {"program", "config", "home"}) QDir(root).mkpath(QString::fromLatin1(sub));

    MainContext ctx;
    ctx.env = environment(root);
    ctx.state.shared.default_drive = defaultDrive(ctx.env);
    static const char* const kNames[] = {"TOLVIN.INI", "tolvin.ini", "Tolvin.Ini", "TOLVIN.INI"};
    const QString folder = (choice & 4) ? ctx.env.configDir : ctx.env.programDir;
    const QString file = folder + QLatin1Char('/') + QString::fromLatin1(kNames[choice & 3]);
    writeFile(file, bytes);

    loadSaveRoot(ctx);
    const SharedState& s = ctx.state.shared;
    if (s.ini_line != line) broken("ini_line is not the last line", s.ini_line);
    if (s.save_root.isEmpty()) broken("empty save root");
    if (readFile(file) != bytes) broken("settings file changed by reading it");

    // What is written is read back as the same save root.
    const QString saved = s.save_root;
    if (!writeSettingsFile(ctx)) broken("settings file not written");
    MainContext again;
    again.env = ctx.env;
    again.state.shared.default_drive = s.default_drive;
    loadSaveRoot(again);
    // Text that the 8-bit encoding cannot hold comes back changed: only
    // compare what survives the encoding.
    if (QString::fromLocal8Bit(saved.toLocal8Bit()) == saved && again.state.shared.ini_line != saved)
        broken("save root lost by a write and a read", again.state.shared.ini_line);
    return 0;
}
