// A clip's reduced pictures and its length: the same length the player
// finds, whole or cut, and pictures that show the right frame.
#include "clip_pictures.h"

#include "clip_probe.h"
#include "engine/source/avi_scan.h"
#include "engine_clips.h"
#include "picture_size_header.h"
#include "thumbnail_test_files.h"

#include <QDir>

#include <sys/stat.h>

namespace tolvin {
namespace {

using namespace test;

// Checks two engine clips, their cut copies and, when present, four shared recorder clips. Each
// must open, read by index and report exactly the length probeClipLength finds.
TEST(ClipPictures, LengthIsThePlayersForWholeAndCutClips)
{
    QTemporaryDir dir;
    QStringList clips{EngineClips::get().mjpeg, EngineClips::get().h264};
    // clips[2] is this cut MJPEG copy, checked against 1.7 s after the loop, so the order of these
    // appends matters.
    clips << cutCopy(EngineClips::get().mjpeg, 17, dir.filePath("00000003.AVI"));
    clips << cutCopy(EngineClips::get().h264, 22, dir.filePath("00000004.AVI"));
    const QString media = sharedMediaDir();
    // Without the shared media only the local clips are checked. The skip-or-fail comes after the
    // loop, so those checks still count.
    if (!media.isEmpty())
        for (const char* name : {"00000001.AVI", "00000002.AVI", "00000003.AVI", "00000004.AVI"})
            clips << QDir(media).filePath(QStringLiteral("dashcam_named/") + QLatin1String(name));
    for (const QString& clip : clips) {
        ASSERT_FALSE(clip.isEmpty());
        QString error;
        const auto pictures = ClipPictures::open(clip, &error);
        ASSERT_TRUE(pictures) << clip.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(pictures->readsByIndex()) << clip.toStdString();
        // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, so both sides must derive
        // the length the same way.
        EXPECT_DOUBLE_EQ(pictures->length(), probeClipLength(clip)) << clip.toStdString();
    }
    EXPECT_NEAR(ClipPictures::open(clips[2])->length(), 1.7, 1e-9);  // 17 complete frames at 10 fps
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media: the real clips were not compared");
}

TEST(ClipPictures, PicturesShowTheirFrameAtReducedSize)
{
    // MJPEG: the frame of that time; H.264: the key frame nearest to it
    // (one a second, so 1.9 s gives the frame at 2 s).
    struct Case {
        VideoCodec codec;
        double seconds;
        int frame;
    };
    // At 10 fps, 1.25 s truncates to frame 12. 9 s lies past the 3 s end and gives the last frame,
    // 29. For H.264, 1.3 s gives the nearest key frame, frame 10 at 1 s.
    for (const Case& c :
         {Case{VideoCodec::Mjpeg, 0, 0}, Case{VideoCodec::Mjpeg, 1.25, 12}, Case{VideoCodec::Mjpeg, 9, 29},
          Case{VideoCodec::H264, 0, 0}, Case{VideoCodec::H264, 1.3, 10}, Case{VideoCodec::H264, 1.9, 20}}) {
        const QString clip = EngineClips::get().path(c.codec);
        auto pictures = ClipPictures::open(clip);
        ASSERT_TRUE(pictures);
        const QImage picture = pictures->picture(c.seconds, QSize(160, 160));
        ASSERT_FALSE(picture.isNull());
        // The 320x240 picture is bounded by its width in the 160 square, so its height is 160 * 3
        // / 4 = 120.
        EXPECT_EQ(picture.size(), QSize(160, 120));
        const double here = differenceToFrame(picture, clip, c.frame);
        EXPECT_LT(here, 12.0) << codecName(c.codec) << " at " << c.seconds;
        // The burned-in frame number tells frames apart.
        const int other = c.frame >= 15 ? c.frame - 10 : c.frame + 10;
        EXPECT_LT(here, differenceToFrame(picture, clip, other)) << codecName(c.codec) << " at " << c.seconds;
    }
}

TEST(ClipPictures, ACutClipsFirstPictureIsItsFirstFrame)
{
    QTemporaryDir dir;
    struct Case {
        QString clip;
        const char* what;
    };
    std::vector<Case> cases{{cutCopy(EngineClips::get().mjpeg, 12, dir.filePath("00000001.AVI")), "cut MJPEG"},
                            {cutCopy(EngineClips::get().h264, 15, dir.filePath("00000002.AVI")), "cut H.264"}};
    const QString media = sharedMediaDir();
    if (!media.isEmpty()) {
        cases.push_back({QDir(media).filePath(QStringLiteral("dashcam_named/00000003.AVI")), "real cut 1080p MJPEG"});
        cases.push_back(
            {QDir(media).filePath(QStringLiteral("dashcam_named/00000004.AVI")), "real, header never finished"});
    }
    for (const Case& c : cases) {
        auto pictures = ClipPictures::open(c.clip);
        ASSERT_TRUE(pictures) << c.what;
        // The 256 box only bounds the larger side, while the content must still match frame 0
        // within 8.
        const QImage first = pictures->picture(0, QSize(256, 256));
        ASSERT_FALSE(first.isNull()) << c.what;
        EXPECT_LE(std::max(first.width(), first.height()), 256) << c.what;
        EXPECT_LT(differenceToFrame(first, c.clip, 0), 8.0) << c.what;
    }
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media: the real cut clips were not compared");
}

TEST(ClipPictures, WhatIsNoClipSaysWhyAtOnce)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("00000001.AVI");
    ASSERT_TRUE(writeAll(empty, {}));
    const QString garbage = dir.filePath("00000002.AVI");
    ASSERT_TRUE(writeAll(garbage, QByteArray(64 * 1024, '\x5a')));
    const QString fifo = dir.filePath("00000003.AVI");
    // A FIFO gives no data until a writer opens it, and open must reject it with a message like
    // the other non-clips.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Headers and chunks in place, but no picture in them.
    const QString noise = dir.filePath("00000004.AVI");
    // Makes a copy of the MJPEG clip with each video payload zeroed. chunk.pos + 8 skips the
    // chunk's id and size fields, so the headers and the index stay intact.
    QByteArray data = readAll(EngineClips::get().mjpeg);
    const auto layout = engine::readAviLayout(EngineClips::get().mjpeg);
    const engine::AviWalk walk =
        engine::walkAviChunks(EngineClips::get().mjpeg, layout, 0, engine::KeyFrameRule::Every);
    for (const auto& chunk : walk.chunks[0])
        data.replace(chunk.pos + 8, chunk.size, QByteArray(qsizetype(chunk.size), '\0'));
    ASSERT_TRUE(writeAll(noise, data));

    // Each of these must fail in open itself and fill error.
    for (const QString& path : {empty, garbage, fifo, dir.filePath("missing.AVI")}) {
        QString error;
        EXPECT_FALSE(ClipPictures::open(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
    }
    QString error;
    auto pictures = ClipPictures::open(noise, &error);
    ASSERT_TRUE(pictures) << error.toStdString();  // its index is whole
    for (double at : {0.0, 1.5, 2.9}) {
        // error is cleared each time, so every failing picture call must set its own message.
        error.clear();
        EXPECT_TRUE(pictures->picture(at, QSize(128, 128), &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ClipPictures, RealRecorderPicturesDecodeDespiteTheirExtraBytes)
{
    const QString media = sharedMediaDir();
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media");
    // Every JPEG of these clips has stray bytes before its end marker.
    for (const char* name : {"dashcam_named/00000001.AVI", "dashcam_named/00000002.AVI"}) {
        const QString clip = QDir(media).filePath(QLatin1String(name));
        auto pictures = ClipPictures::open(clip);
        ASSERT_TRUE(pictures) << name;
        const QImage first = pictures->picture(0, QSize(256, 256));
        ASSERT_FALSE(first.isNull()) << name;
        EXPECT_LT(differenceToFrame(first, clip, 0), 8.0) << name;
        // Besides the first picture, a later one must decode too.
        EXPECT_FALSE(pictures->picture(0.3, QSize(256, 256)).isNull()) << name;
    }
}

TEST(ClipPictures, APictureSizeTheHeaderLiesAboutIsTakenFromThePictures)
{
    // The header names another size than the 320x240 pictures hold; the
    // thumbnails are those of the honest clip, shape and content.
    QTemporaryDir dir;
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        const QString honest = EngineClips::get().path(codec);
        auto reference = ClipPictures::open(honest);
        ASSERT_TRUE(reference);
        for (const HeaderPictureSize& lie : lyingHeaderPictureSizes()) {
            SCOPED_TRACE(std::string(codecName(codec)) + ", header " + lie.what);
            const QString clip =
                dir.filePath(QStringLiteral("%1-%2x%3.AVI").arg(codecName(codec)).arg(lie.width).arg(lie.height));
            ASSERT_TRUE(copyWithHeaderPictureSize(honest, clip, lie.width, lie.height));
            // ASSERT_* returns only from the enclosing function, here the lambda, so a failed
            // assertion ends just this header case and the loops continue.
            [&] {  // every case is tried, whatever an earlier one gave
                QString error;
                auto pictures = ClipPictures::open(clip, &error);
                ASSERT_TRUE(pictures) << error.toStdString();
                // The first picture may be decoded at full size (the size is
                // not known yet) and scaled down: a little off the reduced
                // decode, far from the picture a second later.
                for (double seconds : {0.0, 1.0}) {
                    const QImage expected = reference->picture(seconds, QSize(160, 160));
                    const QImage other = reference->picture(seconds + 1.0, QSize(160, 160));
                    const QImage picture = pictures->picture(seconds, QSize(160, 160), &error);
                    ASSERT_FALSE(picture.isNull()) << error.toStdString();
                    EXPECT_EQ(picture.size(), QSize(160, 120)) << "at " << seconds;
                    // The picture must be under 5 away from the honest clip at the same time, and
                    // closer to it than to the honest picture one second later. A picture of the
                    // right size but from the wrong time fails this.
                    EXPECT_LT(imageDifference(picture, expected), 5.0) << "at " << seconds;
                    EXPECT_LT(imageDifference(picture, expected), imageDifference(picture, other)) << "at " << seconds;
                }
            }();
        }
    }
}

}  // namespace
}  // namespace tolvin
