// Inputs the engine's fuzzer (bench/fuzz) found breaking the video control,
// kept in engine_regressions/ and replayed here through the FFmpeg video
// control the way the fuzzer drives it: load, length, seeks inside and
// outside the clip, play to the end on a stepped clock, pictures, stop. Each
// states its outcome below (opens with a given length, or fails to open) and
// must keep it; one that opens must never report a time outside the clip,
// report frames in order while playing, end once, and never leave a wait
// hanging.
//
//  negative_time_after_seek.avi  MPEG-4 with decode times far from its index:
//                                a seek showed a frame at -256 s.
//  frame_months_ahead.avi        MJPEG whose stream header makes each frame
//                                last 10^7 s: scheduling the next frame
//                                overflowed an int (undefined behaviour, seen
//                                by the sanitized suite).
#include "ffmpeg_movie_player.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tolvin {
namespace {

constexpr int kWaitMs = 20000;

// What each input does on the fixed engine. `length`: seconds the control
// finds, within `tolerance`; 0: it must fail to open, with a reason.
struct Outcome {
    const char* file;
    double length;
    double tolerance;
};
constexpr Outcome kOutcomes[] = {
    {"frame_months_ahead.avi", 5e7, 1},  // five frames of 10^7 s each
    {"negative_time_after_seek.avi", 0.2, 0.01},  // one frame at 5 fps opens
};

const Outcome* outcomeOf(const QString& file)
{
    for (const Outcome& o : kOutcomes)
        if (file == QLatin1String(o.file)) return &o;
    return nullptr;
}

std::vector<QString> regressionInputs()
{
    const QDir dir(QStringLiteral(TOLVIN_ENGINE_REGRESSIONS));
    std::vector<QString> names;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) names.push_back(name);
    return names;
}

class EngineRegression : public ::testing::TestWithParam<QString> {};

INSTANTIATE_TEST_SUITE_P(Inputs, EngineRegression, ::testing::ValuesIn(regressionInputs()), [](const auto& info) {
    QString name = info.param;
    for (QChar& c : name)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    return name.toStdString();
});

TEST_P(EngineRegression, OpensOrFailsCleanlyAndPlaysWithinTheClip)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("00000001.AVI"));
    ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(TOLVIN_ENGINE_REGRESSIONS)).filePath(GetParam()), clip));

    const Outcome* expected = outcomeOf(GetParam());
    ASSERT_NE(expected, nullptr) << "state this input's outcome in kOutcomes";

    auto clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player(nullptr, clock);
    player.SetDisplaySize(160, 120);
    player.setFileName(clip);
    const double d = player.Duration();
    ASSERT_TRUE(std::isfinite(d) && d >= 0) << d;
    if (expected->length == 0) {
        EXPECT_EQ(d, 0.0) << "the input opened";
        EXPECT_FALSE(player.lastError().isEmpty());
        EXPECT_TRUE(player.CurrentImage().isNull());
        return;
    }
    ASSERT_NEAR(d, expected->length, expected->tolerance) << player.lastError().toStdString();
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    const auto inClip = [&](const char* when) {
        const double p = player.CurrentPosition();
        EXPECT_TRUE(p >= 0 && p <= d) << when << ": " << p << " in a clip of " << d;
    };
    inClip("after load");
    for (double fraction : {0.5, 0.999, 0.0, 3.0, -1.0, 0.25}) {
        player.SetPosition(d * fraction);
        inClip("pending seek");
        ASSERT_TRUE(player.presentDueFrames(kWaitMs)) << "seek to " << d * fraction;
        inClip("after seek");
    }

    std::vector<double> reports;
    int ended = 0;
    QObject::connect(&player, &MoviePlayer::PositionChanged, [&](double p, const QString&) { reports.push_back(p); });
    QObject::connect(&player, &MoviePlayer::PlaybackEnded, [&] { ++ended; });
    double last = player.CurrentPosition();
    player.Play();
    // The player's own presentation timer runs a while, as in the program,
    // scheduling against the frames the decoder thread queues meanwhile.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    for (int i = 0; i < 40 && player.state() == FfmpegMoviePlayer::State::Playing; ++i) {
        clock->advance(d / 32);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
    EXPECT_EQ(ended, 1);
    for (double p : reports) {
        EXPECT_GT(p, last);
        EXPECT_LE(p, d);
        last = p;
    }
    (void)player.CurrentImage();
    player.Stop();
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    inClip("after stop");
}

}  // namespace
}  // namespace tolvin
