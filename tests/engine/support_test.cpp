// The shared test helpers make what the other tests rely on.
#include "test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvin::test;

// Each codec makes a 2 s clip at 10 fps, so frames 0 to 19 exist and index 20 must come back null;
// with no size given the frames are 320x240, and the first and last must differ by more than 5 as
// imageDifference measures it, so the numbered frames can be told apart.
TEST(TestSupport, MadeClipsHoldNumberedFramesThatCanBeExtracted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        // Mjpeg gets clip number 1 and H264 number 2, so the two clips never share a file.
        const QString path = dir.filePath(clipFileName(codec == VideoCodec::Mjpeg ? 1 : 2));
        QString error;
        ASSERT_TRUE(makeClip(path, ClipShape{codec, 2.0, 10}, &error)) << error.toStdString();
        const QImage first = extractFrame(path, 0);
        const QImage last = extractFrame(path, 19);
        ASSERT_EQ(first.size(), QSize(320, 240));
        ASSERT_EQ(last.size(), QSize(320, 240));
        EXPECT_GT(imageDifference(first, last), 5.0);
        EXPECT_TRUE(extractFrame(path, 20).isNull());
    }
}

// clipFileName pads the number to eight digits and adds an upper-case .AVI; without a shared
// folder the test skips or fails as TOLVIN_SKIP_OR_FAIL decides.
TEST(TestSupport, NamesAndSharedFolder)
{
    EXPECT_EQ(clipFileName(1), QStringLiteral("00000001.AVI"));
    EXPECT_EQ(clipFileName(12345678), QStringLiteral("12345678.AVI"));
    const QString media = sharedMediaDir();
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no shared sample folder (../shared/media)");
    EXPECT_TRUE(QFileInfo::exists(media + "/MANIFEST.md"));
}
