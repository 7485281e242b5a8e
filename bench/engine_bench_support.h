#pragma once
// Measuring helpers of engine_bench: clocks, memory, the page cache and the
// spread of repeated samples.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <vector>

namespace tolvin::bench {

// Wall milliseconds `work` takes.
double timeMs(const std::function<void()>& work);
// CPU seconds this process (all its threads) has used.
double cpuSeconds();
// Page faults this process has taken that needed no disk read (a fresh
// page of memory, or one already in the page cache).
double minorFaults();

// Peak resident memory since the last resetPeakMemory(), in MiB (Linux).
double peakMemoryMiB();
void resetPeakMemory();

// Reads `path` once so that its pages are in the page cache.
void warmPageCache(const QString& path);
// Drops `path`'s pages from the page cache (no root needed), so that the
// next read comes from the disk.
void dropPageCache(const QString& path);

// Samples of one figure, kept in the order they were taken.
struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    bool empty() const { return values.empty(); }
    double min() const;
    double median() const;
    double max() const;
};

// Writes `key` (the median), `key_min` and `key_max`; nothing without samples.
void putSpread(QJsonObject& out, const QString& key, const Samples& samples);
// engine[i] / floor[i] for each pair of samples taken side by side.
Samples ratios(const Samples& engine, const Samples& floor);

}  // namespace tolvin::bench
