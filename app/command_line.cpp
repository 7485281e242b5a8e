#include "command_line.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#ifndef TOLVIN_VERSION
#define TOLVIN_VERSION "0"
#endif

namespace tolvin {

namespace {

QString usage(const QString& program) {
    return QStringLiteral(
               "用法：%1 [資料夾 | 影片檔]\n"
               "行車記錄器影片播放器。\n"
               "\n"
               "  資料夾      列出資料夾中的影片（檔名為八位數字，如 00000001.AVI）\n"
               "  影片檔      列出影片所在的資料夾，並載入這個影片\n"
               "  -h, --help     顯示這個說明後結束\n"
               "  -v, --version  顯示版本後結束\n")
        .arg(program);
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine out;
    const QString program = arguments.isEmpty() ? QStringLiteral("tolvin") : QFileInfo(arguments.first()).fileName();
    bool optionsEnded = false;
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            return {CommandLine::Action::Help, {}, usage(program)};
        } else if (!optionsEnded && (a == QLatin1String("--version") || a == QLatin1String("-v"))) {
            return {CommandLine::Action::Version, {}, QStringLiteral("TOLVIN %1\n").arg(QStringLiteral(TOLVIN_VERSION))};
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return {CommandLine::Action::Error, {},
                    QStringLiteral("%1：不明的選項 %2\n%3").arg(program, a, usage(program))};
        } else {
            paths << a;
        }
    }
    if (paths.size() > 1)
        return {CommandLine::Action::Error, {}, QStringLiteral("%1：只能指定一個資料夾或影片檔\n%2").arg(program, usage(program))};
    if (!paths.isEmpty() && !paths.first().isEmpty()) out.path = QFileInfo(paths.first()).absoluteFilePath();
    return out;
}

QStringList argumentList(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QFile::decodeName(argv[i]);
    return list;
}

int printCommandLineAnswer(const CommandLine& command) {
    const QByteArray text = command.text.toLocal8Bit();
    const bool error = command.action == CommandLine::Action::Error;
    std::fputs(text.constData(), error ? stderr : stdout);
    return error ? 2 : 0;
}

}  // namespace tolvin
