#include "layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvin {
namespace {

constexpr double kTol = 0.5;  // units

struct SizeCase {
    const char* what;
    double widthPx, heightPx;  // window asked for
    double dpi;
    double baseWidthPx, baseHeightPx;
    double expectWidthPx, expectHeightPx;  // after spring-back
};

// One table over window sizes; the invariants below hold for every row.
const SizeCase kSizes[] = {
    {"start-up width", 1080, 520, 96, 1080, 520, 1080, 520},
    {"wider and taller", 1400, 800, 96, 1080, 520, 1400, 800},
    {"maximised on 1920x1080", 1920, 1050, 96, 1080, 520, 1920, 1050},
    {"narrower than the minimum", 1070, 520, 96, 1080, 520, 1080, 520},
    {"just above the minimum", 1075, 520, 96, 1080, 520, 1075, 520},
    {"lower than 500 px", 1080, 480, 96, 1080, 520, 1080, 520},
    {"both too small", 900, 300, 96, 1200, 600, 1200, 600},
    {"120 dots per inch", 1350, 650, 120, 1350, 650, 1350, 650},
};

class LayoutSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LayoutSizes, PlacesEveryControlFromTheWindowSize)
{
    const SizeCase& c = GetParam();
    const double u = 1440.0 / c.dpi;  // units per pixel
    LayoutInput in;
    in.unitsPerPixelX = in.unitsPerPixelY = u;
    in.width = c.widthPx * u;
    in.height = c.heightPx * u;
    in.baseWidth = c.baseWidthPx * u;
    in.baseHeight = c.baseHeightPx * u;
    in.label1 = {72.7 * u, 16.7 * u};
    in.namePlay = {392.7 * u, 16.7 * u};
    in.slider1Height = 24.7 * u;
    in.speaker = {48.7 * u, 48.7 * u};
    in.slider2Height = 24.7 * u;
    const LayoutResult r = computeLayout(in);

    EXPECT_NEAR(r.width, c.expectWidthPx * u, kTol);
    EXPECT_NEAR(r.height, c.expectHeightPx * u, kTol);
    EXPECT_GE(r.buttonGap, 10);
    // The video is W - 400 px by H - 200 px at (8, 36).
    EXPECT_NEAR(r.video.left(), 8 * u, kTol);
    EXPECT_NEAR(r.video.top(), 36 * u, kTol);
    EXPECT_NEAR(r.video.width(), r.width - 400 * u, kTol);
    EXPECT_NEAR(r.video.height(), r.height - 200 * u, kTol);
    EXPECT_EQ(r.displayWidth, std::lround(c.expectWidthPx - 400));
    // The bar spans the width less 240 units from 8 px in (8 px short of the
    // right edge at 96 dots per inch); every button is 75 px square.
    EXPECT_NEAR(r.bar[SlotExit].right(), r.width - 240 + 8 * u, kTol);
    for (const QRectF& b : r.bar) {
        EXPECT_NEAR(b.width(), 75 * u, kTol);
        EXPECT_NEAR(b.top(), r.bar[0].top(), kTol);
    }
    // The right-hand column does not depend on the window size.
    EXPECT_NEAR(r.columns[2], 400 * u - 8 * u - 1680, 1);
    EXPECT_NEAR(r.label9[2].width(), r.columns[2], 1);
    EXPECT_NEAR(r.list3.width(), 1490 + r.columns[2], 1);
    EXPECT_NEAR(r.list3.left(), r.video.right() + 20, kTol);
    // The mute row ends level with the video's bottom; the speaker keeps its size.
    EXPECT_NEAR(r.speaker.bottom(), r.video.bottom(), kTol);
    EXPECT_NEAR(r.speaker.width(), 48.7 * u, kTol);
    EXPECT_NEAR(r.slider2.center().y(), r.speaker.center().y(), kTol);
    EXPECT_NEAR(r.slider2.right(), r.list3.right() - 20, kTol);
    // Without a clip the slider scale is 1.
    EXPECT_EQ(r.sliderScale, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutSizes, ::testing::ValuesIn(kSizes), [](const auto& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Layout, WorkedResultAtStartUpWidth)
{
    LayoutInput in;
    in.width = 1080 * 15;
    in.height = 520 * 15;
    in.baseWidth = in.width;
    const LayoutResult r = computeLayout(in);
    EXPECT_NEAR(r.buttonGap, 110.0 / 3, 1e-9);
    const double lefts[] = {8, 83.7, 159.3, 235, 310.7, 386.3, 463.8, 539.4, 615.1, 690.8, 768.2, 843.9, 921.3, 997};
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(r.bar[i].left() / 15, lefts[i], 0.05) << "button " << i;
    EXPECT_NEAR(r.columns[2] / 15, 280, 1e-9);
    EXPECT_NEAR(r.list3.width() / 15, 379.3, 0.05);
    EXPECT_EQ(r.displayWidth, 680);
    EXPECT_EQ(r.displayHeight, 320);
}

TEST(Layout, MinimumSize)
{
    EXPECT_NEAR(minimumLayoutWidth(15) / 15, 1074.7, 0.05);
    EXPECT_NEAR(minimumLayoutHeight(15) / 15, 500, 1e-9);
}

TEST(Layout, SliderScale)
{
    struct Case {
        double width;
        qint16 seconds;
        qint16 scale;
    };
    const Case cases[] = {{9000, 61, 147}, {9000, 0, 1}, {0, 61, 1}, {-5, 10, 1}, {9000, 9001, 0}, {100, 3, 33}};
    for (const Case& c : cases) EXPECT_EQ(sliderScaleFor(c.width, c.seconds), c.scale) << c.width << " / " << c.seconds;
}

}  // namespace
}  // namespace tolvin
