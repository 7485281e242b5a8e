// telemetry_bench CLIP [FOLDER]
//
// What the telemetry reader costs, on a recorder clip made from CLIP (a
// 1-minute 1080p AVI, bench/make_bench_clips.sh) with a gps0 record and ten
// gsen readings after each second's pictures:
//   BM_OpenAdds/whole      the open's telemetry step on the whole clip (idx1 read again, its gaps)
//   BM_OpenAdds/plain      the same on CLIP itself, which holds none: what every clip pays
//   BM_OpenAdds/cut        the same on the clip cut before its index (the walk is the open's)
//   BM_Open/whole, /plain  the engine's whole open (MediaSource::open) for scale
//   BM_Chunk16MiB/LAYOUT   readClipTelemetry() of a clip holding one 16 MiB chunk
//                          of that layout, full of records (hostile_clips.h: the
//                          fixes share two UTC times; gps0_one_time: all share
//                          one); goal <= 1 s each. The caps per clip apply.
//   (`telemetry_bench --make-hostile FOLDER SOURCE` writes these clips, and the
//   others of hostile_clips.h, into FOLDER: a folder to list, hover and click
//   in the window.)
//   BM_List                readClipTelemetry() of every AVI in FOLDER (made by
//                          `telemetry_bench --make-folder FOLDER SOURCE COUNT`), as
//                          `tolvin --telemetry` or a listing does: warm, and with
//                          each file's pages dropped first (cold)
// Google Benchmark; times are wall-clock.

#include "engine/source/avi_scan.h"
#include "engine/source/clip_telemetry.h"
#include "engine/source/media_source.h"
#include "hostile_clips.h"
#include "telemetry_avi.h"
#include "telemetry_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace tolvin;

namespace {

QString g_whole, g_plain, g_cut, g_folder;

// The clips of one 16 MiB chunk, by layout name (made in main()).
struct HostileClip {
    const char* name;
    test::FixtureLayout layout;
    bool oneTime = false;  // gps0 only: every fix of one UTC time
    QString path;
};
HostileClip g_hostile[] = {
    {"gps0", test::FixtureLayout::Gps0, false, {}},          {"gps0_one_time", test::FixtureLayout::Gps0, true, {}},
    {"gsen", test::FixtureLayout::Gsen, false, {}},          {"JUNK", test::FixtureLayout::Lucas, false, {}},
    {"SLLT", test::FixtureLayout::Sllt, false, {}},          {"SGLT", test::FixtureLayout::Sglt, false, {}},
    {"USER_txts", test::FixtureLayout::UserText, false, {}},
};

QByteArray hostileChunkId(test::FixtureLayout layout)
{
    switch (layout) {
    case test::FixtureLayout::Gps0:
        return "gps0";
    case test::FixtureLayout::Gsen:
        return "gsen";
    case test::FixtureLayout::Lucas:
        return "JUNK";
    case test::FixtureLayout::Sllt:
        return "SLLT";
    case test::FixtureLayout::Sglt:
        return "SGLT";
    case test::FixtureLayout::UserText:
        return "02tx";
    }
    return {};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A gps0 record and ten gsen readings after every 30th picture.
std::vector<test::TelemetryInsert> recorderTelemetry(int seconds)
{
    std::vector<test::TelemetryInsert> list;
    for (int s = 1; s <= seconds; ++s) {
        list.push_back({30 * s, "gps0",
                        test::gps0Record(2502.5 + s * 0.01, 12131.25 + s * 0.01, 12, uint16_t(40 + s % 20), s % 60,
                                         uint8_t(s % 180))});
        // (the records' clock runs 10:20:01 .. 10:20:59, then 10:20:00: one fix out of order)
        QByteArray g;
        for (int i = 0; i < 10; ++i)
            for (int v : {i, -i, 16}) g += char(int8_t(v));
        list.push_back({30 * s, "gsen", g});
    }
    return list;
}

void dropPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Prepared {
    engine::AviLayout layout;
    std::optional<engine::AviWalk> walk;
    double frame = 0;
};

Prepared prepare(const QString& path)
{
    Prepared p;
    p.layout = engine::readAviLayout(path);
    if (!p.layout.indexTrusted()) p.walk = engine::walkAviChunks(path, p.layout, 0, engine::KeyFrameRule::Every);
    const auto& s = p.layout.streams.at(0);
    p.frame = s.rate ? double(s.scale) / s.rate : 0;
    return p;
}

void openAdds(benchmark::State& state, const QString* path)
{
    const Prepared p = prepare(*path);
    size_t values = 0;
    for (auto _ : state) {
        const auto t = engine::readClipTelemetry(*path, p.layout, p.walk ? &*p.walk : nullptr, 0, p.frame);
        values = t->gps.size() + t->g.size();
        benchmark::DoNotOptimize(t);
    }
    state.counters["values"] = double(values);
}
BENCHMARK_CAPTURE(openAdds, whole, &g_whole)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAdds, plain, &g_plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAdds, cut, &g_cut)->Unit(benchmark::kMillisecond);

void open(benchmark::State& state, const QString* path)
{
    for (auto _ : state) {
        QString error;
        auto source = engine::MediaSource::open(*path, true, 5000, &error);
        if (!source) state.SkipWithError(error.toLocal8Bit().constData());
        benchmark::DoNotOptimize(source);
    }
}
BENCHMARK_CAPTURE(open, whole, &g_whole)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open, plain, &g_plain)->Unit(benchmark::kMillisecond);

void chunk16MiB(benchmark::State& state, const HostileClip* clip)
{
    size_t fixes = 0, readings = 0;
    for (auto _ : state) {
        const auto t = engine::readClipTelemetry(clip->path);
        fixes = t->gps.size();
        readings = t->g.size();
        benchmark::DoNotOptimize(t);
    }
    state.counters["fixes"] = double(fixes);
    state.counters["readings"] = double(readings);
}
BENCHMARK_CAPTURE(chunk16MiB, gps0, &g_hostile[0])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, gps0_one_time, &g_hostile[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, gsen, &g_hostile[2])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, JUNK, &g_hostile[3])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, SLLT, &g_hostile[4])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, SGLT, &g_hostile[5])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(chunk16MiB, USER_txts, &g_hostile[6])->Unit(benchmark::kMillisecond)->Iterations(3);

void list(benchmark::State& state)
{
    const bool cold = state.range(0) == 1;
    const QStringList files = QDir(g_folder).entryList({"*.AVI"}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        state.SkipWithError("no FOLDER given, or no AVI files in it");
        return;
    }
    size_t values = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (const QString& f : files) dropPages(QDir(g_folder).filePath(f));
            state.ResumeTiming();
        }
        values = 0;
        for (const QString& f : files) values += engine::readClipTelemetry(QDir(g_folder).filePath(f))->gps.size();
    }
    state.counters["clips"] = double(files.size());
    state.counters["fixes"] = double(values);
}
BENCHMARK(list)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--make-folder") {
        // FOLDER SOURCE COUNT: COUNT recorder-style clips with telemetry made from SOURCE.
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const QByteArray source = readFile(QString::fromLocal8Bit(argv[3]));
        const QByteArray clip = test::buildTelemetryAvi(source, recorderTelemetry(60), test::Placement::InMovi);
        if (clip.isEmpty() || !QDir().mkpath(folder)) return 1;
        for (int i = 1; i <= atoi(argv[4]); ++i)
            if (!writeFile(QDir(folder).filePath(QStringLiteral("%1.AVI").arg(i, 8, 10, QLatin1Char('0'))), clip))
                return 1;
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--make-hostile") {
        // FOLDER SOURCE: one clip per hostile case, made from SOURCE.
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const QByteArray source = readFile(QString::fromLocal8Bit(argv[3]));
        if (source.isEmpty() || !QDir().mkpath(folder)) return 1;
        struct Case {
            std::vector<test::TelemetryInsert> inserts;
            bool text = false;
        };
        std::vector<Case> cases;
        for (const HostileClip& clip : g_hostile) {
            constexpr int kBytes = 16 << 20;
            cases.push_back(
                {{{30, hostileChunkId(clip.layout),
                   clip.oneTime ? test::sameTimeGps0(kBytes / 32) : test::filledChunk(clip.layout, kBytes)}},
                 clip.layout == test::FixtureLayout::UserText});
        }
        cases.push_back({{{30, "gps0", test::sameTimeGps0(100000)}}});
        cases.push_back(
            {{{30, "JUNK", test::lucasFix(QByteArray(400, '7'))}, {40, "JUNK", test::lucasFix("2147483648")}}});
        cases.push_back({{{20, "gps0", {}}, {30, "gps0", QByteArray(71, '\0')}}});
        cases.push_back({{{20, "02tx", {}}, {30, "02tx", QByteArray(71, '\1')}}, true});
        int n = 0;
        for (const Case& c : cases) {
            const QByteArray clip = test::buildTelemetryAvi(source, c.inserts, test::Placement::InMovi, c.text);
            const QString name = QStringLiteral("%1.AVI").arg(++n, 8, 10, QLatin1Char('0'));
            if (clip.isEmpty() || !writeFile(QDir(folder).filePath(name), clip)) return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: telemetry_bench CLIP [FOLDER] [--benchmark_...]\n"
                             "       telemetry_bench --make-folder FOLDER SOURCE COUNT\n"
                             "       telemetry_bench --make-hostile FOLDER SOURCE\n");
        return 2;
    }
    QTemporaryDir dir;
    g_plain = QString::fromLocal8Bit(argv[1]);
    if (argc > 2) g_folder = QString::fromLocal8Bit(argv[2]);
    const QByteArray source = readFile(g_plain);
    g_whole = dir.filePath("00000001.AVI");
    g_cut = dir.filePath("00000002.AVI");
    if (!writeFile(g_whole, test::buildTelemetryAvi(source, recorderTelemetry(60), test::Placement::InMovi)) ||
        !writeFile(g_cut, test::buildTelemetryAvi(source, recorderTelemetry(60), test::Placement::NoIdx1))) {
        std::fprintf(stderr, "telemetry_bench: cannot make the clips from %s\n", argv[1]);
        return 1;
    }
    for (HostileClip& clip : g_hostile) {
        constexpr int kBytes = 16 << 20;
        const QByteArray data = clip.oneTime ? test::sameTimeGps0(kBytes / 32) : test::filledChunk(clip.layout, kBytes);
        clip.path = dir.filePath(QStringLiteral("%1.AVI").arg(QString::fromLatin1(clip.name)));
        const bool text = clip.layout == test::FixtureLayout::UserText;
        if (!writeFile(clip.path, test::buildTelemetryAvi(source, {{30, hostileChunkId(clip.layout), data}},
                                                          test::Placement::InMovi, text))) {
            std::fprintf(stderr, "telemetry_bench: cannot make the clip %s\n", clip.name);
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
