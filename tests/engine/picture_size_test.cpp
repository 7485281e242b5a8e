// Which header picture sizes are believed, and the size a picture is shown at.
#include "engine/decode/picture_size.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tolvin::engine;

// Checks the picture-size helpers against case tables: which header sizes plausiblePictureSize
// accepts, how forgetImplausiblePictureSize and limitPictureSize clear rejected sizes from codec
// parameters and a decoder context before decoding, and how displaySizeFor scales the shown width
// by the pixel shape. Each case allocates and frees its own FFmpeg structs, so cases do not share
// state.
TEST(PictureSize, OnlyPlausibleHeaderSizesAreBelieved)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        int width, height;
        bool plausible;
    };
    // Sides from 1 to 8192 pass; zero, negative or 8193 fail, and so do long thin shapes: 16x1
    // passes but 17x1 fails.
    const Case cases[] = {
        {320, 240, true},   {1920, 1080, true},    {7680, 4320, true},  {8192, 8192, true},
        {1, 1, true},       {16, 1, true},         {1, 16, true},       {17, 1, false},
        {1, 100000, false}, {65535, 65535, false}, {kMax, kMax, false}, {-320, 240, false},
        {320, -240, false}, {0, 0, false},         {0, 240, false},     {8193, 4320, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plausiblePictureSize(c.width, c.height), c.plausible) << c.width << "x" << c.height;
}

TEST(PictureSize, AnImplausibleHeaderSizeIsForgottenBeforeDecoding)
{
    struct Case {
        int width, height;
        int keptWidth, keptHeight;
    };
    for (const Case& c :
         {Case{320, 240, 320, 240}, Case{65535, 65535, 0, 0}, Case{-320, 240, 0, 0}, Case{1, 100000, 0, 0}}) {
        AVCodecParameters* params = avcodec_parameters_alloc();
        ASSERT_TRUE(params);
        params->codec_type = AVMEDIA_TYPE_VIDEO;
        params->width = c.width;
        params->height = c.height;
        forgetImplausiblePictureSize(params);
        EXPECT_EQ(params->width, c.keptWidth) << c.width << "x" << c.height;
        EXPECT_EQ(params->height, c.keptHeight) << c.width << "x" << c.height;

        AVCodecContext* decoder = avcodec_alloc_context3(nullptr);
        ASSERT_TRUE(decoder);
        decoder->width = c.width;
        decoder->height = c.height;
        // The decoder context is checked apart from the parameters: a rejected size becomes 0x0 on
        // both, while a plausible one is kept.
        limitPictureSize(decoder);
        EXPECT_EQ(decoder->width, c.keptWidth) << c.width << "x" << c.height;
        EXPECT_EQ(decoder->height, c.keptHeight) << c.width << "x" << c.height;
        // The cast to int64_t keeps the product from overflowing int.
        EXPECT_EQ(decoder->max_pixels, int64_t(kMaxPictureSide) * kMaxPictureSide);
        avcodec_free_context(&decoder);
        avcodec_parameters_free(&params);
    }
}

TEST(PictureSize, ThePictureIsShownStretchedByAPlausiblePixelShape)
{
    struct Case {
        AVRational sar;
        QSize shown;
    };
    // Only the width changes: 320 * 4/3 = 426.67 shows as 427. Shapes from 1:4 to 4:1 apply; 5:1,
    // 1:100000, zero, negative or a zero denominator leave 320x240.
    const Case cases[] = {
        {{0, 1}, QSize(320, 240)}, {{1, 1}, QSize(320, 240)},      {{4, 3}, QSize(427, 240)},
        {{1, 2}, QSize(160, 240)}, {{4, 1}, QSize(1280, 240)},     {{1, 4}, QSize(80, 240)},
        {{5, 1}, QSize(320, 240)}, {{1, 100000}, QSize(320, 240)}, {{-1, 1}, QSize(320, 240)},
        {{1, 0}, QSize(320, 240)},
    };
    for (const Case& c : cases) EXPECT_EQ(displaySizeFor(320, 240, c.sar), c.shown) << c.sar.num << ":" << c.sar.den;
}
