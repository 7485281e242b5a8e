// map_bench: drawing the drive's map at 1920x1080, as the map window and
// `tolvin --map` draw it. Prints one JSON line:
//
//   draw_3600_ms    a one-hour track (3,600 fixes at 1 Hz) fitted whole:
//                   background grid, track simplified for the level, G-force
//                   marks, legend, scale bar; the median of 30 draws (wall
//                   time; draw_3600_cpu_ms the thread's CPU time, which the
//                   machine's load does not stretch; draw_3600_deep_ms zoomed
//                   in on its middle, level 17; drawn_3600 the fixes drawn)
//   draw_86400_ms   the same for a 24-hour card (86,400 fixes in 12 drives)
//   marker_ms       one frame of the marker following the video: the drawn
//                   map (kept) copied, the marker and the overlay painted
//                   (marker_cpu_ms its CPU time)
//   build_86400_ms  making the 24-hour track (drives, checks, simplification
//                   for every level), done once per card off the GUI thread
//   load_start/end  the machine's load average (1 min) before and after
//
// Goals: draw_3600_ms <= 20, draw_86400_ms <= 50, marker_ms <= 2. Runs on
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "map_painter.h"
#include "map_track.h"
#include "map_view.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include <time.h>

namespace {

using namespace tolvin;

// A wandering drive: `seconds` fixes at 1 Hz, split into `drives` drives an
// hour apart, speeds between 0 and 120 km/h.
std::vector<map::TrackClip> drive(int seconds, int drives)
{
    std::mt19937 random(11);
    std::normal_distribution<double> turn(0, 0.08);
    std::uniform_real_distribution<double> speedChange(-3, 3);
    std::vector<map::TrackClip> clips;
    double lat = 25.0, lon = 121.5, heading = 0.3, kmh = 50;
    const int perDrive = seconds / drives;
    const int clipSeconds = 60;
    double clock = 0;
    for (int s = 0; s < seconds; ++s) {
        if (s % clipSeconds == 0) {
            if (s > 0 && s % perDrive == 0) clock += 3600;
            map::TrackClip clip;
            clip.path = QStringLiteral("%1.AVI").arg(s / clipSeconds, 8, 10, QLatin1Char('0'));
            clip.start = clock;
            clips.push_back(clip);
        }
        heading += turn(random);
        kmh = std::clamp(kmh + speedChange(random), 0.0, 120.0);
        const double metres = kmh / 3.6;
        lat += std::cos(heading) * metres / 111320.0;
        lon += std::sin(heading) * metres / 100900.0;
        telemetry::GpsFix fix;
        fix.clipTime = s % clipSeconds;
        fix.latitude = lat;
        fix.longitude = lon;
        fix.speedKmh = kmh;
        fix.heading = std::fmod(heading * 180 / M_PI + 360 * 100, 360);
        clips.back().fixes.push_back(fix);
        clock += 1;
    }
    return clips;
}

struct Times {
    double wall = 0;  // median, ms
    double cpu = 0;  // median of the thread's CPU time, ms (what the machine's load does not stretch)
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Times median(int runs, const std::function<void()>& work)
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

struct Drawn {
    Times fitted, deep;
    size_t drawnFixes = 0;  // of the fitted view's level
};

Drawn drawTimes(const map::Track& track, QImage& image)
{
    map::MapScene scene;
    scene.track = &track;
    for (size_t i = 0; i < track.points.size(); i += 900) scene.marks.push_back(track.points[i].world);
    const QSize size = image.size();
    const map::MapView fitted = map::fitView(track.bounds, size);
    const map::MapView deep =
        map::viewAt({track.points[track.points.size() / 2].lat, track.points[track.points.size() / 2].lon}, 17, size);
    auto draw = [&](const map::MapView& view) {
        QPainter painter(&image);
        map::paintMapBase(painter, view, scene, nullptr);
        map::paintMapOverlay(painter, view, true);
    };
    return {median(30, [&] { draw(fitted); }), median(30, [&] { draw(deep); }), track.levelFor(fitted.zoom).size()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double loadStart = loadAverage();
    QImage image(1920, 1080, QImage::Format_RGB32);

    const map::Track hour = map::buildTrack(drive(3600, 1));
    map::Track day;
    QElapsedTimer build;
    build.start();
    day = map::buildTrack(drive(86400, 12));
    const double buildMs = double(build.nsecsElapsed()) / 1e6;

    const Drawn hourTimes = drawTimes(hour, image);
    const Drawn dayTimes = drawTimes(day, image);

    // The marker's frame: the kept map copied, the marker and overlay on top.
    const map::MapView view = map::fitView(hour.bounds, image.size());
    QImage base(image.size(), QImage::Format_RGB32);
    {
        QPainter painter(&base);
        map::MapScene scene;
        scene.track = &hour;
        map::paintMapBase(painter, view, scene, nullptr);
    }
    size_t step = 0;
    const Times marker = median(200, [&] {
        const map::TrackPoint& p = hour.points[(step += 17) % hour.points.size()];
        const auto at = map::positionAt(hour, p.clip, p.clipTime + 0.5);
        QPainter painter(&image);
        painter.drawImage(0, 0, base);
        if (at) map::paintMarker(painter, view, {at->world, at->heading});
        map::paintMapOverlay(painter, view, true);
    });

    std::printf("{\"draw_3600_ms\": %.2f, \"draw_3600_cpu_ms\": %.2f, \"draw_3600_deep_ms\": %.2f, "
                "\"draw_86400_ms\": %.2f, \"draw_86400_cpu_ms\": %.2f, \"draw_86400_deep_ms\": %.2f, "
                "\"marker_ms\": %.3f, \"marker_cpu_ms\": %.3f, \"build_86400_ms\": %.1f, \"drawn_3600\": %zu, "
                "\"drawn_86400\": %zu, \"load_start\": %.2f, \"load_end\": %.2f}\n",
                hourTimes.fitted.wall, hourTimes.fitted.cpu, hourTimes.deep.wall, dayTimes.fitted.wall,
                dayTimes.fitted.cpu, dayTimes.deep.wall, marker.wall, marker.cpu, buildMs, hourTimes.drawnFixes,
                dayTimes.drawnFixes, loadStart, loadAverage());
    return 0;
}
