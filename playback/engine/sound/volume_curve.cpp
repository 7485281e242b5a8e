/*
 * Maps a Volume value to a linear gain along a cubic curve, and scales samples by that gain in
 * 16.16 fixed point.
 */
#include "engine/sound/volume_curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvin::engine {

double volumeCurveGain(int volume)
{
    if (volume <= kSilentVolume) return 0.0;
    // Volume -5000 gives place 0.5, so the gain is 0.125.
    const double place = double(std::min(volume, kFullVolume) - kSilentVolume) / double(kFullVolume - kSilentVolume);
    return place * place * place;
}

void applyGain(int16_t* samples, long long count, double gain)
{
    // A gain of 1 or more leaves the samples untouched; nothing is amplified.
    if (gain >= 1.0) return;
    if (gain <= 0.0) {
        std::memset(samples, 0, size_t(count) * sizeof(int16_t));
        return;
    }
    // Gain 0.125 gives scale 8192, so sample 1000 becomes 125.
    const int scale = int(std::lround(gain * 65536.0));
    for (long long i = 0; i < count; ++i) samples[i] = int16_t((int32_t(samples[i]) * scale) >> 16);
}

}  // namespace tolvin::engine
