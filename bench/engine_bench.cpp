// engine_bench CLIP...
//
// For each clip, prints one line of JSON comparing the video engine with the
// shortest plain FFmpeg code doing the same work (the "floor"):
//   open_ms       setFileName (open, length, first frame)   vs open + first decoded frame
//   seek_ms       SetPosition to a frame between key frames  vs seek + decode to that frame
//   snapshot_ms   SaveFrame of the shown frame               vs BMP write of a decoded frame
//   play_cpu_s_per_s  CPU seconds per second of 1x playback (at most 10 s)
//                     vs decode + scale to the display size of the same frames,
//                     as fast as possible (play_ratio) and paced at 1x
//                     (play_paced_ratio)
// plus the length found, frames decoded while playing, the time the length
// search alone takes (length_ms), peak memory while playing, and each ratio.
// Times are medians of several runs on a warm page cache. Each clip runs in a
// child process of its own, so peak memory is that clip's; a clip that cannot
// be opened gets an "error" instead of figures.

#include "ffmpeg_movie_player.h"

#include "engine/avi_scan.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace tolvin;

namespace {

constexpr int kRuns = 5;
constexpr QSize kDisplay(960, 540);
constexpr double kPlaySeconds = 10.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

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
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory since the last resetPeakMemory(), in MiB (Linux).
double peakMemoryMiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void warmPageCache(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    while (!file.read(1 << 20).isEmpty()) {}
}

QSize fitted(QSize picture, QSize area)
{
    const double scale = std::min(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    return QSize(int(std::lround(picture.width() * scale)), int(std::lround(picture.height() * scale)));
}

// ---- the floor: plain FFmpeg -------------------------------------------------

struct Plain {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int video = -1;

    bool open(const QString& path)
    {
        if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (video < 0) return false;
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[video]->codecpar);
        return avcodec_open2(decoder, codec, nullptr) >= 0;
    }
    // Decodes the next frame into `frame`.
    bool next()
    {
        for (;;) {
            const int ret = avcodec_receive_frame(decoder, frame);
            if (ret == 0) return true;
            if (ret != AVERROR(EAGAIN)) return false;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == video) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
        }
    }
    ~Plain()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

double floorOpenMs(const QString& path)
{
    return timeMs([&] {
        Plain plain;
        if (plain.open(path)) plain.next();
    });
}

// Seek + decode until the frame at `seconds` (the first frame not before it).
double floorSeekMs(Plain& plain, double seconds)
{
    const AVStream* stream = plain.format->streams[plain.video];
    const int64_t target = int64_t(std::floor(seconds / av_q2d(stream->time_base) + 1e-6));
    return timeMs([&] {
        av_seek_frame(plain.format, plain.video, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(plain.decoder);
        while (plain.next() && plain.frame->best_effort_timestamp != AV_NOPTS_VALUE
               && plain.frame->best_effort_timestamp < target) {}
    });
}

double floorSnapshotMs(const AVFrame* frame, const QString& path)
{
    return timeMs([&] {
        const int w = frame->width, h = frame->height, stride = (w * 3 + 3) & ~3;
        SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
        std::vector<uint8_t> pixels(size_t(stride) * h);
        uint8_t* dst[4] = {pixels.data() + size_t(stride) * (h - 1)};
        const int dstStride[4] = {-stride};
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        sws_freeContext(sws);
        uint8_t header[54] = {'B', 'M'};
        auto put = [&](int at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) header[at + i] = uint8_t(v >> (8 * i));
        };
        put(2, 54 + pixels.size(), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, w, 4);
        put(22, h, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, pixels.size(), 4);
        FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!out) return;
        std::fwrite(header, 1, sizeof header, out);
        std::fwrite(pixels.data(), 1, pixels.size(), out);
        std::fclose(out);
    });
}

// CPU seconds per clip second to decode `seconds` of the clip from its start
// and scale each frame to the display size; `paced`: no faster than 1x, as a
// player works (caches go cold between frames), else as fast as it can.
double floorPlayCpu(const QString& path, double seconds, bool paced)
{
    Plain plain;
    if (!plain.open(path)) return 0;
    const double start = cpuSeconds();
    SwsContext* sws = nullptr;
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    const double tb = av_q2d(plain.format->streams[plain.video]->time_base);
    double last = 0;
    QElapsedTimer wall;
    wall.start();
    while (plain.next()) {
        if (paced) {
            const qint64 due = qint64(last * 1000);
            if (wall.elapsed() < due) QThread::msleep(unsigned(due - wall.elapsed()));
        }
        const AVFrame* f = plain.frame;
        const QSize size = fitted(QSize(f->width, f->height), kDisplay);
        if (!sws) {
            sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                                 AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            av_image_alloc(dst, dstStride, size.width(), size.height(), AV_PIX_FMT_BGRA, 64);
        }
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        if (f->best_effort_timestamp != AV_NOPTS_VALUE) last = f->best_effort_timestamp * tb;
        if (last >= seconds) break;
    }
    const double cpu = cpuSeconds() - start;
    av_freep(&dst[0]);
    sws_freeContext(sws);
    return cpu / std::max(seconds, 1e-3);
}

// ---- the engine -----------------------------------------------------------------

// Peak memory is that of playing: playback is measured first, in a process
// that has done nothing else yet.
QJsonObject measure(const QString& path)
{
    QJsonObject out;
    out["clip"] = path;
    warmPageCache(path);
    QTemporaryDir dir;
    out["rss_start_mib"] = peakMemoryMiB();

    FfmpegMoviePlayer player;
    player.resize(kDisplay);
    player.SetDisplaySize(qint16(kDisplay.width()), qint16(kDisplay.height()));
    player.show();
    player.setFileName(path);
    const double duration = player.Duration();
    out["rss_open_mib"] = peakMemoryMiB();
    if (duration <= 0) {
        out["error"] = player.lastError().isEmpty() ? QStringLiteral("no length") : player.lastError();
        return out;
    }
    out["duration_s"] = duration;
    out["display"] = QStringLiteral("%1x%2").arg(kDisplay.width()).arg(kDisplay.height());

    // 1x playback from the start on the real clock.
    const double playSeconds = std::min(duration, kPlaySeconds);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    int frames = 0;
    {
        QEventLoop loop;
        auto c1 = QObject::connect(&player, &MoviePlayer::PositionChanged, [&](double p, const QString&) {
            ++frames;
            if (p >= playSeconds) loop.quit();
        });
        auto c2 = QObject::connect(&player, &MoviePlayer::PlaybackEnded, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(playSeconds * 1000) + 5000, &loop, &QEventLoop::quit);
        out["rss_before_play_mib"] = peakMemoryMiB();
        resetPeakMemory();
        const double cpuStart = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        player.Play();
        loop.exec();
        const double playWall = wall.nsecsElapsed() / 1e9;
        const double playCpu = cpuSeconds() - cpuStart;
        out["peak_rss_mib"] = peakMemoryMiB();
        player.Pause();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        out["frames"] = frames + 1;  // the first frame, shown before playing, and every reported one
        out["play_cpu_s_per_s"] = playCpu / playWall;
    }
    std::vector<double> playFloor;
    for (int i = 0; i < 3; ++i) playFloor.push_back(floorPlayCpu(path, playSeconds, false));
    out["play_floor_cpu_s_per_s"] = median(playFloor);
    out["play_paced_floor_cpu_s_per_s"] = floorPlayCpu(path, playSeconds, true);

    // Open: length and first frame.
    std::vector<double> open, openFloor, length;
    for (int i = 0; i < kRuns; ++i) {
        FfmpegMoviePlayer other;
        open.push_back(timeMs([&] { other.setFileName(path); }));
        openFloor.push_back(floorOpenMs(path));
        length.push_back(timeMs([&] {
            const engine::AviLayout layout = engine::readAviLayout(path);
            if (layout.isAvi && !layout.indexTrusted()) engine::walkAviChunks(path, layout, 0, engine::KeyFrameRule::Every);
        }));
    }
    out["open_ms"] = median(open);
    out["open_floor_ms"] = median(openFloor);
    out["length_ms"] = median(length);

    // Exact seeks to frames half a second after a whole second (between the
    // key frames of a one-second group of pictures), and a snapshot of each.
    std::vector<double> targets;
    for (int i = 0; i < kRuns; ++i) {
        const double t = std::floor(duration * (i + 0.5) / kRuns) + 0.5;
        targets.push_back(t < duration ? t : duration / 2);
    }
    std::vector<double> seek, seekFloor, snapshot, snapshotFloor;
    for (size_t i = 0; i < targets.size(); ++i) {
        QThread::msleep(200);  // let the decoder finish reading ahead
        QCoreApplication::processEvents();
        seek.push_back(timeMs([&] {
            player.SetPosition(targets[i]);
            player.presentDueFrames(60000);
        }));
        // A new file each time, as snapshots are.
        snapshot.push_back(timeMs([&] { player.SaveFrame(dir.filePath(QStringLiteral("engine%1.bmp").arg(i)), 0); }));
    }
    Plain plain;
    if (plain.open(path)) {
        for (size_t i = 0; i < targets.size(); ++i) {
            seekFloor.push_back(floorSeekMs(plain, targets[i]));
            snapshotFloor.push_back(floorSnapshotMs(plain.frame, dir.filePath(QStringLiteral("floor%1.bmp").arg(i))));
        }
    }
    out["seek_ms"] = median(seek);
    out["seek_floor_ms"] = median(seekFloor);
    out["snapshot_ms"] = median(snapshot);
    out["snapshot_floor_ms"] = median(snapshotFloor);

    auto ratio = [&](const char* key, const char* engineKey, const char* floorKey) {
        const double f = out[floorKey].toDouble();
        out[key] = f > 0 ? out[engineKey].toDouble() / f : 0.0;
    };
    ratio("open_ratio", "open_ms", "open_floor_ms");
    ratio("seek_ratio", "seek_ms", "seek_floor_ms");
    ratio("snapshot_ratio", "snapshot_ms", "snapshot_floor_ms");
    ratio("play_ratio", "play_cpu_s_per_s", "play_floor_cpu_s_per_s");
    ratio("play_paced_ratio", "play_cpu_s_per_s", "play_paced_floor_cpu_s_per_s");
    return out;
}

void printLine(const QJsonObject& line)
{
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "--one") {
        printLine(measure(args[1]));
        return 0;
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: engine_bench CLIP...\n");
        return 2;
    }
    for (const QString& clip : args) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--one", QFileInfo(clip).absoluteFilePath()});
        const bool finished = child.waitForFinished(600000);
        const QByteArray line = child.readAllStandardOutput().trimmed().split('\n').last();
        const QJsonDocument json = QJsonDocument::fromJson(line);
        if (finished && child.exitCode() == 0 && json.isObject()) {
            printLine(json.object());
        } else {
            if (!finished) child.kill();
            printLine(QJsonObject{{"clip", clip}, {"error", finished ? "the measurement failed" : "the measurement did not finish"}});
        }
    }
    return 0;
}
