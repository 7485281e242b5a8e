/*
 * Turns decoded telemetry into GPX and CSV text, returned as UTF-8 bytes. number() formats every
 * value and isoUtc() every time stamp. gpxDocument() writes one point per fix in list order.
 * csvDocument() merges the fix and reading lists in a single pass by clip time, so its lines are
 * in time order only when both lists already are.
 */
#include "telemetry_writers.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace tolvin::telemetry {

namespace {

// Empty for a value that is not a number: neither GPX nor CSV has a way to
// write an infinity, and the reader never keeps one.
QString number(double value, int decimals)
{
    if (!std::isfinite(value)) return {};
    QString text = QString::number(value, 'f', decimals);
    // Zeros are trimmed only after a decimal point, so "100" stays whole: 12.50000000 becomes
    // "12.5" and 3.000 becomes "3".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A small negative value that rounds away, such as -0.0001 at three decimals, would otherwise
    // print as "-0".
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

QString escapeXml(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

QString isoUtc(int64_t utcMs)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc());
    // utcMs % 1000 is non-zero exactly when there are milliseconds to show, including before 1970,
    // where the remainder is negative.
    return time.toString(utcMs % 1000 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                      : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QByteArray gpxDocument(const Telemetry& telemetry, const QString& name)
{
    QString out;
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<gpx version=\"1.1\" creator=\"TOLVIN\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                          "  <trk>\n    <name>%1</name>\n    <trkseg>\n")
               .arg(escapeXml(name));
    for (const GpsFix& fix : telemetry.gps) {
        out += QStringLiteral("      <trkpt lat=\"%1\" lon=\"%2\">")
                   .arg(number(fix.latitude, 8), number(fix.longitude, 8));
        if (fix.hasAltitude() && std::isfinite(fix.altitude))
            out += QStringLiteral("<ele>%1</ele>").arg(number(fix.altitude, 2));
        if (fix.hasUtc()) out += QStringLiteral("<time>%1</time>").arg(isoUtc(fix.utcMs));
        out += QStringLiteral("</trkpt>\n");
    }
    out += QStringLiteral("    </trkseg>\n  </trk>\n</gpx>\n");
    return out.toUtf8();
}

QByteArray csvDocument(const Telemetry& telemetry)
{
    QString out =
        QStringLiteral("clip_time_s,utc_time,latitude,longitude,altitude_m,speed_kmh,heading_deg,gx,gy,gz\r\n");
    size_t f = 0;
    size_t s = 0;
    const auto& gps = telemetry.gps;
    const auto& g = telemetry.g;
    while (f < gps.size() || s < g.size()) {
        const GpsFix* fix = nullptr;
        const GSample* reading = nullptr;
        // A fix is taken when it is not later than the next reading, and a reading joins it only
        // at an equal clip time. With a fix at 1.0 and readings at 0.5 and 1.0, the first line
        // holds only the reading at 0.5 and the second holds both.
        if (f < gps.size() && (s >= g.size() || gps[f].clipTime <= g[s].clipTime)) fix = &gps[f++];
        if (s < g.size() && (!fix || g[s].clipTime == fix->clipTime)) reading = &g[s++];
        const double clipTime = fix ? fix->clipTime : reading->clipTime;
        // A reading's stamp is used only on a line without a fix, so a fix without UTC leaves the
        // cell empty.
        const int64_t utc = fix && fix->hasUtc() ? fix->utcMs : reading && !fix ? reading->utcMs : kNoUtc;
        QStringList cells;
        cells << number(clipTime, 3) << (utc != kNoUtc ? isoUtc(utc) : QString());
        if (fix) {
            cells << number(fix->latitude, 8) << number(fix->longitude, 8) << number(fix->altitude, 2)
                  << number(fix->speedKmh, 2) << number(fix->heading, 1);
        } else {
            // Five empty cells keep the g columns under their headers.
            cells << QString() << QString() << QString() << QString() << QString();
        }
        if (reading)
            cells << number(reading->x, 5) << number(reading->y, 5) << number(reading->z, 5);
        else
            cells << QString() << QString() << QString();
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

}  // namespace tolvin::telemetry
