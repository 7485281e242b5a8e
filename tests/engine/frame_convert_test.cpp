// Colour conversion: full-range JPEG pictures keep their levels, quietly.
#include "engine/picture/frame_convert.h"
#include "engine/source/media_source.h"

#include "engine_clips.h"

#include <QLoggingCategory>

using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

// A one-colour clip of `color` (0xRRGGBB) made by the ffmpeg command.
bool makeSolidClip(const QString& path, const QString& color, bool mjpeg)
{
    // A 64x64 picture at 10 frames a second for 0.3 s, which is three frames.
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("color=c=0x%1:s=64x64:r=10:d=0.3").arg(color)};
    // The MJPEG case codes full-range yuvj420p. The H.264 case uses limited-range yuv420p at qp 0,
    // which is lossless.
    if (mjpeg)
        args << "-c:v"
             << "mjpeg"
             << "-pix_fmt"
             << "yuvj420p"
             << "-q:v"
             << "2";
    else
        args << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p"
             << "-qp"
             << "0";
    return makeWithFfmpeg(args << "-f"
                               << "avi",
                          path);
}

// Kept global because a QtMessageHandler is a plain function pointer and cannot capture a local
// list.
QStringList g_messages;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

}  // namespace

TEST(FrameConvert, FullAndLimitedRangeKeepTheirLevels)
{
    QTemporaryDir dir;
    // FFmpeg's own complaints come through the "tolvin.ffmpeg" category; none
    // may be about the yuvj formats.
    QLoggingCategory::setFilterRules("tolvin.ffmpeg.debug=true");
    // The previous handler is put back only after every case has run. An ASSERT failure inside the
    // loop would return early and leave this handler installed.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    g_messages.clear();
    struct Case {
        const char* color;
        int level;
        bool mjpeg;
    };
    // Each case pairs a colour with the level every channel must keep within ±2. Both ranges are
    // covered: mid-dark and light in full-range MJPEG, and mid-dark in limited-range H.264.
    for (const Case& c : std::vector<Case>{{"404040", 64, true}, {"c0c0c0", 192, true}, {"404040", 64, false}}) {
        SCOPED_TRACE(std::string(c.color) + (c.mjpeg ? " MJPEG" : " H.264"));
        const QString path = dir.filePath("solid.AVI");
        ASSERT_TRUE(makeSolidClip(path, c.color, c.mjpeg));
        QString error;
        auto source = MediaSource::open(path, false, 5000, &error);
        ASSERT_TRUE(source) << error.toStdString();
        const DecodedFrame frame = source->takeFirstFrame();
        FrameConverter converter;
        // An empty QSize converts at the picture's own size, and 32x32 exercises the scaled path.
        // The middle pixel is checked either way.
        for (QSize size : {QSize(), QSize(32, 32)}) {
            const QImage image = converter.toImage(frame.frame.get(), size);
            ASSERT_FALSE(image.isNull());
            const QColor pixel = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_NEAR(pixel.red(), c.level, 2);
            EXPECT_NEAR(pixel.green(), c.level, 2);
            EXPECT_NEAR(pixel.blue(), c.level, 2);
        }
        std::vector<uint8_t> bmp;
        ASSERT_TRUE(converter.toBmpPixels(frame.frame.get(), bmp));
        // Row 32 times 64 pixels times 3 bytes, plus column 32 times 3, is the first byte of the
        // middle pixel. This offset holds only if rows carry no padding, and a 192-byte row needs
        // none for 4-byte alignment.
        EXPECT_NEAR(bmp[size_t(32 * 64 * 3 + 32 * 3)], c.level, 2);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules("tolvin.ffmpeg.debug=false");
    // Checked after the handler is restored, so a failure message here does not land back in
    // g_messages.
    for (const QString& message : g_messages) EXPECT_FALSE(message.contains("deprecated")) << message.toStdString();
}

TEST(FrameConvert, FitInsideKeepsTheAspect)
{
    // 1920x1080 into 680x320 is limited by the height: 320 × 1920 / 1080 ≈ 568.9, rounded to 569.
    // 640x480 into 1920x1080 gives 1080 × 4 / 3 = 1440. A zero dimension in the box gives an empty
    // size, and a 1x1 box still yields 1x1.
    EXPECT_EQ(fitInside({1920, 1080}, {680, 320}), QSize(569, 320));
    EXPECT_EQ(fitInside({640, 480}, {1920, 1080}), QSize(1440, 1080));
    EXPECT_EQ(fitInside({320, 240}, {320, 240}), QSize(320, 240));
    EXPECT_EQ(fitInside({320, 240}, {0, 240}), QSize());
    EXPECT_EQ(fitInside({1920, 1080}, {1, 1}), QSize(1, 1));
}
