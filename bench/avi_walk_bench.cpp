// avi_walk_bench CLIP [--benchmark_...]: Google Benchmark figures for the
// length search of an AVI whose index cannot be trusted (a cut recording),
// on a warm page cache:
//
//   Layout       readAviLayout: the RIFF headers and stream lists
//   LayoutWalk   that plus walkAviChunks over the whole movi data, every
//                chunk header read (what the engine does to open a cut clip)
//
// Counters: chunks walked, and bytes of the file per second of walking.

#include "engine/source/avi_scan.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <cstdio>

using namespace tolvin::engine;

namespace {

QString g_clip;

void warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    while (!file.read(1 << 20).isEmpty()) {}
}

void Layout(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(readAviLayout(g_clip));
}

void LayoutWalk(benchmark::State& state)
{
    size_t chunks = 0;
    int64_t fileSize = 0;
    for (auto _ : state) {
        const AviLayout layout = readAviLayout(g_clip);
        const AviWalk walk = walkAviChunks(g_clip, layout, 0, KeyFrameRule::Every);
        chunks = 0;
        for (const auto& stream : walk.chunks) chunks += stream.size();
        fileSize = layout.fileSize;
    }
    state.counters["chunks"] = double(chunks);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

}  // namespace

BENCHMARK(Layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutWalk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: avi_walk_bench CLIP [--benchmark_...]\n");
        return 2;
    }
    g_clip = QString::fromLocal8Bit(argv[1]);
    if (!readAviLayout(g_clip).isAvi) {
        std::fprintf(stderr, "avi_walk_bench: not an AVI file: %s\n", argv[1]);
        return 1;
    }
    warm(g_clip);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
