/*
 * Runs the command-line telemetry export. It checks that the clip opens and creates the output (an
 * existing one is refused) before reading telemetry. It then cuts the telemetry to from–to, writes
 * GPX of the GPS points or CSV of all of it, commits, and prints the path and both digests on
 * stdout. Any failure prints one error line on stderr and returns 1.
 */
#include "telemetry_command.h"

#include "engine_public.h"
#include "file_digest.h"
#include "input_file.h"
#include "output_file.h"
#include "telemetry_writers.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace tolvin {

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    // Converts to the local 8-bit encoding and flushes at once, so stdout and stderr lines appear
    // in order.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int fail(const QString& why)
{
    printLine(stderr, QStringLiteral("錯誤：%1").arg(why));
    return 1;
}

}  // namespace

int runTelemetryCommand(const CommandLine& command)
{
    const QFileInfo clip(command.path);
    {
        // The enclosing block closes the clip again right after this open test.
        const InputFile input(command.path);  // a FIFO or a device is refused, never waited on
        if (!input.isOpen())
            return fail(
                QStringLiteral("無法讀取影片檔 %1：%2").arg(QDir::toNativeSeparators(command.path), input.errorText()));
    }
    // An existing output is refused before the clip is read.
    OutputFile output;
    QString error;
    if (!output.create(command.out, &error)) return fail(error);
    const engine::TelemetryPtr all = engine::readClipTelemetry(command.path);
    if (all->empty()) return fail(QStringLiteral("影片中沒有 GPS 或 G-sensor 資料"));
    const telemetry::Telemetry part = all->between(command.from, command.to);
    // GPX needs GPS points; CSV takes any telemetry in the stretch.
    if (command.gpx ? part.gps.empty() : part.empty())
        return fail(command.gpx ? QStringLiteral("這一段影片沒有 GPS 資料")
                                : QStringLiteral("這一段影片沒有 GPS 或 G-sensor 資料"));
    const QByteArray bytes =
        command.gpx ? telemetry::gpxDocument(part, clip.completeBaseName()) : telemetry::csvDocument(part);

    if (!output.file().write(bytes, &error)) return fail(QStringLiteral("無法寫入輸出檔：%1").arg(error));
    if (!output.commit(command.path, &error)) return fail(error);
    printLine(stdout, QStringLiteral("已寫入 %1").arg(QDir::toNativeSeparators(command.out)));
    // The digests as sha256sum prints them, as an export's (the output's
    // also stands in its .sha256 file).
    printLine(
        stdout,
        QStringLiteral("SHA-256（影片檔與輸出檔；校驗檔 %1）：").arg(QDir::toNativeSeparators(output.digestPath())));
    // Each line pairs a digest with its path, as sha256sum prints it.
    std::fputs(digestLine(output.sourceSha256(), command.path).constData(), stdout);
    std::fputs(digestLine(output.outputSha256(), command.out).constData(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace tolvin
