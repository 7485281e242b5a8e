/*
 * Keeps a per-folder clock correction for each camera in the user's settings as whole
 * milliseconds. Values are rounded to 10 ms steps and held within ±5 s, both when stored and when
 * read back. A zero offset removes the key, so only real corrections are kept.
 */
#include "camera_offsets.h"

#include "user_settings.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

#include <cmath>

namespace tolvin {

namespace {

constexpr int kMaxOffsetMs = int(kMaxCameraOffsetSeconds * 1000);

// For example, 1.234 s becomes 1234 ms, which is 123.4 steps and rounds to 123, that is 1.23 s. A
// value of 7 s is first held at 5000 ms, giving 500 steps.
int toSteps(double seconds)
{
    if (!std::isfinite(seconds)) return 0;
    const double limited = std::clamp(seconds * 1000.0, -double(kMaxOffsetMs), double(kMaxOffsetMs));
    return int(std::lround(limited / kCameraOffsetStepMs));
}

}  // namespace

double clampCameraOffset(double seconds) { return toSteps(seconds) * kCameraOffsetStepMs / 1000.0; }

QString cameraOffsetKey(const QString& folder, QChar letter)
{
    // The path is cleaned and percent-encoded, so any spelling of the same folder gives one key.
    // Its slashes are also encoded, so the whole path stays a single key segment rather than
    // nested groups.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    return QStringLiteral("cameras/offsets/") + QString::fromLatin1(QUrl::toPercentEncoding(clean)) + QLatin1Char('/') +
           letter.toUpper();
}

CameraOffsets::CameraOffsets(const Environment& env) : m_env(env) {}

double CameraOffsets::offset(const QString& folder, QChar letter) const
{
    const auto settings = openUserSettings(m_env);
    if (!settings) return 0;
    bool ok = false;
    // A stored value that is not an int gives 0. A valid one is clamped again, so a hand-edited
    // entry stays within range.
    const int ms = settings->value(cameraOffsetKey(folder, letter)).toInt(&ok);
    return ok ? clampCameraOffset(ms / 1000.0) : 0;
}

double CameraOffsets::setOffset(const QString& folder, QChar letter, double seconds)
{
    const int steps = toSteps(seconds);
    const auto settings = openUserSettings(m_env);
    if (!settings) return 0;
    const QString key = cameraOffsetKey(folder, letter);
    if (steps == 0)
        settings->remove(key);
    else
        settings->setValue(key, steps * kCameraOffsetStepMs);
    return steps * kCameraOffsetStepMs / 1000.0;
}

double CameraOffsets::nudge(const QString& folder, QChar letter, int steps)
{
    // For example, an offset of 0.05 s nudged by -2 steps is stored as 0.03 s.
    return setOffset(folder, letter, offset(folder, letter) + steps * (kCameraOffsetStepMs / 1000.0));
}

}  // namespace tolvin
