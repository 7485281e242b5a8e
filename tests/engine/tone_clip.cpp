#include "tone_clip.h"

#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tolvin::test {

// Writes a 3 s clip (10 fps black pictures) whose stereo sound, at
// `sampleRate` Hz, is a rising tone: its frequency tells the clip time
// (1000 Hz + 1000 Hz per second) through resampling and through the tempo
// stage, which keeps the pitch.
bool makeToneClip(const QString& out, int sampleRate)
{
    const QString tone = QStringLiteral("0.5*sin(2*PI*(%1*t+%2*t*t))").arg(kToneBase).arg(kToneSlope / 2);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=black:s=160x120:r=10:d=3",
                            "-f",
                            "lavfi",
                            "-i",
                            QStringLiteral("aevalsrc=%1|%1:s=%2:d=3").arg(tone).arg(sampleRate),
                            "-c:v",
                            "mjpeg",
                            "-q:v",
                            "5",
                            "-c:a",
                            "pcm_s16le",
                            "-ac",
                            "2",
                            "-f",
                            "avi",
                            out});
    if (ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) return true;
    ADD_FAILURE() << "cannot make a tone clip: " << ffmpeg.readAllStandardError().toStdString();
    return false;
}

// The tone clip at 16 kHz, made once.
const QString& toneClip()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString out = dir.filePath(clipFileName(9));
        if (makeToneClip(out, 16000)) path = out;
    }
    return path;
}

// The tone's frequency over `count` samples of the left channel of
// interleaved stereo s16, from the time between the first and the last zero
// crossing (interpolated) and the half periods between them; 0 when fewer
// than two crossings.
double frequencyOf(const int16_t* samples, int count)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = 1; i < count; ++i) {
        const double a = samples[(i - 1) * 2], b = samples[i * 2];
        if ((a < 0) == (b < 0)) continue;
        const double at = i - 1 + a / (a - b);
        if (first < 0) first = at;
        last = at;
        ++crossings;
    }
    return crossings < 2 ? 0 : (crossings - 1) / 2.0 / ((last - first) / 48000.0);
}

// The clip time of each 10 ms window of the tone clip's sound (interleaved
// stereo s16 at 48 kHz). NaN where it tells nothing: a quiet window, or one
// whose halves disagree (it holds a cut between two places).
std::vector<double> toneTimes(const QByteArray& pcm)
{
    std::vector<double> times;
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    for (qsizetype at = 0; at + kWindow <= frames; at += kWindow) {
        const int16_t* window = samples + at * 2;
        int peak = 0;
        for (int i = 0; i < kWindow; ++i) peak = std::max(peak, std::abs(int(window[i * 2])));
        const double whole = frequencyOf(window, kWindow);
        const double firstHalf = frequencyOf(window, kWindow / 2);
        const double secondHalf = frequencyOf(window + kWindow, kWindow / 2);
        const bool steady = std::abs(firstHalf - secondHalf) < 0.05 * whole + 30;
        times.push_back(peak > 3000 && steady ? (whole - kToneBase) / kToneSlope : std::nan(""));
    }
    return times;
}

// Each window's time as the median of it and its four neighbours (NaN stays NaN).
std::vector<double> smoothed(const std::vector<double>& times)
{
    std::vector<double> out(times.size(), std::nan(""));
    for (size_t i = 0; i < times.size(); ++i) {
        if (std::isnan(times[i])) continue;
        std::vector<double> near;
        for (size_t j = i >= 2 ? i - 2 : 0; j < std::min(times.size(), i + 3); ++j)
            if (!std::isnan(times[j])) near.push_back(times[j]);
        std::nth_element(near.begin(), near.begin() + long(near.size() / 2), near.end());
        out[i] = near[near.size() / 2];
    }
    return out;
}

std::vector<double> told(const std::vector<double>& times)
{
    std::vector<double> out;
    for (double t : times)
        if (!std::isnan(t)) out.push_back(t);
    return out;
}

}  // namespace tolvin::test
