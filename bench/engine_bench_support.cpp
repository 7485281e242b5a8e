/*
 * Helpers for the engine benchmark that time work, read CPU time, page faults and peak memory from
 * the kernel, warm or drop a file's cached pages, and reduce repeated samples to a median with its
 * minimum and maximum.
 */
#include "engine_bench_support.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tolvin::bench {

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, e.g. 1 s + 250000 µs gives 1.25.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

double peakMemoryMiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // VmHWM is given in kB, so "VmHWM:  204800 kB" gives 200 MiB; -1 when unreadable or
        // absent.
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    // Writing 5 to clear_refs resets the kernel's peak resident figure.
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void warmPageCache(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // Reads 1 MiB blocks until an empty read.
    while (!file.read(1 << 20).isEmpty()) {}
}

void dropPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    // Length 0 covers the whole file.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double Samples::min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }

double Samples::max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }

double Samples::median() const
{
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // An even count averages the middle pair: {1,3,5,7} gives 4.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void putSpread(QJsonObject& out, const QString& key, const Samples& samples)
{
    if (samples.empty()) return;
    out[key] = samples.median();
    out[key + "_min"] = samples.min();
    out[key + "_max"] = samples.max();
}

Samples ratios(const Samples& engine, const Samples& floor)
{
    Samples out;
    const size_t n = std::min(engine.values.size(), floor.values.size());
    // Pairs past the shorter list and zero floors are skipped, so the result can be shorter than
    // either input.
    for (size_t i = 0; i < n; ++i)
        if (floor.values[i] > 0) out.add(engine.values[i] / floor.values[i]);
    return out;
}

}  // namespace tolvin::bench
