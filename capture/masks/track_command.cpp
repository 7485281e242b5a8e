/*
 * Runs tracking from the command line. A masks path that cannot be written is checked and refused
 * before the clip is read. Stop signals set an atomic flag, and tracking polls that flag as its
 * cancel check. Progress is redrawn on one stderr line. The result is saved even when tracking was
 * cancelled, and the exit code is 1 on failure, 130 on a stop and 0 when done.
 */
#include "track_command.h"

#include "mask_store.h"
#include "mask_tracker.h"
#include "safe_file.h"

#include <QDir>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace tolvin {

namespace {

// Set only by onInterrupt and read by the cancel callback. The atomic makes the write from a
// signal handler visible to the tracking loop.
std::atomic<bool> g_interrupted{false};

// The handler does nothing but store the flag, so a signal only ends tracking at its next cancel
// check.
void onInterrupt(int) { g_interrupted.store(true); }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void printLine(std::FILE* stream, const QString& text)
{
    // Converted to the locale's 8-bit encoding and flushed at once, so the line appears even when
    // stderr or stdout is buffered.
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int runTrackCommand(const CommandLine& command)
{
    {
        // A masks file name that cannot be written is refused before the clip is read.
        const QString refusal = targetRefusal(command.masks, ExistingEntry::ReplaceFile);
        if (!refusal.isEmpty()) {
            printLine(stderr, QStringLiteral("錯誤：%1").arg(refusal));
            return 1;
        }
    }
    // Cleared so that a flag left from an earlier call in the same process does not cancel this
    // run at once.
    g_interrupted.store(false);
    for (const int signal : kStopSignals) std::signal(signal, onInterrupt);
    // -1 means no percentage has been printed yet. It also decides whether a closing newline is
    // needed.
    int shown = -1;
    WorkControl control;
    control.cancelled = [] { return g_interrupted.load(); };
    control.progress = [&](double fraction) {
        // The fraction is truncated, so 0.457 shows as 45. Repeats are skipped, so the line is
        // redrawn at most once per percent.
        const int percent = int(fraction * 100);
        if (percent == shown) return;
        shown = percent;
        // The leading carriage return rewrites the same terminal line each time.
        std::fputs(QStringLiteral("\r追蹤中 %1%").arg(percent).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };
    TrackRequest request;
    request.clip = command.path;
    request.at = command.at;
    request.boxes.assign(command.boxes.begin(), command.boxes.end());
    request.tracker = command.kcf ? TrackerKind::Kcf : TrackerKind::Csrt;
    const TrackResult result = trackMasks(request, control);
    if (shown >= 0) std::fputs("\n", stderr);
    // Default handling is restored so that a signal after tracking ends the process as usual.
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    // Nothing is written on failure. A cancelled run still reaches saveMasks with the partial
    // masks.
    if (result.status == WorkResult::Status::Failed) {
        printLine(stderr, QStringLiteral("錯誤：%1").arg(result.error));
        return 1;
    }
    QString error;
    if (!saveMasks(command.masks, result.masks, &error)) {
        printLine(stderr, QStringLiteral("錯誤：%1").arg(error));
        return 1;
    }
    // Summed over all masks, so a frame unsure in two masks counts twice.
    size_t unsure = 0;
    for (const Mask& mask : result.masks.masks) unsure += mask.unsure.size();
    const QString file = QDir::toNativeSeparators(command.masks);
    if (result.status == WorkResult::Status::Cancelled) {
        printLine(stderr,
                  QStringLiteral("已停止，已寫入到目前為止的遮蔽（%1 格）：%2").arg(result.framesTracked).arg(file));
        // 130 is the shell convention for a stop by SIGINT (128 + 2).
        return 130;
    }
    printLine(stdout, QStringLiteral("已寫入 %1（%2 個遮蔽，%3 格，%4 格待確認）")
                          .arg(file)
                          .arg(result.masks.masks.size())
                          .arg(result.framesTracked)
                          .arg(unsure));
    return 0;
}

}  // namespace tolvin
