// libFuzzer target: a clip file opened and played through the FFmpeg video
// control on a stepped clock, as the main window drives it.
//
// Each input is written to a temporary NNNNNNNN.AVI and then: load, length,
// seeks to a few points (inside, at and past both ends), play to the end in
// bounded steps (with a moment of the player's own timer), pictures and a BMP
// of the shown frame, stop. The sound path needs an audio device, which a
// fuzzing machine lacks, so a second pass feeds the clip's sound through the
// decoder thread into a PCM buffer as the player does when a device is there.
// Besides the sanitizers, the run aborts when the control breaks its
// contract: a wait for the decoder thread that runs out (a hang), a length
// that is not a finite number >= 0, a position outside the clip, or reports
// while playing that do not move forward.
#include "engine/decode/audio_pipeline.h"
#include "engine/sound/sound_queue.h"
#include "engine/decode/decoder_thread.h"
#include "engine/source/media_source.h"
#include "ffmpeg_movie_player.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tolvin;

namespace {

// Every wait on the decoder thread; far above what a 128 KiB input needs even
// under the sanitizers, so running out means the thread is stuck.
constexpr int kWaitMs = 15000;
constexpr int kPlaySteps = 40;
constexpr int kOpenDeadlineMs = 5000;
constexpr int kSoundItems = 4000;  // queue items taken from the decoder thread in the sound pass

QTemporaryDir* g_dir = nullptr;

[[noreturn]] void broken(const char* what, double a = 0, double b = 0)
{
    std::fprintf(stderr, "engine_fuzzer: contract broken: %s (%g, %g)\n", what, a, b);
    std::abort();
}

void present(FfmpegMoviePlayer& player, const char* when)
{
    if (!player.presentDueFrames(kWaitMs)) broken(when);
}

void checkPosition(const FfmpegMoviePlayer& player, double duration, const char* when)
{
    const double p = player.CurrentPosition();
    if (!(p >= 0 && p <= duration)) broken(when, p, duration);
}

// The decoder thread with the clip's sound decoded to 48 kHz stereo at
// `tempo`: a seek into the middle, then everything to the end, reading the PCM
// as a device would.
void playSound(const QString& clip, double tempo)
{
    QString error;
    std::unique_ptr<engine::MediaSource> source = engine::MediaSource::open(clip, true, kOpenDeadlineMs, &error);
    if (!source || !source->audioStream()) return;
    const double duration = source->duration();
    auto pipeline = std::make_unique<engine::AudioPipeline>();
    if (!pipeline->open(source->audioStream(), 48000, 2)) return;
    pipeline->setTempo(tempo);
    engine::SoundQueue pcm;
    pcm.setGain(0.5);
    engine::DecoderThread thread(std::move(source), std::move(pipeline), &pcm, {});
    QByteArray heard(64 * 1024, Qt::Uninitialized);
    quint64 serial = 0;
    for (double at : {duration / 2, 0.0}) {
        pcm.restart(++serial);
        thread.seek(at, serial);
        for (int i = 0; i < kSoundItems; ++i) {
            if (!thread.waitForItem(serial, kWaitMs)) broken("sound pass: decoder thread stuck", at, i);
            engine::QueuedFrame item;
            if (!thread.front(serial, item)) break;  // nothing more for this seek
            thread.pop(item);
            while (pcm.take(heard.data(), heard.size()) > 0) {}
            if (item.kind == engine::QueuedFrame::Kind::End) break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the whole run; reachable, so not a leak.
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QApplication(qtArgc, qtArgv);
    g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tolvin_engine_fuzz_XXXXXX"));
    if (!g_dir->isValid()) {
        std::fprintf(stderr, "engine_fuzzer: no temporary folder\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString clip = g_dir->filePath(QStringLiteral("00000001.AVI"));
    {
        QFile file(clip);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
    }

    auto clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player(nullptr, clock);
    player.SetDisplaySize(160, 120);
    player.setFileName(clip);
    const double duration = player.Duration();
    if (!std::isfinite(duration) || duration < 0) broken("length", duration);
    if (duration == 0) {
        if (!player.CurrentImage().isNull()) broken("a picture without a clip");
        return 0;
    }
    present(player, "first frame");
    checkPosition(player, duration, "after load");
    (void)player.CurrentImage();

    for (double fraction : {0.5, 0.999, 0.0, 3.0, -1.0, 0.25}) {
        player.SetPosition(duration * fraction);
        checkPosition(player, duration, "pending seek");
        present(player, "seek");
        checkPosition(player, duration, "after seek");
    }
    (void)player.CurrentImage();

    // The rate follows the input so that all three speeds get their share.
    static constexpr double kRates[] = {1.0, 2.0, 0.3};
    player.setRate(kRates[size % 3]);
    double last = player.CurrentPosition();
    int ended = 0;
    bool ok = true;
    double bad = 0;
    QObject::connect(&player, &MoviePlayer::PositionChanged, [&](double position, const QString&) {
        if (!(position > last && position <= duration)) {
            ok = false;
            bad = position;
        }
        last = position;
    });
    QObject::connect(&player, &MoviePlayer::PlaybackEnded, [&] { ++ended; });
    player.Play();
    // The player's own presentation timer runs a moment, as in the program,
    // scheduling against the frames the decoder thread queues meanwhile.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    // Enough steps of the clock to pass the end of the clip.
    const double step = duration / player.Rate() / (kPlaySteps - 8);
    for (int i = 0; i < kPlaySteps && player.state() == FfmpegMoviePlayer::State::Playing; ++i) {
        clock->advance(step);
        present(player, "play");
        if (!ok) broken("report out of order or outside the clip", bad, last);
    }
    if (ended > 1) broken("more than one end", ended);
    checkPosition(player, duration, "after play");

    QString error;
    player.SaveFrame(g_dir->filePath(QStringLiteral("frame.bmp")), 0, &error);
    player.Stop();
    present(player, "stop");
    checkPosition(player, duration, "after stop");

    playSound(clip, kRates[size % 3]);
    return 0;
}
