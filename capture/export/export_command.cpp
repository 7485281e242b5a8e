#include "export_command.h"

#include "export_work.h"
#include "file_digest.h"
#include "output_file.h"

#include <QDir>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace tolvin {

namespace {

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted.store(true); }

// Closing the terminal (SIGHUP), Ctrl+C, Ctrl+\ and a plain kill all stop the
// work the same way: cancelled, the temporary file removed, exit 130.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void printLine(std::FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int runExportCommand(const CommandLine& command)
{
    {
        // An existing output (or a folder that cannot take it) is refused
        // before the clip is read; the work checks again when it writes.
        OutputFile probe;
        QString error;
        if (!probe.create(command.out, &error)) {
            printLine(stderr, QStringLiteral("錯誤：%1").arg(error));
            return 1;
        }
    }
    g_interrupted.store(false);
    for (const int signal : kStopSignals) std::signal(signal, onInterrupt);
    int shown = -1;
    const QString verb =
        command.action == CommandLine::Action::Repair ? QStringLiteral("修復中") : QStringLiteral("匯出中");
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
        request.masks = command.masks;
        request.maskLook.kind = command.blur ? MaskLook::Kind::Blur : MaskLook::Kind::Pixelate;
        if (command.maskStrength > 0) request.maskLook.strength = command.maskStrength;
        request.noSound = command.noSound;
        result = exportStretch(request, control);
    }
    if (shown >= 0) std::fputs("\n", stderr);
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    switch (result.status) {
    case WorkResult::Status::Done:
        printLine(stdout, QStringLiteral("已寫入 %1").arg(QDir::toNativeSeparators(command.out)));
        if (!result.note.isEmpty()) printLine(stdout, QStringLiteral("注意：%1").arg(result.note));
        // The digests as sha256sum prints them, so that the lines can be
        // checked again later (the output's also stand in its .sha256 file).
        printLine(
            stdout,
            QStringLiteral("SHA-256（影片檔與輸出檔；校驗檔 %1）：").arg(QDir::toNativeSeparators(result.digestFile)));
        std::fputs(digestLine(result.sourceSha256, command.path).constData(), stdout);
        std::fputs(digestLine(result.outputSha256, command.out).constData(), stdout);
        std::fflush(stdout);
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
