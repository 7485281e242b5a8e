// The FFmpeg video control on generated clips, driven through a stepped clock.
#include "ffmpeg_movie_player.h"

#include "engine/source/avi_scan.h"
#include "engine/source/media_source.h"
#include "engine_clips.h"
#include "picture_size_header.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <future>
#include <memory>

using namespace tolvin;
using namespace tolvin::test;

namespace {

constexpr int kWaitMs = 20000;  // bound for every wait on the decoder thread (sanitizer builds are slow)
constexpr double kFrame = 1.0 / EngineClips::kFps;

// The frame whose burned-in number is closest to `image`: the image must
// match frame k of `clip` (as ffmpeg decodes it) better than its neighbours.
void expectFrame(const QString& clip, const QImage& image, int k, const char* what)
{
    const double here = imageDifference(image, extractFrame(clip, k));
    EXPECT_LT(here, 3.0) << what << ": frame " << k;
    for (int other : {k - 1, k + 1}) {
        if (other < 0 || other >= EngineClips::kFrames) continue;
        EXPECT_LT(here, imageDifference(image, extractFrame(clip, other)))
            << what << ": frame " << k << " vs " << other;
    }
}

// Records the player's reports while it lives.
struct Recorder {
    std::vector<double> positions;
    int ended = 0;
    QMetaObject::Connection position, end;
    explicit Recorder(FfmpegMoviePlayer& player)
    {
        position = QObject::connect(&player, &MoviePlayer::PositionChanged,
                                    [this](double p, const QString&) { positions.push_back(p); });
        end = QObject::connect(&player, &MoviePlayer::PlaybackEnded, [this] { ++ended; });
    }
    ~Recorder()
    {
        QObject::disconnect(position);
        QObject::disconnect(end);
    }
};

class Player : public ::testing::TestWithParam<VideoCodec> {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player{nullptr, clock};
    QString clip = EngineClips::get().path(GetParam());

    void load()
    {
        player.setFileName(clip);
        ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
    }
    void seek(double seconds)
    {
        player.SetPosition(seconds);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
    void step(double seconds)
    {
        clock->advance(seconds);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Codecs, Player, ::testing::Values(VideoCodec::Mjpeg, VideoCodec::H264),
                         [](const auto& info) { return info.param == VideoCodec::Mjpeg ? "Mjpeg" : "H264"; });

TEST_P(Player, LoadGivesLengthAndShowsTheFirstFrame)
{
    load();
    EXPECT_DOUBLE_EQ(player.Duration(), 3.0);
    EXPECT_EQ(player.FileName(), clip);
    EXPECT_EQ(player.CurrentPosition(), 0.0);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Stopped);
    const QImage image = player.CurrentImage();
    EXPECT_EQ(image.size(), QSize(320, 240));
    expectFrame(clip, image, 0, "first frame");
}

TEST_P(Player, SeekShowsTheLastFrameNotAfterThePosition)
{
    load();
    struct Case {
        double seconds;
        int frame;
    };
    // Backwards and forwards, exact frame times, between frames, inside a
    // group of pictures, past either end.
    const std::vector<Case> cases = {
        {1.75, 17}, {0.7, 7},    {0.15, 1}, {2.9, 29},  {1.0, 10}, {0.1, 1},   {0.09, 0},
        {1.33, 13}, {100.0, 29}, {-5.0, 0}, {2.95, 29}, {0.0, 0},  {2.05, 20},
    };
    for (const Case& c : cases) {
        player.SetPosition(c.seconds);
        EXPECT_NEAR(player.CurrentPosition(), c.frame * kFrame, 1e-9) << "pending seek to " << c.seconds;
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        EXPECT_NEAR(player.CurrentPosition(), c.frame * kFrame, 1e-9) << "seek to " << c.seconds;
        expectFrame(clip, player.CurrentImage(), c.frame, "seek");
    }
}

TEST_P(Player, RapidSeeksCoalesceAndTheLastWins)
{
    load();
    for (double seconds : {2.5, 0.4, 1.9, 2.2, 0.6}) player.SetPosition(seconds);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_NEAR(player.CurrentPosition(), 0.6, 1e-9);
    expectFrame(clip, player.CurrentImage(), 6, "after rapid seeks");
}

TEST_P(Player, WaitForDecoderIdleReturnsOnceTheReadAheadIsDone)
{
    EXPECT_TRUE(player.waitForDecoderIdle(0)) << "no clip";
    load();
    ASSERT_TRUE(player.waitForDecoderIdle(kWaitMs));
    // Nothing is waited for below: every frame shown was read ahead before.
    Recorder recorder(player);
    player.Play();
    constexpr size_t kAhead = engine::DecoderThread::kCapacity;
    for (size_t i = 0; i < kAhead; ++i) {  // frame by frame: none is late, so none is dropped
        clock->advance(kFrame);
        player.presentDueFrames(0);
    }
    EXPECT_EQ(recorder.positions.size(), kAhead);
}

TEST_P(Player, PlayReportsEveryFrameOnceInOrderAtEachRate)
{
    for (double rate : {1.0, 2.0, 0.3}) {
        SCOPED_TRACE(rate);
        load();
        Recorder recorder(player);
        player.setRate(rate);
        EXPECT_DOUBLE_EQ(player.Rate(), rate);
        player.Play();
        const double period = kFrame / rate;  // real seconds per frame
        for (int k = 1; k < EngineClips::kFrames; ++k) {
            step(period * 0.5);
            ASSERT_EQ(recorder.positions.size(), size_t(k - 1)) << "half a frame early, frame " << k;
            step(period * 0.5);
            ASSERT_EQ(recorder.positions.size(), size_t(k)) << "frame " << k;
            EXPECT_NEAR(recorder.positions.back(), k * kFrame, 1e-9);
            EXPECT_NEAR(player.CurrentPosition(), k * kFrame, 1e-9);
        }
        EXPECT_EQ(recorder.ended, 0);
        step(period);  // the last frame's own time
        EXPECT_EQ(recorder.ended, 1);
        EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Stopped);
        step(period * 10);
        EXPECT_EQ(recorder.ended, 1);
        EXPECT_EQ(recorder.positions.size(), size_t(EngineClips::kFrames - 1));
        EXPECT_NEAR(player.CurrentPosition(), 2.9, 1e-9);
        expectFrame(clip, player.CurrentImage(), 29, "rests on the last frame");
    }
}

// On a trip the next clip (opened ahead) takes over when the last frame has
// had its time: its first frame then, every frame of both once, on the grid.
TEST_P(Player, ATripShowsTheNextClipsFirstFrameWhenTheLastFrameEnds)
{
    QTemporaryDir dir;
    const QString next = dir.filePath(clipFileName(2));
    ASSERT_TRUE(QFile::copy(clip, next));
    load();
    Recorder recorder(player);
    QStringList advanced;
    QObject::connect(&player, &MoviePlayer::ClipAdvanced, [&](const QString& path) { advanced << path; });
    player.setNextFileName(next);
    ASSERT_TRUE(player.waitForNextClip(kWaitMs));
    player.Play();
    for (int k = 1; k < EngineClips::kFrames; ++k) step(kFrame);
    ASSERT_EQ(recorder.positions.size(), size_t(EngineClips::kFrames - 1));
    step(kFrame * 0.999);
    EXPECT_TRUE(advanced.isEmpty());
    step(kFrame * 0.001);
    ASSERT_EQ(advanced, QStringList{next});
    EXPECT_EQ(player.FileName(), next);
    EXPECT_EQ(player.NextFileName(), QString());
    EXPECT_EQ(recorder.ended, 0);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Playing);
    EXPECT_EQ(recorder.positions.back(), 0.0);
    expectFrame(next, player.CurrentImage(), 0, "the next clip's first frame");
    for (int k = 1; k < EngineClips::kFrames; ++k) step(kFrame);
    step(kFrame);
    EXPECT_EQ(recorder.ended, 1);  // nothing follows the second clip
    ASSERT_EQ(recorder.positions.size(), size_t(2 * EngineClips::kFrames - 1));
    for (int k = 0; k < EngineClips::kFrames; ++k)
        EXPECT_NEAR(recorder.positions[EngineClips::kFrames - 1 + k], k * kFrame, 1e-9) << "frame " << k;
    expectFrame(next, player.CurrentImage(), EngineClips::kFrames - 1, "rests on the last frame");
}

// An open still running when the last frame has had its time is waited for
// by a caller that may wait, as a frame still decoding is: on the stepped
// clock the trip then goes on at once, however slow the open.
TEST_P(Player, ATripWaitsForTheNextClipsOpenWhenTheCallerMayWait)
{
    QTemporaryDir dir;
    const QString next = dir.filePath(clipFileName(2));
    ASSERT_TRUE(QFile::copy(clip, next));
    load();
    seek(2.9);
    player.Play();
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    Recorder recorder(player);
    player.setNextFileName(next);  // its open has only just started
    step(kFrame);
    EXPECT_EQ(player.FileName(), next);
    EXPECT_EQ(recorder.ended, 0);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Playing);
    ASSERT_FALSE(recorder.positions.empty());
    EXPECT_EQ(recorder.positions.back(), 0.0);
}

TEST(MediaSourceOpen, GivesUpWhenCancelled)
{
    const std::atomic<bool> cancel{true};
    QString error;
    EXPECT_EQ(engine::MediaSource::open(EngineClips::get().mjpeg, true, 5000, &error, &cancel), nullptr);
    EXPECT_FALSE(error.isEmpty());
    const std::atomic<bool> goOn{false};
    EXPECT_NE(engine::MediaSource::open(EngineClips::get().mjpeg, true, 5000, &error, &goOn), nullptr);
}

TEST_P(Player, ALateClockDropsLateFramesExceptAtTheCaptureRate)
{
    // A second late at X1: frames 1 to 9 are a whole frame late and dropped
    // unseen, frame 10 (due now) is shown. At 0.3 (the thirty-frame capture)
    // every frame is shown and reported, however late.
    struct Case {
        double rate;
        std::vector<double> reports;
    };
    const std::vector<Case> cases = {
        {1.0, {1.0}},
        {2.0, {1.0}},
        {0.3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        load();
        Recorder recorder(player);
        player.setRate(c.rate);
        player.Play();
        step(1.0 / c.rate);
        ASSERT_EQ(recorder.positions.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) EXPECT_NEAR(recorder.positions[i], c.reports[i], 1e-9);
        EXPECT_NEAR(player.CurrentPosition(), 1.0, 1e-9);
        expectFrame(clip, player.CurrentImage(), 10, "caught up");
        // Then on in step, frame by frame.
        step(kFrame / c.rate);
        EXPECT_NEAR(recorder.positions.back(), 1.1, 1e-9);
        player.Stop();
    }
}

TEST_P(Player, PauseAndPlayGoOnFromWhereTheClockStopped)
{
    // Ten pause/resume cycles, each stopping the clock part-way through a
    // frame: the clip time goes on from there, so no cycle loses time.
    load();
    Recorder recorder(player);
    player.Play();
    for (int cycle = 0; cycle < 10; ++cycle) {
        step(0.07);
        player.Pause();
        step(0.5);  // paused: the clock runs, the clip does not
        player.Play();
    }
    // 0.7 s of clip time played: frames 1 to 7 reported, frame 8 due only
    // after another 0.1 s.
    ASSERT_EQ(recorder.positions.size(), 7u);
    EXPECT_NEAR(recorder.positions.back(), 0.7, 1e-9);
    step(0.1 - 1e-3);
    EXPECT_EQ(recorder.positions.size(), 7u);
    step(2e-3);
    ASSERT_EQ(recorder.positions.size(), 8u);
    EXPECT_NEAR(recorder.positions.back(), 0.8, 1e-9);
}

TEST_P(Player, PauseHoldsTheFrameAndPlayResumesFromIt)
{
    load();
    Recorder recorder(player);
    player.Play();
    for (int k = 0; k < 5; ++k) step(kFrame);
    player.Pause();
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Paused);
    step(1.0);
    EXPECT_EQ(recorder.positions.size(), 5u);
    EXPECT_NEAR(player.CurrentPosition(), 0.5, 1e-9);
    player.Play();
    step(kFrame * 0.5);
    EXPECT_EQ(recorder.positions.size(), 5u);
    step(kFrame * 0.5);
    ASSERT_EQ(recorder.positions.size(), 6u);
    EXPECT_NEAR(recorder.positions.back(), 0.6, 1e-9);
}

TEST_P(Player, SeekWhilePlayingReportsTheTargetAndGoesOn)
{
    load();
    Recorder recorder(player);
    player.Play();
    step(kFrame);
    seek(2.0);
    ASSERT_EQ(recorder.positions.size(), 2u);
    EXPECT_NEAR(recorder.positions.back(), 2.0, 1e-9);
    step(kFrame);
    ASSERT_EQ(recorder.positions.size(), 3u);
    EXPECT_NEAR(recorder.positions.back(), 2.1, 1e-9);
    expectFrame(clip, player.CurrentImage(), 21, "after a seek while playing");
}

TEST_P(Player, SeekWhilePausedOrStoppedReportsNothing)
{
    load();
    Recorder recorder(player);
    seek(1.5);
    player.Play();
    step(kFrame);
    player.Pause();
    seek(0.3);
    EXPECT_EQ(recorder.positions.size(), 1u);
    EXPECT_NEAR(player.CurrentPosition(), 0.3, 1e-9);
}

TEST_P(Player, StopRewindsToTheFirstFrame)
{
    load();
    Recorder recorder(player);
    player.Play();
    step(0.5);
    player.Stop();
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Stopped);
    EXPECT_EQ(player.CurrentPosition(), 0.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(player.CurrentPosition(), 0.0);
    expectFrame(clip, player.CurrentImage(), 0, "after stop");
    const size_t reports = recorder.positions.size();
    step(1.0);
    EXPECT_EQ(recorder.positions.size(), reports);
}

TEST_P(Player, TheEndRewoundByTheProgramPlaysAgain)
{
    load();
    Recorder recorder(player);
    QObject::connect(&player, &MoviePlayer::PlaybackEnded, [this] { player.SetPosition(0); });
    player.Play();
    step(3.0);
    ASSERT_EQ(recorder.ended, 1);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(player.CurrentPosition(), 0.0);
    recorder.positions.clear();
    player.Play();
    step(kFrame);
    ASSERT_EQ(recorder.positions.size(), 1u);
    EXPECT_NEAR(recorder.positions.back(), 0.1, 1e-9);
}

TEST_P(Player, SaveFrameWritesA24BitBmpOfTheShownFrame)
{
    load();
    seek(1.2);
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.bmp");
    QString error;
    ASSERT_TRUE(player.SaveFrame(path, 0, &error)) << error.toStdString();
    const QByteArray bmp = readAll(path);
    const int stride = 320 * 3;
    ASSERT_EQ(bmp.size(), 54 + stride * 240);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    auto le = [&](int at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(bmp[at + i]);
        return v;
    };
    EXPECT_EQ(le(18, 4), 320u);
    EXPECT_EQ(le(22, 4), 240u);
    EXPECT_EQ(le(28, 2), 24u);
    QImage saved;
    ASSERT_TRUE(saved.load(path, "BMP"));
    EXPECT_LT(imageDifference(saved, player.CurrentImage()), 1.0);
    expectFrame(clip, saved, 12, "saved frame");
}

TEST_P(Player, ASnapshotDuringAPendingSeekHoldsTheFrameTheSeekShows)
{
    load();
    player.SetPosition(2.0);  // not presented yet
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.bmp");
    QString error;
    ASSERT_TRUE(player.SaveFrame(path, 0, &error)) << error.toStdString();
    QImage saved;
    ASSERT_TRUE(saved.load(path, "BMP"));
    expectFrame(clip, saved, 20, "saved during the seek");
    player.SetPosition(1.3);
    expectFrame(clip, player.CurrentImage(), 13, "image during the seek");
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectFrame(clip, player.CurrentImage(), 13, "after the seek");
}

// What the window's writer thread gets: a reference taken at once, also
// during a pending seek, converted on another thread into the frame the seek
// shows, and still whole after the player has moved on.
TEST_P(Player, AFrameReferenceIsTakenWithoutWaitingAndConvertedElsewhere)
{
    load();
    player.SetPosition(2.0);  // not presented yet
    const std::shared_ptr<const FrameReference> pending = player.CurrentFrame();
    ASSERT_TRUE(pending);
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.bmp");
    auto written = std::async(std::launch::async, [&] {
        QString error;
        return pending->writeBmp(path, &error) ? pending->image() : QImage();
    });
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    const QImage image = written.get();
    expectFrame(clip, image, 20, "converted on another thread");
    QImage saved;
    ASSERT_TRUE(saved.load(path, "BMP"));
    EXPECT_LT(imageDifference(saved, image), 1.0);

    const std::shared_ptr<const FrameReference> shown = player.CurrentFrame();
    seek(0.5);
    player.setFileName(QString());  // the clip closes: the reference keeps its frame
    expectFrame(clip, std::async(std::launch::async, [&] { return shown->image(); }).get(), 20, "after the close");
    EXPECT_FALSE(player.CurrentFrame());
}

TEST(PlayerFailures, ASeekThatFindsNoFrameEndsPlaybackLikeTheEnd)
{
    // The MJPEG clip with every picture from frame 15 on blanked: its index
    // still says 3 s, but a seek past 1.5 s finds nothing to decode.
    QTemporaryDir dir;
    const QString clip = dir.filePath(clipFileName(7));
    ASSERT_TRUE(QFile::copy(EngineClips::get().mjpeg, clip));
    {
        const engine::AviLayout layout = engine::readAviLayout(clip);
        const engine::AviWalk walk = engine::walkAviChunks(clip, layout, 0, engine::KeyFrameRule::Every);
        ASSERT_EQ(walk.chunks.at(0).size(), size_t(EngineClips::kFrames));
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (size_t k = 15; k < walk.chunks[0].size(); ++k) {
            ASSERT_TRUE(file.seek(walk.chunks[0][k].pos + 8));
            file.write(QByteArray(int(walk.chunks[0][k].size), '\0'));
        }
    }
    auto clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player(nullptr, clock);
    player.setFileName(clip);
    ASSERT_DOUBLE_EQ(player.Duration(), 3.0) << player.lastError().toStdString();
    Recorder recorder(player);

    // Paused: the shown frame stays, nothing ends.
    player.SetPosition(0.5);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    player.Play();
    player.Pause();
    player.SetPosition(2.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(recorder.ended, 0);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Paused);
    EXPECT_NEAR(player.CurrentPosition(), 0.5, 1e-9);
    // Played on from there, it ends once the shown frame has had its time.
    player.Play();
    clock->advance(kFrame);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Stopped);

    // Playing: the clip ends at once, as at its last frame.
    player.SetPosition(0.5);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    player.Play();
    clock->advance(kFrame);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    player.SetPosition(2.5);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(recorder.ended, 2);
    EXPECT_EQ(player.state(), FfmpegMoviePlayer::State::Stopped);
    EXPECT_NEAR(player.CurrentPosition(), 0.6, 1e-9);
    clock->advance(1.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(recorder.ended, 2);
}

TEST(PlayerFailures, SaveFrameReportsWhatCannotBeWritten)
{
    FfmpegMoviePlayer player;
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(player.SaveFrame(dir.filePath("none.bmp"), 0, &error));  // no clip
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.bmp")));
    EXPECT_TRUE(player.CurrentImage().isNull());

    player.setFileName(EngineClips::get().mjpeg);
    const QString missingFolder = dir.filePath("gone/shot.bmp");
    error.clear();
    EXPECT_FALSE(player.SaveFrame(missingFolder, 0, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missingFolder));

    if (QFileInfo::exists("/dev/full")) {  // a device that is always full
        error.clear();
        EXPECT_FALSE(player.SaveFrame("/dev/full", 0, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists("/dev/full"));
    }
}

TEST(PlayerFailures, EmptyOrMissingPathLeavesNoClip)
{
    FfmpegMoviePlayer player;
    player.setFileName(EngineClips::get().mjpeg);
    ASSERT_GT(player.Duration(), 0);
    player.setFileName(QString());
    EXPECT_EQ(player.Duration(), 0.0);
    EXPECT_TRUE(player.CurrentImage().isNull());
    EXPECT_TRUE(player.FileName().isEmpty());
    player.setFileName("/nonexistent/00000001.AVI");
    EXPECT_EQ(player.Duration(), 0.0);
    EXPECT_FALSE(player.lastError().isEmpty());
    // Every operation is harmless without a clip.
    player.Play();
    player.SetPosition(1.0);
    player.Pause();
    player.Stop();
    EXPECT_EQ(player.CurrentPosition(), 0.0);
    EXPECT_TRUE(player.presentDueFrames(100));
}

TEST(PlayerSettings, RateAndVolumeAreClamped)
{
    FfmpegMoviePlayer player;
    EXPECT_DOUBLE_EQ(player.Rate(), 1.0);
    EXPECT_EQ(player.Volume(), 0);
    player.setRate(0.3);
    EXPECT_DOUBLE_EQ(player.Rate(), 0.3);
    player.setRate(10);
    EXPECT_DOUBLE_EQ(player.Rate(), 4.0);
    player.setRate(0.1);
    EXPECT_DOUBLE_EQ(player.Rate(), 0.25);
    player.setVolume(-2500);
    EXPECT_EQ(player.Volume(), -2500);
    player.setVolume(-20000);
    EXPECT_EQ(player.Volume(), -10000);
    player.setVolume(100);
    EXPECT_EQ(player.Volume(), 0);
}

TEST(PlayerDisplay, PictureFitsTheDisplayAreaWithBlackBars)
{
    FfmpegMoviePlayer player;
    player.resize(600, 300);
    player.SetDisplaySize(600, 300);
    player.setFileName(EngineClips::get().mjpeg);
    EXPECT_EQ(player.pictureRect(), QRect(100, 0, 400, 300));
    const QImage shot = player.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 150), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(550, 150), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(300, 200), QColor(Qt::black));

    player.resize(320, 400);
    player.SetDisplaySize(320, 400);
    EXPECT_EQ(player.pictureRect(), QRect(0, 80, 320, 240));
}

TEST(PlayerDisplay, FullScreenEndsOnEscDoubleClickAndWindowRestore)
{
    QWidget window;
    auto* player = new FfmpegMoviePlayer(&window);
    player->setFileName(EngineClips::get().mjpeg);
    window.show();

    player->FullScreen(true);
    ASSERT_TRUE(player->isFullScreenShown());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(player->fullScreenWindow(), &esc);
    EXPECT_FALSE(player->isFullScreenShown());

    player->FullScreen(true);
    ASSERT_TRUE(player->isFullScreenShown());
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(player->fullScreenWindow(), &click);
    EXPECT_FALSE(player->isFullScreenShown());

    window.showMaximized();
    player->FullScreen(true);
    ASSERT_TRUE(player->isFullScreenShown());
    window.showNormal();
    EXPECT_FALSE(player->isFullScreenShown());
}

// One frame's time on `clock`, and what is due shown.
void step(ManualClock& clock, FfmpegMoviePlayer& player)
{
    clock.advance(kFrame);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
}

// A header that names another picture size than the 320x240 pictures hold:
// the clip loads, shows, seeks, plays and saves its pictures at their real
// size, never one taken from the header.
TEST(PlayerHeaderPictureSize, TheRealPictureSizeIsUsed)
{
    QTemporaryDir dir;
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        const QString honest = EngineClips::get().path(codec);
        for (const HeaderPictureSize& lie : lyingHeaderPictureSizes()) {
            SCOPED_TRACE(std::string(codecName(codec)) + ", header " + lie.what);
            const QString clip =
                dir.filePath(QStringLiteral("%1-%2x%3.AVI").arg(codecName(codec)).arg(lie.width).arg(lie.height));
            ASSERT_TRUE(copyWithHeaderPictureSize(honest, clip, lie.width, lie.height));
            [&] {  // every case is tried, whatever an earlier one gave
                auto clock = std::make_shared<ManualClock>();
                FfmpegMoviePlayer player{nullptr, clock};
                player.setFileName(clip);
                ASSERT_DOUBLE_EQ(player.Duration(), 3.0) << player.lastError().toStdString();
                EXPECT_EQ(player.CurrentImage().size(), QSize(320, 240));
                EXPECT_LT(imageDifference(player.CurrentImage(), extractFrame(honest, 0)), 3.0);
                player.SetPosition(1.2);
                ASSERT_TRUE(player.presentDueFrames(kWaitMs));
                EXPECT_LT(imageDifference(player.CurrentImage(), extractFrame(honest, 12)), 3.0);
                player.Play();
                for (int i = 0; i < 5; ++i) step(*clock, player);
                EXPECT_NEAR(player.CurrentPosition(), 1.7, 1e-9);
                EXPECT_LT(imageDifference(player.CurrentImage(), extractFrame(honest, 17)), 3.0);
                player.Pause();
                const QString shot = dir.filePath("shot.bmp");
                QString error;
                ASSERT_TRUE(player.SaveFrame(shot, 0, &error)) << error.toStdString();
                QImage saved;
                ASSERT_TRUE(saved.load(shot, "BMP"));
                EXPECT_EQ(saved.size(), QSize(320, 240));
            }();
        }
    }
}
