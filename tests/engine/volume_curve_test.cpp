// The loudness curve of Volume: silent at -10000, full at 0, and the cube of
// the slider's place between, as the engine's sound path applies it.
#include "engine/sound/volume_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tolvin::engine;

namespace {

double decibels(double gain) { return 20 * std::log10(gain); }

TEST(VolumeCurve, CubicBetweenSilenceAndFullLoudness)
{
    struct Case {
        int volume;
        double gain;
        const char* what;
    };
    const std::vector<Case> cases = {
        {0, 1.0, "full"},
        {500, 1.0, "above full stays full"},
        {-500, 0.857375, "one step of the keys below full: -1.3 dB"},
        {-5000, 0.125, "half the slider: -18 dB"},
        {-7500, 0.015625, "a quarter of the slider: -36 dB"},
        {-9000, 0.001, "a tenth of the slider: -60 dB"},
        {-9999, 1e-12, "the last step before silence is all but silent"},
        {-10000, 0.0, "silent"},
        {-12000, 0.0, "below silent stays silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(volumeCurveGain(c.volume), c.gain, c.gain * 1e-9 + 1e-15);
        // The sound path applies the same curve.
        EXPECT_NEAR(volumeToGain(c.volume), c.gain, c.gain * 1e-9 + 1e-15);
    }
    EXPECT_NEAR(decibels(volumeToGain(-5000)), -18.06, 0.01);
}

TEST(VolumeCurve, EveryStepOfTheSliderIsQuieterThanTheOneAbove)
{
    // The slider and the keys move Volume by 100 or 500; no step is lost or reversed.
    double above = volumeToGain(0);
    for (int volume = -100; volume >= -10000; volume -= 100) {
        const double gain = volumeToGain(volume);
        EXPECT_LT(gain, above) << volume;
        above = gain;
    }
    EXPECT_EQ(above, 0.0);
}

}  // namespace
