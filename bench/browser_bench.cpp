// browser_bench [--benchmark_...]: Google Benchmark figures for the folder scan
// and the start-up, on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
//
//   PlainListing       QDir's listing of a folder of 500 empty clip files
//                      (00000001.AVI to 00000500.AVI), as the folder dialog reads it
//   ClipScan           that listing plus ScanClips of it into a shown main
//                      window's playlist (rows, file looks, window events once per
//                      clip); counts the playlist's paints per scan
//   StartUpInProcess   a main window built in temporary surroundings, shown, and
//                      its first paint done, inside this already running process
//   StartUpProcess     a fresh process of this program (`--first-paint`) from its
//                      start to its main window's first paint: library loading,
//                      the application object and the window; manual time
// Each start-up figure also runs with an empty QWidget instead of the main
// window (argument empty:1), the floor Qt itself sets.
//
// `browser_bench --first-paint 0|1` builds and shows the main window (0) or the
// empty one (1), prints "painted" once it has been painted (or "no paint" after
// 10 s) and exits.

#include "clip_scan.h"
#include "environment.h"
#include "main_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace tolvin;

namespace {

constexpr int kPaintWaitMs = 10000;
constexpr QSize kEmptySize(1080, 520);  // the main window's start-up size at 96 dpi

// Surroundings inside a temporary folder; message boxes and the exit button
// are counted, never shown.
class Surroundings {
public:
    Surroundings()
    {
        for (const char* sub : {"program", "config", "home", "work"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    }
    Environment environment()
    {
        Environment env;
        env.programDir = m_dir.filePath(QStringLiteral("program"));
        env.configDir = m_dir.filePath(QStringLiteral("config"));
        env.homeDir = m_dir.filePath(QStringLiteral("home"));
        env.workingDir = m_dir.filePath(QStringLiteral("work"));
        env.showMessage = [this](const Message&) { ++messages; };
        env.quit = [] {};
        return env;
    }
    int messages = 0;

private:
    QTemporaryDir m_dir;
};

// Quits `loop` once `widget` has received its first paint event; the loop
// returns after that event (and the rest of the paint it belongs to) is done.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, QEventLoop* loop) : m_loop(loop) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            m_loop->quit();
        }
        return false;
    }

private:
    QEventLoop* m_loop;
};

// Counts the paint events `widget` receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// What a start-up figure builds: the main window, or as the floor (what Qt
// alone takes to show and paint a window) an empty QWidget of about the main
// window's start-up size.
enum class Window { Main = 0, Empty = 1 };

// Builds and shows the window; returns it once its first paint is done, null
// when no paint came within kPaintWaitMs.
std::unique_ptr<QWidget> showWindow(Window kind, Surroundings& surroundings)
{
    std::unique_ptr<QWidget> window;
    if (kind == Window::Main) {
        window = std::make_unique<MainWindow>(surroundings.environment());
    } else {
        window = std::make_unique<QWidget>();
        window->resize(kEmptySize);
    }
    QEventLoop loop;
    FirstPaint watch(window.get(), &loop);
    window->show();
    if (!watch.painted) {
        QTimer::singleShot(kPaintWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    window->removeEventFilter(&watch);
    if (!watch.painted) window.reset();
    return window;
}

// A folder of 500 empty clip files, made once.
const QString& clipFolder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        for (int i = 1; i <= 500; ++i) {
            QFile file(dir.filePath(QStringLiteral("%1.AVI").arg(i, 8, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
        }
        return QDir::toNativeSeparators(dir.path());
    }();
    return path;
}

QStringList listFolder(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void PlainListing(benchmark::State& state)
{
    const QString& folder = clipFolder();
    for (auto _ : state) {
        QStringList files = listFolder(folder);
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = double(listFolder(folder).size());
}
BENCHMARK(PlainListing)->Unit(benchmark::kMillisecond);

void ClipScan(benchmark::State& state)
{
    const QString& folder = clipFolder();
    Surroundings surroundings;
    std::unique_ptr<QWidget> window = showWindow(Window::Main, surroundings);
    if (!window) {
        state.SkipWithError("the main window was not painted");
        return;
    }
    MainContext& ctx = static_cast<MainWindow*>(window.get())->context();
    PaintCounter listPaints(ctx.view.List3->viewport());
    for (auto _ : state) ScanClips(ctx, folder, listFolder(folder));
    state.counters["rows"] = double(ctx.view.List3->topLevelItemCount());
    state.counters["list_paints"] = benchmark::Counter(double(listPaints.count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ClipScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Argument: Window::Main or Window::Empty.
void StartUpInProcess(benchmark::State& state)
{
    const auto kind = Window(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Surroundings surroundings;
        state.ResumeTiming();
        std::unique_ptr<QWidget> window = showWindow(kind, surroundings);
        state.PauseTiming();
        if (!window) {
            state.SkipWithError("the window was not painted");
            break;
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(StartUpInProcess)->ArgName("empty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Argument: Window::Main or Window::Empty.
void StartUpProcess(benchmark::State& state)
{
    const QString kind = QString::number(state.range(0));
    for (auto _ : state) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-paint"), kind});
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(kPaintWaitMs + 5000)) out += child.readAllStandardOutput();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        const bool painted = out.startsWith("painted");
        if (!child.waitForFinished(10000)) child.kill();
        if (!painted) {
            state.SkipWithError("the child process did not report a painted window");
            break;
        }
    }
}
BENCHMARK(StartUpProcess)
    ->ArgName("empty")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// `--first-paint 0|1`: shows the main window (0) or the empty one (1).
int firstPaint(int argc, char** argv, Window kind)
{
    QApplication app(argc, argv);
    Surroundings surroundings;
    const bool painted = showWindow(kind, surroundings) != nullptr;
    std::printf(painted ? "painted\n" : "no paint\n");
    std::fflush(stdout);
    return painted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--first-paint") == 0)
        return firstPaint(argc, argv, Window(std::atoi(argv[2])));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
