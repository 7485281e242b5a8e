// The arithmetic under the position slider: the second under the mouse, and
// positions turned into whole seconds on a slider.
#include "seeking.h"
#include "slider_values.h"

#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin {
namespace {

TEST(HoverSecond, DividesByTheScaleCutsAndCaps)
{
    struct Case {
        double x;
        qint16 scale;
        qint16 clipSeconds;
        qint16 expected;
    };
    const Case cases[] = {
        {1500, 147, 61, 10},  // 100 pixels at 96 dots per inch
        {9000, 147, 61, 61},  // the right end of a 600-pixel slider
        {12000, 147, 61, 61},  // dragged past the right end
        {146.9, 147, 61, 0},  // cut, not rounded
        {293.9, 147, 61, 1},
        {-300, 147, 61, 0},  // dragged left of the slider
        {5, 1, 0, 0},  // no clip: capped at 0
        {std::numeric_limits<double>::infinity(), 147, 61, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(hoverSecondFor(c.x, c.scale, c.clipSeconds), std::optional<qint16>(c.expected));
    }
}

TEST(HoverSecond, NoScaleGivesNoSecond)
{
    EXPECT_EQ(hoverSecondFor(1500, 0, 61), std::nullopt);
    EXPECT_EQ(hoverSecondFor(1500, -3, 61), std::nullopt);
    EXPECT_EQ(hoverSecondFor(std::nan(""), 147, 61), std::nullopt);
}

TEST(WholeSeconds, RoundsHalfToEvenWithinTheSixteenBitRange)
{
    const std::pair<double, qint16> cases[] = {
        {75.5, 76}, {74.5, 74}, {12.5, 12}, {13.5, 14}, {0.4, 0}, {0.6, 1}, {-3, 0}, {40000, 32767}, {std::nan(""), 0},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(wholeSeconds(in), out);
    }
}

TEST(SliderSeconds, RoundsHalfToEvenAndStaysInRange)
{
    QSlider slider;
    slider.setRange(0, 61);
    const std::pair<double, int> cases[] = {
        {11.5, 12},  {12.5, 12}, {0.6, 1},    {61.4, 61},        {62.5, 61},
        {1e300, 61}, {-0.6, 0},  {-1e300, 0}, {std::nan(""), 0},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(setSliderSeconds(&slider, in), out);
        EXPECT_EQ(slider.value(), out);
    }
}

}  // namespace
}  // namespace tolvin
