// trip_bench FOLDER: plays every clip of FOLDER in playlist order as one trip
// ("連續播放" on) through the real main window and engine, at X2 on the
// program's own clock (the sound device's, else the wall clock), and prints
// one JSON line per boundary between clips:
//   {"from", "to", "gap_ms"}
// gap_ms: clip time between the end of the previous clip's last frame (its
// showing plus its duration) and the showing of the next clip's first frame;
// 0 is a seamless hand-over, negative means shown early. A clip that cannot be
// played is passed over, as the window does, and named in a line of its own:
//   {"skipped"}
// (its boundary is then the one between the clips before and after it). Then
// a closing line:
//   {"clips", "skipped", "frames_shown", "frames_expected", "max_gap_ms"}
// clips counts the clips played, skipped those passed over.
// frames_expected counts every frame FFmpeg decodes from each clip up to the
// length the player gives it; frames_shown counts the distinct frames shown
// (the first clip's first frame is shown by the load, the rest are reported).
// Goals: max_gap_ms at most one frame's duration, frames_shown = frames_expected.
#include "clip_scan.h"
#include "continuous_play.h"
#include "environment.h"
#include "ffmpeg_movie_player.h"
#include "engine/core/memory_policy.h"
#include "main_window.h"
#include "clip_loading.h"
#include "picture_button.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tolvin {
namespace {

struct ClipFacts {
    int frames = 0;  // decodable frames within `seconds`
    double frameSeconds = 0;  // one frame's duration
};

// Decodes every video frame of `path` with plain FFmpeg and counts those that
// start before `seconds` (the player's length of the clip).
ClipFacts countFrames(const QString& path, double seconds)
{
    ClipFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return facts;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return facts;
    }
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        avformat_close_input(&format);
        return facts;
    }
    AVStream* stream = format->streams[video];
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    facts.frameSeconds = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    if (!codec || avcodec_open2(decoder, codec, nullptr) < 0) {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return facts;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t origin = AV_NOPTS_VALUE;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            if (origin == AV_NOPTS_VALUE && ts != AV_NOPTS_VALUE) origin = ts;
            const double at = ts == AV_NOPTS_VALUE ? facts.frames * facts.frameSeconds
                                                   : double(ts - origin) * av_q2d(stream->time_base);
            if (at + 1e-6 < seconds) ++facts.frames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return facts;
}

struct Shown {
    QString clip;
    double position = 0;
    qint64 wallNs = 0;
};

int run(const QString& folder)
{
    QTemporaryDir scratch;
    for (const char* sub : {"program", "config", "home"}) QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
    Environment env;
    env.programDir = scratch.filePath(QStringLiteral("program"));
    env.configDir = scratch.filePath(QStringLiteral("config"));
    env.homeDir = scratch.filePath(QStringLiteral("home"));
    env.workingDir = folder;
    env.showMessage = [](const Message& m) { std::fprintf(stderr, "message: %s\n", qPrintable(m.text)); };
    env.quit = [] {};

    auto* player = new FfmpegMoviePlayer;
    MainWindow window(env, player);
    window.show();
    QCoreApplication::processEvents();
    MainContext& ctx = window.context();
    ScanClips(ctx, QDir::toNativeSeparators(folder), QDir(folder).entryList(QDir::Files, QDir::Name));
    QTreeWidget* list = ctx.view.List3;
    const int rows = list->topLevelItemCount();
    if (rows == 0) {
        std::printf("{\"error\":\"no clips in %s\"}\n", qPrintable(folder));
        return 1;
    }

    QElapsedTimer wall;
    wall.start();
    std::vector<Shown> shown;
    std::vector<QString> order;
    std::map<QString, double> lengths;
    bool ended = false;
    auto noteClip = [&] {
        const QString clip = player->FileName();
        if (order.empty() || order.back() != clip) order.push_back(clip);
        lengths[clip] = player->Duration();
    };
    QObject::connect(player, &MoviePlayer::PositionChanged, &window, [&](double position) {
        shown.push_back({player->FileName(), position, wall.nsecsElapsed()});
    });
    QObject::connect(player, &MoviePlayer::ClipAdvanced, &window, noteClip);
    QObject::connect(player, &MoviePlayer::PlaybackEnded, &window, [&] { ended = true; });
    QStringList skipped;
    QObject::connect(player, &MoviePlayer::NextClipFailed, &window, [&](const QString& path) { skipped << path; });

    setContinuousPlay(ctx, true);
    list->setCurrentItem(list->topLevelItem(0));
    List3Click(ctx);
    player->presentDueFrames(5000);
    noteClip();
    shown.push_back({player->FileName(), player->CurrentPosition(), wall.nsecsElapsed()});  // shown by the load
    ctx.view.BTN_PLAY->click();
    ctx.view.btn_speed_up->click();  // X1 -> X2
    const double rate = player->Rate();
    std::fprintf(stderr, "playing %d clips at X%g (%s clock)\n", rows, rate,
                 player->hasAudioOutput() ? "sound device" : "wall");

    // Until the last clip ends; a player that shows nothing for 10 s has hung.
    while (!ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (wall.nsecsElapsed() - shown.back().wallNs > 10'000'000'000LL) {
            std::fprintf(stderr, "nothing shown for 10 s after %s at %.3f s\n",
                         qPrintable(QFileInfo(shown.back().clip).fileName()), shown.back().position);
            break;
        }
    }

    for (const QString& clip : skipped) {
        QJsonObject o;
        o["skipped"] = QFileInfo(clip).fileName();
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    }

    // Boundaries and counts.
    std::map<QString, ClipFacts> facts;
    for (const QString& clip : order) facts[clip] = countFrames(clip, lengths[clip]);
    std::set<std::pair<QString, qint64>> distinct;
    double maxGap = 0;
    int boundaries = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        distinct.insert({shown[i].clip, std::llround(shown[i].position * 1e6)});
        if (i == 0 || shown[i].clip == shown[i - 1].clip) continue;
        const Shown& last = shown[i - 1];
        const double frame = facts[last.clip].frameSeconds;
        const double gapMs = ((shown[i].wallNs - last.wallNs) * 1e-9 * rate - frame) * 1000.0;
        maxGap = boundaries == 0 ? gapMs : std::max(maxGap, gapMs);
        ++boundaries;
        QJsonObject o;
        o["from"] = QFileInfo(last.clip).fileName();
        o["to"] = QFileInfo(shown[i].clip).fileName();
        o["gap_ms"] = std::round(gapMs * 10) / 10;
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    }
    int expected = 0;
    for (const auto& [clip, f] : facts) {
        expected += f.frames;
        int seen = 0;
        for (const auto& [shownClip, at] : distinct) seen += shownClip == clip ? 1 : 0;
        std::fprintf(stderr, "%s: %d of %d frames shown\n", qPrintable(QFileInfo(clip).fileName()), seen, f.frames);
    }
    QJsonObject o;
    o["clips"] = int(order.size());
    o["skipped"] = int(skipped.size());
    o["frames_shown"] = int(distinct.size());
    o["frames_expected"] = expected;
    o["max_gap_ms"] = std::round(maxGap * 10) / 10;
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return ended && int(order.size() + skipped.size()) == rows ? 0 : 1;
}

}  // namespace
}  // namespace tolvin

int main(int argc, char** argv)
{
    tolvin::engine::keepFreedMemoryForReuse();  // as the player runs
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A folder's clips played as one trip at X2; the gaps at the boundaries"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("a folder of recorder clips"));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) parser.showHelp(2);
    const QString folder = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        std::printf("{\"error\":\"not a folder: %s\"}\n", qPrintable(folder));
        return 2;
    }
    return tolvin::run(folder);
}
