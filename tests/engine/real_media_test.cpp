// Real recordings and damaged files: every one opens or fails cleanly, and
// cut recordings report the length of what is really in them.
#include "ffmpeg_movie_player.h"

#include "engine/source/avi_scan.h"
#include "engine_clips.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

#include <cmath>

using namespace tolvin;
using namespace tolvin::test;

namespace {

constexpr int kWaitMs = 20000;

// Frames of `path`'s video that ffmpeg decodes, as ffprobe counts them; -1 when it cannot.
int decodableFrames(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "quiet", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return -1;
    }
    bool ok = false;
    const int frames = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? frames : 0;
}

// Plays the loaded clip to its end on a stepped clock; returns the number of
// reports. Fails the test if the end does not come.
int playToEnd(FfmpegMoviePlayer& player, ManualClock& clock, int* ended)
{
    int reports = 0;
    auto c1 = QObject::connect(&player, &MoviePlayer::PositionChanged, [&](double, const QString&) { ++reports; });
    auto c2 = QObject::connect(&player, &MoviePlayer::PlaybackEnded, [&] { ++*ended; });
    player.Play();
    for (int i = 0; i < 2000 && player.state() == FfmpegMoviePlayer::State::Playing; ++i) {
        clock.advance(0.05);
        EXPECT_TRUE(player.presentDueFrames(kWaitMs));
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return reports;
}

}  // namespace

TEST(BadInput, NothingDecodableGivesNoClip)
{
    QTemporaryDir dir;
    const QByteArray clip = readAll(EngineClips::get().mjpeg);
    const tolvin::engine::AviLayout layout = tolvin::engine::readAviLayout(EngineClips::get().mjpeg);
    QByteArray random(200000, '\0');
    QRandomGenerator generator(7);
    for (char& c : random) c = char(generator.bounded(256));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        extractFrame(EngineClips::get().mjpeg, 3).save(&buffer, "JPG");
    }
    struct Case {
        const char* name;
        QByteArray data;
    };
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"RIFF header alone", clip.left(12)},
        {"headers, empty movi", clip.left(layout.moviData)},
        {"cut inside the first frame", clip.left(layout.moviData + 300)},
        {"random bytes", random},
        {"RIFF AVI then random bytes", clip.left(12) + random},
        {"a JPEG picture", jpeg},
        {"a text file", QByteArray("not a clip\n").repeated(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("00000009.AVI");
        ASSERT_TRUE(writeAll(path, c.data));
        auto clock = std::make_shared<ManualClock>();
        FfmpegMoviePlayer player(nullptr, clock);
        player.setFileName(path);
        if (std::string(c.name) == "a JPEG picture" && player.Duration() > 0) {
            // FFmpeg reads a lone JPEG as a one-frame clip; that is fine too.
            EXPECT_FALSE(player.CurrentImage().isNull());
            continue;
        }
        EXPECT_EQ(player.Duration(), 0.0);
        EXPECT_FALSE(player.lastError().isEmpty());
        EXPECT_TRUE(player.CurrentImage().isNull());
        player.Play();
        player.SetPosition(1.0);
        clock->advance(1.0);
        EXPECT_TRUE(player.presentDueFrames(kWaitMs));
        QString error;
        EXPECT_FALSE(player.SaveFrame(dir.filePath("x.bmp"), 0, &error));
    }
}

TEST(BadInput, ClipDeletedWhileLoadedPlaysOnOrEndsCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("00000001.AVI");
    ASSERT_TRUE(QFile::copy(EngineClips::get().h264, path));
    auto clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player(nullptr, clock);
    player.setFileName(path);
    ASSERT_GT(player.Duration(), 0);
    ASSERT_TRUE(QFile::remove(path));
    int ended = 0;
    playToEnd(player, *clock, &ended);
    EXPECT_EQ(ended, 1);
    player.SetPosition(1.5);
    EXPECT_TRUE(player.presentDueFrames(kWaitMs));
}

TEST(BadInput, ClipCutWhileLoadedEndsEarlyWithoutHanging)
{
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        SCOPED_TRACE(codecName(codec));
        QTemporaryDir dir;
        const QString path = dir.filePath("00000001.AVI");
        ASSERT_TRUE(QFile::copy(EngineClips::get().path(codec), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        auto clock = std::make_shared<ManualClock>();
        FfmpegMoviePlayer player(nullptr, clock);
        player.setFileName(path);
        ASSERT_DOUBLE_EQ(player.Duration(), 3.0);
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
        player.SetPosition(2.5);  // past the cut
        EXPECT_TRUE(player.presentDueFrames(kWaitMs));
        player.SetPosition(0.2);
        EXPECT_TRUE(player.presentDueFrames(kWaitMs));
        int ended = 0;
        const int reports = playToEnd(player, *clock, &ended);
        EXPECT_EQ(ended, 1);
        EXPECT_GT(reports, 3);
        EXPECT_LT(reports, 28);
    }
}

TEST(CutRecording, LengthIsWhatTheFileHolds)
{
    // Generated cut copies: k whole frames left and the next one cut, with
    // and without a header that was ever finished.
    QTemporaryDir dir;
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        const QString whole = EngineClips::get().path(codec);
        const auto layout = tolvin::engine::readAviLayout(whole);
        const auto frames =
            tolvin::engine::walkAviChunks(whole, layout, 0, tolvin::engine::KeyFrameRule::Every).chunks[0];
        const QByteArray data = readAll(whole);
        // H.264 frames come out of decode order: a cut inside a group of
        // pictures loses some of its frames, so cut it between groups.
        const std::vector<int> kept =
            codec == VideoCodec::Mjpeg ? std::vector<int>{1, 14, 23} : std::vector<int>{1, 10, 20};
        for (int k : kept) {
            for (bool zeroHeader : {false, true}) {
                SCOPED_TRACE(std::string(codecName(codec)) + " frames " + std::to_string(k) +
                             (zeroHeader ? " zeroed" : ""));
                QByteArray cut = data.left(frames[size_t(k)].pos + 8 + frames[size_t(k)].size / 2);
                if (zeroHeader) {
                    for (int at : {4, int(layout.moviData - 8)}) cut.replace(at, 4, QByteArray(4, '\0'));
                }
                const QString path = dir.filePath(clipFileName(k));
                ASSERT_TRUE(writeAll(path, cut));
                auto clock = std::make_shared<ManualClock>();
                FfmpegMoviePlayer player(nullptr, clock);
                player.setFileName(path);
                EXPECT_NEAR(player.Duration(), k / 10.0, 1e-9);
                player.SetPosition(100);
                ASSERT_TRUE(player.presentDueFrames(kWaitMs));
                EXPECT_NEAR(player.CurrentPosition(), (k - 1) / 10.0, 1e-9);
                EXPECT_LT(imageDifference(player.CurrentImage(), extractFrame(whole, k - 1)), 3.0);
                player.SetPosition(0);
                ASSERT_TRUE(player.presentDueFrames(kWaitMs));
                int ended = 0;
                EXPECT_EQ(playToEnd(player, *clock, &ended), k - 1);
                EXPECT_EQ(ended, 1);
            }
        }
    }
}

TEST(CutRecording, LastPicturesThatDoNotDecodeAreLeftOut)
{
    // A cut clip whose last whole chunks hold pictures that do not decode
    // (zeroed data) ends before them. The lossless JPEG clip, tagged MJPG,
    // holds pictures that decode only at full size.
    QTemporaryDir dir;
    const QString lossless = dir.filePath("lossless.AVI");
    {
        QString error;
        ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-c:v", "ljpeg",
                                    "-pix_fmt", "yuvj420p", "-strict", "-1"},
                                   lossless, &error))
            << error.toStdString();
        QByteArray data = readAll(lossless);
        const QByteArray head = data.left(8192).replace("LJPG", "MJPG");
        ASSERT_TRUE(writeAll(lossless, head + data.mid(8192)));
    }
    struct Case {
        const char* name;
        QString clip;
        int zeroed;  // whole chunks at the end whose data is zeroed
        int frames;  // the length found, in frames
    };
    constexpr int kWhole = 14;  // whole frames before the cut
    const std::vector<Case> cases = {
        {"MJPEG", EngineClips::get().mjpeg, 0, kWhole},     {"MJPEG", EngineClips::get().mjpeg, 1, kWhole - 1},
        {"MJPEG", EngineClips::get().mjpeg, 2, kWhole - 2}, {"lossless JPEG", lossless, 0, kWhole},
        {"lossless JPEG", lossless, 1, kWhole - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", zeroed " + std::to_string(c.zeroed));
        const auto layout = tolvin::engine::readAviLayout(c.clip);
        const auto frames =
            tolvin::engine::walkAviChunks(c.clip, layout, 0, tolvin::engine::KeyFrameRule::Every).chunks[0];
        ASSERT_GT(frames.size(), size_t(kWhole));
        QByteArray cut = readAll(c.clip).left(frames[kWhole].pos + 8 + frames[kWhole].size / 2);
        for (int i = kWhole - c.zeroed; i < kWhole; ++i)
            cut.replace(frames[size_t(i)].pos + 8, frames[size_t(i)].size, QByteArray(frames[size_t(i)].size, '\0'));
        const QString path = dir.filePath(clipFileName(1));
        ASSERT_TRUE(writeAll(path, cut));
        FfmpegMoviePlayer player(nullptr, std::make_shared<ManualClock>());
        player.setFileName(path);
        // The last pictures are checked after the open, on a thread of its own.
        TOLVIN_WAIT_TRUE(std::abs(player.Duration() - c.frames / 10.0) < 1e-9, 20000);
        EXPECT_NEAR(player.Duration(), c.frames / 10.0, 1e-9) << player.lastError().toStdString();
    }
}

TEST(RealClips, EveryFileOpensOrFailsCleanly)
{
    const QString media = sharedMediaDir();
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media next to the source tree");
    // name -> expected length in seconds; -1: the count of frames ffmpeg decodes
    // (cut files), 0: nothing decodes.
    struct Case {
        const char* file;
        double length;
    };
    const std::vector<Case> cases = {
        {"dashcam_named/00000001.AVI", 2.1},
        {"dashcam_named/00000002.AVI", 0.4},
        {"dashcam_named/00000003.AVI", -1},
        {"dashcam_named/00000004.AVI", -1},
        {"dashcam_named/00000005.AVI", 0},
        {"real/exiftool__Pentax.avi", 0},
        {"real/exiftool__RIFF.avi", 0},
        {"real/hachoir__smallville.s03e02.avi", 0},
        {"real/fate__cinepak__laracroft-cinepak-partial.avi", -1},
        {"real/fate__msvideo1__toon.avi", -1},
        {"real/fate__tscc__oneminute.avi", 56.6},
        {"real/fate__mpeg2video__VCR2test.avi", 10.488228},
        {"real/fate__h264__ref_10.avi", 1.251564},
        {"real/generalplus-1080p__MOVI0001.avi", 2.1},
        {"real/generalplus-vga__MOVI0000.avi", 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = media + "/" + c.file;
        ASSERT_TRUE(QFileInfo::exists(path));
        auto clock = std::make_shared<ManualClock>();
        FfmpegMoviePlayer player(nullptr, clock);
        player.setFileName(path);
        if (c.length == 0) {
            EXPECT_EQ(player.Duration(), 0.0);
            EXPECT_FALSE(player.lastError().isEmpty());
            continue;
        }
        ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
        if (c.length > 0) {
            EXPECT_NEAR(player.Duration(), c.length, 0.001);
        } else {
            const int frames = decodableFrames(path);
            ASSERT_GT(frames, 0);
            // Within one frame of what ffmpeg decodes, far below the header's claim.
            const double perFrame = 1.0 / (QString(c.file).contains("cinepak") ? 12
                                           : QString(c.file).contains("toon")  ? 8
                                                                               : 30);
            EXPECT_NEAR(player.Duration(), frames * perFrame, perFrame * 1.01) << frames << " frames decode";
        }
        EXPECT_FALSE(player.CurrentImage().isNull());
        player.SetPosition(player.Duration());
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        EXPECT_LT(player.CurrentPosition(), player.Duration());
        EXPECT_FALSE(player.CurrentImage().isNull());
        player.SetPosition(0);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        int ended = 0;
        playToEnd(player, *clock, &ended);
        EXPECT_EQ(ended, 1);
    }
}

// A recorder pads frames it dropped by repeating the previous frame's index
// entry: in this clip no picture starts at frames 4 and 10 (the ones before
// last on). A seek there shows the picture that covers that time, and steps
// back pass over the gap instead of sticking at the picture after it.
TEST(RealClips, SeeksAndStepsOverDroppedFramesShowThePictureOfThatTime)
{
    const QString media = sharedMediaDir();
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media next to the source tree");
    auto clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer player(nullptr, clock);
    player.setFileName(media + "/real/generalplus-1080p__MOVI0001.avi");
    ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
    const double frame = 1.0 / 30;
    for (const auto& [asked, shown] : std::vector<std::pair<int, int>>{{4, 3}, {10, 9}, {5, 5}, {3, 3}}) {
        player.SetPosition(asked * frame);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        EXPECT_NEAR(player.CurrentPosition(), shown * frame, 1e-6) << "asked for frame " << asked;
    }
    player.SetPosition(12 * frame);
    ASSERT_TRUE(player.presentDueFrames(kWaitMs));
    std::vector<int> stepped;
    for (int i = 0; i < 6; ++i) {
        player.StepFrames(-1);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        stepped.push_back(int(std::lround(player.CurrentPosition() / frame)));
    }
    EXPECT_EQ(stepped, (std::vector<int>{11, 9, 8, 7, 6, 5}));
}
