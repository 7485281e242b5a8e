#pragma once
// The loudness curve behind the video control's Volume: -10000 is silence,
// 0 full loudness, and the volume slider moves Volume in even steps between.
// The gain follows the cube of the slider's place, the curve mpv and
// PulseAudio use for theirs: half the slider is about -18 dB, a tenth of it
// -60 dB, one step of the keys (5 %) below full about -1.3 dB, so every part
// of the slider is heard to change something.

#include <cstdint>

namespace tolvin::engine {

inline constexpr int kSilentVolume = -10000;
inline constexpr int kFullVolume = 0;

// The linear gain (0..1) for `volume`: ((volume + 10000) / 10000)^3.
// -10000 or less is exact silence (0), 0 or more full loudness (1).
double volumeCurveGain(int volume);
// The same gain under the name the player's sound path uses.
inline double volumeToGain(int volume) { return volumeCurveGain(volume); }
// Scales interleaved signed 16-bit samples in place by `gain` (0 gives silence).
void applyGain(int16_t* samples, long long count, double gain);

}  // namespace tolvin::engine
