// Extra cameras played in step with the main one, judged on a stepped clock
// by the frame numbers in the pictures each camera shows.
#include "ffmpeg_movie_player.h"

#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tolvin;
using namespace tolvin::test;

namespace {

constexpr int kWaitMs = 20000;  // bound for every wait on the decoder threads
constexpr int kMainFps = 30;
constexpr int kRearFps = 25;
constexpr double kSeconds = 4.0;

// The camera pictures: the main one testsrc2 at 320x240, 30 fps, with sound;
// the rear one testsrc at 240x180, 25 fps; each with its frame number drawn in.
QString drawNumber(int height)
{
    return QStringLiteral("drawtext=text='%{frame_num}':fontsize=%1:fontcolor=white:box=1:boxcolor=black:x=8:y=8")
        .arg(height * 3 / 10);
}
const QString kMainSource = QStringLiteral("testsrc2=size=320x240:rate=30:duration=4");
const QString kRearSource = QStringLiteral("testsrc=size=240x180:rate=25:duration=4");
const QStringList kMjpeg{"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"};

struct CameraClips {
    QTemporaryDir dir;
    QString both;  // main and rear camera as two video streams of one AVI
    QString main;  // the main camera alone (with sound)
    QString rear;  // the rear camera alone
    QString rearCut;  // the rear camera's file cut at half its bytes (no index)

    static CameraClips& get()
    {
        static CameraClips clips;
        return clips;
    }

private:
    CameraClips()
    {
        both = dir.filePath(clipFileName(1));
        main = dir.filePath(clipFileName(2));
        rear = dir.filePath(QStringLiteral("00000002R.AVI"));
        rearCut = dir.filePath(QStringLiteral("00000003R.AVI"));
        const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=4"};
        const QStringList pcm{"-c:a", "pcm_s16le", "-ac", "1"};
        QString error;
        bool made = makeWithFfmpeg(
            QStringList{"-f", "lavfi", "-i", kMainSource, "-f", "lavfi", "-i", kRearSource} + sine +
                QStringList{"-filter_complex",
                            QStringLiteral("[0:v]%1[m];[1:v]%2[r]").arg(drawNumber(240), drawNumber(180)), "-map",
                            "[m]", "-map", "[r]", "-map", "2:a"} +
                kMjpeg + pcm + QStringList{"-f", "avi"},
            both, &error);
        made = made && makeWithFfmpeg(QStringList{"-f", "lavfi", "-i", kMainSource} + sine +
                                          QStringList{"-vf", drawNumber(240)} + kMjpeg + pcm + QStringList{"-f", "avi"},
                                      main, &error);
        made = made && makeWithFfmpeg(QStringList{"-f", "lavfi", "-i", kRearSource, "-vf", drawNumber(180)} + kMjpeg +
                                          QStringList{"-f", "avi"},
                                      rear, &error);
        if (made) {
            made = QFile::copy(rear, rearCut);
            QFile cut(rearCut);
            made = made && cut.resize(cut.size() / 2);
        }
        if (!made) ADD_FAILURE() << "cannot make the camera clips: " << error.toStdString();
    }
};

// The rear camera's frame number shown in `image`: it must match frame k of
// the rear camera (as ffmpeg decodes it) better than its neighbours.
void expectRearFrame(const QImage& image, int k, const std::string& what)
{
    ASSERT_FALSE(image.isNull()) << what << ": no picture, frame " << k << " expected";
    const QString& rear = CameraClips::get().rear;
    const double here = imageDifference(image, extractFrame(rear, k));
    EXPECT_LT(here, 3.0) << what << ": frame " << k;
    for (int other : {k - 1, k + 1}) {
        if (other < 0 || other >= int(kSeconds * kRearFps)) continue;
        EXPECT_LT(here, imageDifference(image, extractFrame(rear, other)))
            << what << ": frame " << k << " vs " << other;
    }
}

// The frame a camera at `fps` shows at its own time `t`.
int frameAt(double t, int fps) { return int(std::floor(t * fps + 1e-6)); }

class Cameras : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player{nullptr, clock};
    CameraClips& clips = CameraClips::get();

    void load(const QString& path)
    {
        player.setFileName(path);
        ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
    void seek(double seconds)
    {
        player.SetPosition(seconds);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
    // Plays from the shown frame (not after a pause: that goes on from
    // where the clock stopped) until the main clock reads `clip`.
    void playTo(double clip)
    {
        const double from = player.CurrentPosition();
        player.Play();
        clock->advance((clip - from) / player.Rate());
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    }
    // At main time `t` (playing or not): the main camera shows its frame
    // there, the rear camera (`offset` seconds late) its own or none.
    void expectInStep(double t, double offset, double rearLength, const std::string& what)
    {
        EXPECT_NEAR(player.CurrentPosition(), frameAt(t, kMainFps) / double(kMainFps), 1e-9) << what;
        const double rearTime = t - offset;
        if (rearTime < 0 || rearTime >= rearLength)
            EXPECT_TRUE(player.cameraImage(0).isNull()) << what << ": the rear camera has no picture then";
        else
            expectRearFrame(player.cameraImage(0), frameAt(rearTime, kRearFps), what);
    }
};

}  // namespace

TEST_F(Cameras, TheOtherVideoStreamOfTheClipIsFoundAndShownInStep)
{
    load(clips.both);
    EXPECT_EQ(player.CameraCount(), 2);
    EXPECT_EQ(player.Cameras(), (CameraFeeds{CameraFeed{QLatin1Char('R'), clips.both, 1, 0.0}}));
    expectInStep(0, 0, kSeconds, "loaded");
    // Seeks, frame steps and play at each rate, each judged where it stops.
    struct Case {
        const char* what;
        double seek;  // < 0: none
        int steps;
        double rate;  // 0: stays paused
        double playTo;  // main clock reached by playing
    };
    const std::vector<Case> cases = {
        {"seek", 2.345, 0, 0, 0},    {"seek back", 0.51, 0, 0, 0},    {"steps", -1, 7, 0, 0},
        {"step back", -1, -3, 0, 0}, {"X1", 1.01, 0, 1.0, 2.49},      {"X2", 2.6, 0, 2.0, 3.31},
        {"X0.5", 0.2, 0, 0.5, 0.95}, {"seek at the end", 9, 0, 0, 0}, {"X1 from 0", 0, 0, 1.0, 3.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player.Pause();
        if (c.seek >= 0) seek(c.seek);
        if (c.steps) {
            player.StepFrames(c.steps);
            ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        }
        double t = player.CurrentPosition();
        if (c.rate > 0) {
            player.setRate(c.rate);
            playTo(c.playTo);
            t = c.playTo;
        }
        expectInStep(t, 0, kSeconds, c.what);
    }
}

// A rear camera in a file of its own that started 1.5 s after the main one:
// nothing of it before then, its frames on the main clock after, through
// seeks, steps, pauses and speed.
TEST_F(Cameras, ALateCameraInAFileOfItsOwnIsPlacedByItsOffset)
{
    constexpr double kLate = 1.5;
    load(clips.main);
    EXPECT_EQ(player.CameraCount(), 1);
    player.setCameras({CameraFeed{QLatin1Char('R'), clips.rear, -1, kLate}});
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(player.CameraCount(), 2);
    expectInStep(0, kLate, kSeconds, "loaded");
    playTo(1.3);
    expectInStep(1.3, kLate, kSeconds, "before its start");
    clock->advance(0.21);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(1.51, kLate, kSeconds, "its first frame");
    clock->advance(0.19);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(1.7, kLate, kSeconds, "after its start");
    player.Pause();
    clock->advance(1.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(1.7, kLate, kSeconds, "paused");
    seek(3.2);
    expectInStep(3.2, kLate, kSeconds, "seek");
    player.StepFrames(-2);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(3.2 - 2.0 / kMainFps, kLate, kSeconds, "steps back");
    seek(0.6);
    expectInStep(0.6, kLate, kSeconds, "seek before its start");
    player.setRate(2.0);
    playTo(2.9);
    expectInStep(2.9, kLate, kSeconds, "X2");
    // The folder's correction moves it while it plays.
    player.setCameras({CameraFeed{QLatin1Char('R'), clips.rear, -1, 1.2}});
    clock->advance(0.05);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(3.0, 1.2, kSeconds, "a new offset");
}

// A camera whose file was cut short shows nothing past its end, one that
// cannot be opened nothing at all; the main camera plays on to its end.
TEST_F(Cameras, ACameraCutShortOrMissingLeavesTheMainOnePlaying)
{
    load(clips.main);
    player.setCameras({CameraFeed{QLatin1Char('R'), clips.rearCut, -1, 0.0},
                       CameraFeed{QLatin1Char('I'), clips.dir.filePath("gone.AVI"), -1, 0.0}});
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(player.CameraCount(), 3);
    int ended = 0;
    QObject::connect(&player, &MoviePlayer::PlaybackEnded, [&] { ++ended; });
    const double cutLength = 2.0;  // at most: half the file's bytes
    playTo(1.0);
    expectInStep(1.0, 0, cutLength, "before the cut");
    EXPECT_TRUE(player.cameraImage(1).isNull());
    playTo(3.5);
    EXPECT_NEAR(player.CurrentPosition(), frameAt(3.5, kMainFps) / double(kMainFps), 1e-9);
    EXPECT_TRUE(player.cameraImage(0).isNull()) << "past the cut";
    clock->advance(1.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    EXPECT_EQ(ended, 1);
    seek(0.5);
    expectInStep(0.5, 0, cutLength, "back before the cut");
}

// On a trip the next clip's cameras (opened ahead) take over with it.
TEST_F(Cameras, ATripMovesTheCamerasOnToTheNextClip)
{
    QTemporaryDir dir;
    const QString next = dir.filePath(clipFileName(5));
    ASSERT_TRUE(QFile::copy(clips.both, next));
    load(clips.both);
    QStringList advanced;
    QObject::connect(&player, &MoviePlayer::ClipAdvanced, [&](const QString& path) { advanced << path; });
    player.setNextFileName(next);
    ASSERT_TRUE(player.waitForNextClip(kWaitMs));
    seek(3.5);
    playTo(3.9);
    expectInStep(3.9, 0, kSeconds, "before the trip");
    clock->advance(0.1);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    ASSERT_EQ(advanced, QStringList{next});
    EXPECT_EQ(player.Cameras(), (CameraFeeds{CameraFeed{QLatin1Char('R'), next, 1, 0.0}}));
    expectInStep(0, 0, kSeconds, "the next clip's start");
    clock->advance(0.7);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(0.7, 0, kSeconds, "the next clip");
    clock->advance(1.0);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    expectInStep(1.7, 0, kSeconds, "the next clip on");
}

// The views as drawn: picture-in-picture puts the rear camera's picture in a
// corner of the main one's, mirrored on demand; a click on it swaps the two,
// a drag takes it to another corner.
TEST_F(Cameras, PictureInPictureShowsTheRearCameraInACornerAndAClickSwapsThem)
{
    player.resize(640, 480);
    load(clips.both);
    seek(1.0);  // the main camera's frame 30, the rear camera's 25
    CameraView view;
    view.mode = CameraView::Mode::PictureInPicture;
    player.setCameraView(view);
    std::vector<CameraPlacement> places = player.cameraPlacements();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].camera, 0);
    EXPECT_EQ(places[1].camera, 1);
    const QRect inset = places[1].rect;
    EXPECT_EQ(inset, QRect(472, 352, 160, 120));  // a quarter of the width, 8 pixels in from the bottom right
    const QImage rear =
        extractFrame(clips.rear, 25).scaled(inset.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage main = extractFrame(clips.main, 30).scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto insetShown = [&] { return player.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inset); };
    auto rgb = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
    QImage shown = insetShown();
    EXPECT_LT(imageDifference(shown, rgb(rear)), 12.0);
    EXPECT_LT(imageDifference(shown, rgb(rear)), imageDifference(shown, rgb(main.copy(inset))));

    view.mirrorRear = true;
    player.setCameraView(view);
    shown = insetShown();
    EXPECT_LT(imageDifference(shown, rgb(rear.mirrored(true, false))), imageDifference(shown, rgb(rear)))
        << "the rear camera mirrored";

    int changed = 0;
    QObject::connect(&player, &MoviePlayer::CameraViewChanged, [&] { ++changed; });
    QTest::mouseClick(&player, Qt::LeftButton, {}, inset.center());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(player.cameraView().main, 1);
    places = player.cameraPlacements();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].camera, 1) << "the rear camera large";
    EXPECT_EQ(places[1].camera, 0);

    QTest::mousePress(&player, Qt::LeftButton, {}, places[1].rect.center());
    QTest::mouseRelease(&player, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(player.cameraView().corner, CameraView::Corner::TopLeft);
    EXPECT_EQ(player.cameraPlacements()[1].rect.topLeft(), QPoint(8, 8));
}
