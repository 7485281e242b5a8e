#include "clip_rules.h"

#include <QTimeZone>

#include <cmath>

namespace tolvin {

namespace {

const QString kStartFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Durations beyond this many seconds (about 30 million years) give no start time.
constexpr double kMaxOffsetSeconds = 1e15;

// Wall-clock arithmetic happens on a naive time held as UTC, so a daylight
// saving change between the two instants does not shift the written clock.
QDateTime naive(QDate date, QTime time) { return QDateTime(date, time, QTimeZone::utc()); }

QString twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// s >= 0 as "MM:SS"; minutes grow past two digits instead of giving hours.
QString minutesAndSeconds(int s) { return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60); }

}  // namespace

bool isClipName(const QString& name)
{
    if (name.size() != 12) return false;
    for (int i = 0; i < 8; ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    if (name.at(8) != QLatin1Char('.')) return false;
    const QStringView ext = QStringView(name).mid(9);
    return ext == QLatin1String("AVI") || ext == QLatin1String("avi");
}

QString clipTag(const QString& clipName) { return QStringLiteral("File_") + clipName.left(8); }

QString dateText(const QDateTime& modified)
{
    if (!modified.isValid()) return QStringLiteral("00.00");
    return modified.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value)) return value;
    double r = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5) r = 2.0 * std::round(value / 2.0);
    return r + 0.0;  // no negative zero
}

std::optional<QString> clipStart(const QDateTime& fileTime, double durationSeconds)
{
    if (durationSeconds == 0.0 || !std::isfinite(durationSeconds) || !fileTime.isValid()) return std::nullopt;
    const double whole = roundHalfEven(durationSeconds);
    if (std::fabs(whole) > kMaxOffsetSeconds) return std::nullopt;
    const QDateTime local = fileTime.toLocalTime();
    const QTime t = local.time();
    const QDateTime end = naive(local.date(), QTime(t.hour(), t.minute(), t.second()));
    const QDateTime start = end.addSecs(-static_cast<qint64>(whole));
    if (!start.isValid()) return std::nullopt;
    return start.toString(kStartFormat);
}

std::optional<QString> recordingTimeName(const QString& clipStartText, qint64 seconds)
{
    if (clipStartText.size() != 19 || clipStartText.at(10) != QLatin1Char(' ')) return std::nullopt;
    const QDate date = QDate::fromString(clipStartText.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(clipStartText.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime at = naive(date, time).addSecs(seconds);
    if (!at.isValid()) return std::nullopt;
    return at.toString(QStringLiteral("yyyy-MM-dd_HH_mm_ss"));
}

QString Sec2Text(qint16 seconds)
{
    if (seconds < 0) return QLatin1Char('-') + minutesAndSeconds(-int(seconds));
    return minutesAndSeconds(seconds);
}

}  // namespace tolvin
