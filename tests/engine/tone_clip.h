#pragma once
// A clip whose sound tells its own clip time: a rising tone (1000 Hz at 0 s,
// 1000 Hz more every clip second), and the measures that read the time back
// from what a device was given. Shared by the sound tests with and without a
// device.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace tolvin::test {

constexpr double kToneBase = 1000;  // Hz at clip time 0
constexpr double kToneSlope = 1000;  // Hz per clip second
constexpr int kWindow = 480;  // frames of 48 kHz sound per measured time (10 ms)

// Through the tempo stage, which works on windows of the sound, a 10 ms
// window tells the clip time only to within about 0.09 s; the median of five
// to within kToneError. Without it (X1) to within 0.001 s.
constexpr double kToneError = 0.05;

// Writes a 3 s clip (10 fps black pictures) whose stereo sound, at
// `sampleRate` Hz, is the rising tone. False (with a test failure) when
// ffmpeg fails.
bool makeToneClip(const QString& out, int sampleRate);
// The tone clip at 16 kHz, made once per test program; empty when it could not be made.
const QString& toneClip();
// The tone's frequency over `count` samples of the left channel of
// interleaved stereo s16 at 48 kHz; 0 when fewer than two zero crossings.
double frequencyOf(const int16_t* samples, int count);
// The clip time of each 10 ms window of the tone clip's sound (interleaved
// stereo s16 at 48 kHz). NaN where it tells nothing: a quiet window, or one
// whose halves disagree (it holds a cut between two places).
std::vector<double> toneTimes(const QByteArray& pcm);
// Each window's time as the median of it and its four neighbours (NaN stays NaN).
std::vector<double> smoothed(const std::vector<double>& times);
// The times that tell something (NaN left out).
std::vector<double> told(const std::vector<double>& times);

}  // namespace tolvin::test
