// "加上時間" burns the speed in beside the time when the clip has GPS: the
// text for each clip time (a table), and the burned picture of a clip with
// GPS against the same pictures without it: the box grows to the left, the
// rest of the picture stays.
#include "../engine/engine_clips.h"
#include "../export/media_check.h"
#include "burn_speed.h"
#include "export_work.h"
#include "telemetry_fixtures.h"

#include <cmath>

namespace tolvin::test {
namespace {

using telemetry::GpsFix;
using telemetry::Telemetry;

GpsFix fixAt(double clipTime, double speed)
{
    GpsFix fix;
    fix.clipTime = clipTime;
    fix.speedKmh = speed;
    return fix;
}

TEST(BurnedSpeed, TextOfTheFixShownAtEachTime)
{
    Telemetry t;
    t.gps = {fixAt(1.0, 7.4), fixAt(2.0, 72.5), fixAt(3.0, telemetry::kUnknown), fixAt(4.0, 123.0), fixAt(5.0, 1500)};
    struct Case {
        double seconds;
        const char* shown;
    };
    const Case cases[] = {
        {0.0, "    7 km/h"},  // before the first fix: the first
        {1.0, "    7 km/h"}, {1.99, "    7 km/h"}, {2.0, "   73 km/h"},  // rounded half away from zero
        {3.5, "   -- km/h"},  // a fix without speed
        {4.2, "  123 km/h"}, {5.0, "   -- km/h"},  // beyond any car: not shown as a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(burnedSpeedText(t, c.seconds), QString::fromLatin1(c.shown));
    }
    EXPECT_TRUE(hasBurnableSpeed(t));

    Telemetry noSpeed;
    noSpeed.gps = {fixAt(1.0, telemetry::kUnknown)};
    EXPECT_FALSE(hasBurnableSpeed(noSpeed));
    EXPECT_EQ(burnedSpeedText(noSpeed, 1.0), QString());
    EXPECT_EQ(burnedSpeedText(Telemetry{}, 1.0), QString());
}

double meanDifference(const QImage& a, const QImage& b, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / double(area.width() * area.height());
}

TEST(BurnedSpeed, ClipWithGpsGetsTheSpeedBesideTheTime)
{
    const QString plainClip = EngineClips::get().mjpeg;
    QTemporaryDir dir;
    const QString gpsClip = dir.filePath(QStringLiteral("gps.AVI"));
    ASSERT_TRUE(writeAll(
        gpsClip, buildTelemetryAvi(readAll(plainClip), telemetryInserts(FixtureLayout::Gps0), Placement::InMovi)));
    const QString start = QStringLiteral("2026-12-13 10:20:00");
    const QString plainOut = dir.filePath(QStringLiteral("plain.mp4"));
    const QString gpsOut = dir.filePath(QStringLiteral("gps.mp4"));
    ASSERT_TRUE(exportStretch({plainClip, 0.5, 1.5, true, plainOut, start}).ok());
    const WorkResult result = exportStretch({gpsClip, 0.5, 1.5, true, gpsOut, start});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();

    const QImage plain = firstPictureGray(plainOut, 320, 240);
    const QImage withSpeed = firstPictureGray(gpsOut, 320, 240);
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(withSpeed.isNull());
    // 12-pixel monospace text 4 pixels from the corner: the time alone ends
    // about 140 pixels from the right; "   30 km/h" takes some 70 more.
    EXPECT_GT(meanDifference(plain, withSpeed, QRect(110, 224, 50, 10)), 20.0);  // the speed's box
    EXPECT_LT(meanDifference(plain, withSpeed, QRect(0, 0, 320, 150)), 3.0);  // the picture
    EXPECT_EQ(decodedFrames(gpsOut).times.size(), decodedFrames(plainOut).times.size());
}

}  // namespace
}  // namespace tolvin::test
