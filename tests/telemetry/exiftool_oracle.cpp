/*
 * Runs ExifTool on a clip, turns its JSON into an Oracle of GPS fixes and G readings, and compares
 * those with the reader's Telemetry. runExifTool groups the tags by the sub-document number
 * ExifTool gives each embedded record and fills the Oracle in that number's order, taking times
 * through exifTime. expectSameValues then walks both lists index by index, so the two must agree
 * on order as well as on values. haveExifTool lets callers skip when the program is not on the
 * path.
 */
#include "exiftool_oracle.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace tolvin::test {

using telemetry::GpsFix;
using telemetry::GSample;
using telemetry::Telemetry;

namespace {

// "2026:12:13 10:20:30Z", "2026:12:13 10:20:30.250", ... as ms since 1970.
int64_t exifTime(const QString& text)
{
    // Anchored only at the start, so a trailing "Z" or anything after the seconds is ignored; the
    // seventh group is the optional fraction.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{4}):(\d\d):(\d\d) (\d\d):(\d\d):(\d\d)(\.\d+)?)"));
    const auto m = re.match(text);
    // A text that is not a time, including the empty string from a missing tag, gives kNoUtc.
    if (!m.hasMatch()) return telemetry::kNoUtc;
    QDateTime t(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()), QTimeZone::utc());
    // The fraction is read as a number of seconds: ".250" gives 0.25, times 1000, so 250 ms is
    // added.
    return t.toMSecsSinceEpoch() + (m.captured(7).isEmpty() ? 0 : qRound(m.captured(7).toDouble() * 1000));
}

}  // namespace

// ExifTool's reading of `path`, one sub-document per record, in file order.
bool runExifTool(const QString& path, Oracle* oracle, QString* error)
{
    QProcess process;
    // With -G3 every key carries its sub-document prefix, such as "Doc3:GPSLatitude", which the
    // loop below splits off.
    process.start(QStringLiteral("exiftool"), {"-ee", "-n", "-G3", "-j", path});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        *error = QStringLiteral("exiftool did not finish");
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput());
    if (!doc.isArray() || doc.array().isEmpty()) {
        *error = QStringLiteral("exiftool printed no JSON: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    // One file was asked for, so only the first array element is read.
    const QJsonObject all = doc.array().first().toObject();
    // Keyed by number, not text, so Doc2 comes before Doc10, keeping the records in file order
    // where the JSON keys alone would not.
    std::map<int, QJsonObject> docs;
    static const QRegularExpression key(QStringLiteral(R"(^Doc(\d+):(.+)$)"));
    for (auto it = all.begin(); it != all.end(); ++it) {
        const auto m = key.match(it.key());
        if (m.hasMatch()) docs[m.captured(1).toInt()][m.captured(2)] = it.value();
    }
    for (const auto& [number, tags] : docs) {
        const QString time = tags.value("GPSDateTime").toString();
        const int64_t sample =
            tags.contains("SampleDateTime") ? exifTime(tags.value("SampleDateTime").toString()) : telemetry::kNoUtc;
        if (tags.contains("GPSLatitude")) {
            OracleFix fix;
            fix.lat = tags.value("GPSLatitude").toDouble();
            fix.lon = tags.value("GPSLongitude").toDouble();
            fix.alt = tags.value("GPSAltitude");
            fix.speed = tags.value("GPSSpeed");
            fix.heading = tags.value("GPSTrack");
            fix.utcMs = exifTime(time);
            oracle->gps.push_back(fix);
        }
        if (tags.contains("Accelerometer")) {
            const QStringList v = tags.value("Accelerometer").toString().split(' ', Qt::SkipEmptyParts);
            // A value that does not split into exactly three numbers gives no reading for this
            // sub-document.
            if (v.size() != 3) continue;
            oracle->g.push_back({v[0].toDouble(), v[1].toDouble(), v[2].toDouble(),
                                 tags.contains("GPSDateTime") ? exifTime(time) : sample});
        }
    }
    return true;
}

namespace {

// A number as ExifTool prints it: a JSON number, or a string where the file
// had leading zeros ("049").
double number(const QJsonValue& v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); }

}  // namespace

void expectSameValues(const Telemetry& ours, const Oracle& oracle)
{
    // An ASSERT returns from this function, so a count mismatch stops the comparison before the
    // loop indexes past either list.
    ASSERT_EQ(ours.gps.size(), oracle.gps.size());
    for (size_t i = 0; i < ours.gps.size(); ++i) {
        SCOPED_TRACE("fix " + std::to_string(i));
        const GpsFix& a = ours.gps[i];
        const OracleFix& b = oracle.gps[i];
        EXPECT_NEAR(a.latitude, b.lat, 1e-6);
        EXPECT_NEAR(a.longitude, b.lon, 1e-6);
        EXPECT_EQ(a.utcMs, b.utcMs);
        // Presence must match both ways: a value one side has and the other lacks is a failure
        // even before any value is compared.
        EXPECT_EQ(a.hasAltitude(), !b.alt.isUndefined());
        if (a.hasAltitude()) {
            EXPECT_EQ(a.altitude, number(b.alt));
        }
        EXPECT_EQ(a.hasSpeed(), !b.speed.isUndefined());
        if (a.hasSpeed()) {
            EXPECT_EQ(a.speedKmh, number(b.speed));
        }
        EXPECT_EQ(a.hasHeading(), !b.heading.isUndefined());
        if (a.hasHeading()) {
            EXPECT_EQ(a.heading, number(b.heading));
        }
    }
    ASSERT_EQ(ours.g.size(), oracle.g.size());
    for (size_t i = 0; i < ours.g.size(); ++i) {
        SCOPED_TRACE("reading " + std::to_string(i));
        EXPECT_EQ(ours.g[i].x, oracle.g[i].x);
        EXPECT_EQ(ours.g[i].y, oracle.g[i].y);
        EXPECT_EQ(ours.g[i].z, oracle.g[i].z);
        EXPECT_EQ(ours.g[i].utcMs, oracle.g[i].utcMs);
    }
}

bool haveExifTool() { return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty(); }

}  // namespace tolvin::test
