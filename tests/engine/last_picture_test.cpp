// A cut recording's last pictures, checked after the clip is shown: the
// player's length and last frame once the check has ended, a check whose
// result is no longer wanted, and clips closed or replaced while it runs.
#include "engine/source/avi_scan.h"
#include "engine/source/last_picture_check.h"
#include "engine/source/media_source.h"
#include "ffmpeg_movie_player.h"

#include "engine_clips.h"
#include "input_file.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tolvin;
using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

constexpr int kWaitMs = 20000;  // bound for every wait on the player's threads
constexpr double kFrame = 1.0 / EngineClips::kFps;

// The engine's MJPEG clip cut inside its last third (no index left, as a
// power loss leaves it), with its last `zeroed` complete pictures zeros.
// `pictures` gets the number of complete chunks.
QString cutClip(const QTemporaryDir& dir, int zeroed, size_t* pictures)
{
    const QByteArray whole = readAll(EngineClips::get().mjpeg);
    QByteArray data = whole.left(whole.size() * 9 / 10);
    const QString path = dir.filePath(QStringLiteral("cut%1.AVI").arg(zeroed));
    if (!writeAll(path, data)) return {};
    const std::vector<AviChunk> frames = walkAviChunks(path, readAviLayout(path), 0, KeyFrameRule::Every).chunks[0];
    *pictures = frames.size();
    for (size_t k = frames.size() - size_t(zeroed); k < frames.size(); ++k)
        data.replace(qsizetype(frames[k].pos + 8), qsizetype(frames[k].size),
                     QByteArray(qsizetype(frames[k].size), '\0'));
    return writeAll(path, data) ? path : QString();
}

// Counts the player's DurationChanged signals and keeps the last value.
struct LengthReports {
    int count = 0;
    double last = -1;
    QMetaObject::Connection connection;
    explicit LengthReports(FfmpegMoviePlayer& player)
    {
        connection = QObject::connect(&player, &MoviePlayer::DurationChanged, [this](double seconds) {
            ++count;
            last = seconds;
        });
    }
    ~LengthReports() { QObject::disconnect(connection); }
};

}  // namespace

TEST(LastPictures, OnceTheCheckEndsTheCutClipEndsAtItsLastPictureThatDecodes)
{
    for (const int zeroed : {1, 6}) {
        SCOPED_TRACE(zeroed);
        QTemporaryDir dir;
        size_t pictures = 0;
        const QString path = cutClip(dir, zeroed, &pictures);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_GT(pictures, 20u);
        const int lastGood = int(pictures) - zeroed - 1;  // frame number of the last picture that decodes
        const double length = (lastGood + 1) * kFrame;

        auto clock = std::make_shared<ManualClock>();
        FfmpegMoviePlayer player(nullptr, clock);
        LengthReports reports(player);
        player.setFileName(path);
        ASSERT_GT(player.Duration(), 0) << player.lastError().toStdString();
        // The open gives the complete chunks' length, or the checked one when
        // the check was quicker than the rest of the open.
        const double atLoad = player.Duration();
        EXPECT_TRUE(std::abs(atLoad - pictures * kFrame) < 1e-9 || std::abs(atLoad - length) < 1e-9) << atLoad;

        TOLVIN_WAIT_TRUE(std::abs(player.Duration() - length) < 1e-9, kWaitMs);
        TOLVIN_WAIT_EQ(reports.count, atLoad == player.Duration() ? 0 : 1, kWaitMs);
        if (reports.count == 1) EXPECT_NEAR(reports.last, length, 1e-9);

        // Seeks past the end show the last good picture.
        player.SetPosition(1000.0);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        EXPECT_NEAR(player.CurrentPosition(), lastGood * kFrame, 1e-9);
        EXPECT_LT(imageDifference(player.CurrentImage(), extractFrame(EngineClips::get().mjpeg, lastGood)), 3.0);

        // Played from near the end, the last frame reported is that picture.
        std::vector<double> positions;
        int ended = 0;
        QObject::connect(&player, &MoviePlayer::PositionChanged,
                         [&positions](double p, const QString&) { positions.push_back(p); });
        QObject::connect(&player, &MoviePlayer::PlaybackEnded, [&ended] { ++ended; });
        player.SetPosition((lastGood - 3) * kFrame);
        ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        player.Play();
        for (int i = 0; i < 20 && ended == 0; ++i) {
            clock->advance(kFrame);
            ASSERT_TRUE(player.presentDueFrames(kWaitMs));
        }
        EXPECT_EQ(ended, 1);
        ASSERT_FALSE(positions.empty());
        EXPECT_NEAR(positions.back(), lastGood * kFrame, 1e-9);
        EXPECT_NEAR(player.Duration(), length, 1e-9);
        EXPECT_LE(reports.count, 1);
    }
}

TEST(LastPictures, AStoppedCheckNeverGivesItsResultAndEndsAtItsNextChunk)
{
    // The check is held inside its first chunk until stop() has returned.
    QTemporaryDir dir;
    size_t pictures = 0;
    const QString path = cutClip(dir, 6, &pictures);
    ASSERT_FALSE(path.isEmpty());
    const InputFile file(path);
    ASSERT_TRUE(file.isOpen());
    const std::vector<AviChunk> chunks = walkAviChunks(path, readAviLayout(path), 0, KeyFrameRule::Every).chunks[0];
    AVCodecParameters* params = avcodec_parameters_alloc();
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AV_CODEC_ID_MJPEG;
    params->width = 320;
    params->height = 240;

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, stopped = false;
    int asked = 0;
    int results = 0;
    {
        LastPictureCheck check(
            file, chunks, params, [&](int64_t) { ++results; },
            [&] {
                std::unique_lock lock(mutex);
                ++asked;
                entered = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return stopped; });
                return true;
            });
        ASSERT_TRUE(check.running());
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return entered; }));
        }
        check.stop();
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    }  // joins the check
    avcodec_parameters_free(&params);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(asked, 1) << "the check went on past the chunk it was in when stopped";
}

TEST(LastPictures, AClipClosedOrReplacedWhileItsCheckRunsIsSafe)
{
    QTemporaryDir dir;
    size_t pictures = 0;
    const QString cut = cutClip(dir, 6, &pictures);
    ASSERT_FALSE(cut.isEmpty());
    const QString whole = EngineClips::get().mjpeg;
    auto clock = std::make_shared<ManualClock>();
    {
        FfmpegMoviePlayer player(nullptr, clock);
        LengthReports reports(player);
        // Replaced by a whole clip at once: its length is its own, and stays so.
        player.setFileName(cut);
        player.setFileName(whole);
        ASSERT_DOUBLE_EQ(player.Duration(), 3.0);
        ASSERT_TRUE(player.waitForDecoderIdle(kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(player.Duration(), 3.0);
        EXPECT_EQ(reports.count, 0);
        // Closed at once: no clip, no length.
        player.setFileName(cut);
        player.setFileName(QString());
        QCoreApplication::processEvents();
        EXPECT_EQ(player.Duration(), 0.0);
        EXPECT_EQ(reports.count, 0);
        // The same cut clip loaded again: its own check gives its length.
        player.setFileName(cut);
        player.setFileName(cut);
        TOLVIN_WAIT_TRUE(std::abs(player.Duration() - (int(pictures) - 6) * kFrame) < 1e-9, kWaitMs);
        EXPECT_LE(reports.count, 1);
    }
    {
        // The player ends while the check runs.
        FfmpegMoviePlayer player(nullptr, clock);
        player.setFileName(cut);
    }
}
