#include "export_command.h"

#include "export_work.h"

#include <QDir>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace tolvin {

namespace {

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted.store(true); }

void printLine(std::FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int runExportCommand(const CommandLine& command)
{
    g_interrupted.store(false);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    int shown = -1;
    const QString verb = command.action == CommandLine::Action::Repair ? QStringLiteral("修復中")
                                                                        : QStringLiteral("匯出中");
    WorkControl control;
    control.cancelled = [] { return g_interrupted.load(); };
    control.progress = [&](double fraction) {
        const int percent = int(fraction * 100);
        if (percent == shown) return;
        shown = percent;
        std::fputs(QStringLiteral("\r%1 %2%").arg(verb).arg(percent).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };

    WorkResult result;
    if (command.action == CommandLine::Action::Repair) {
        result = repairClip(command.path, command.out, control);
    } else {
        ExportRequest request;
        request.clip = command.path;
        request.from = command.from;
        request.to = command.to;
        request.burnTime = command.burnTime;
        request.out = command.out;
        result = exportStretch(request, control);
    }
    if (shown >= 0) std::fputs("\n", stderr);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    switch (result.status) {
    case WorkResult::Status::Done:
        printLine(stdout, QStringLiteral("已寫入 %1").arg(QDir::toNativeSeparators(command.out)));
        return 0;
    case WorkResult::Status::Cancelled:
        printLine(stderr, QStringLiteral("已取消，沒有寫入任何檔案"));
        return 130;
    case WorkResult::Status::Failed:
        break;
    }
    printLine(stderr, QStringLiteral("錯誤：%1").arg(result.error));
    return 1;
}

}  // namespace tolvin
