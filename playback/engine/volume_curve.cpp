/*
 * Maps a volume setting to a gain from 0 to 1 along a cube curve, silent at or below
 * kSilentVolume.
 */
#include "volume_curve.h"

#include <algorithm>

namespace tolvin::engine {

double volumeCurveGain(int volume)
{
    if (volume <= kSilentVolume) return 0.0;
    const double place = double(std::min(volume, kFullVolume) - kSilentVolume) / double(kFullVolume - kSilentVolume);
    return place * place * place;
}

}  // namespace tolvin::engine
