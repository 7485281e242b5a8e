// The drive map "行車地圖" through the real main window and engine: the
// track of two clips read by the timeline's reader and drawn in the speed's
// colour, the marker at the shown frame's fix, a click on the track going to
// that clip and second, and the exported picture with its digest.
#include "events.h"
#include "map_canvas.h"
#include "map_controller.h"
#include "map_projection.h"
#include "map_style.h"
#include "map_window.h"
#include "movie_player.h"
#include "player_window.h"
#include "telemetry_fixtures.h"
#include "timeline_controller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace tolvin {
namespace {

constexpr double kLat = 25.0330, kLon = 121.5654;
constexpr int kFixesPerClip = 30;
constexpr double kStepM = 40;

double ddmm(double degrees)
{
    const double whole = std::trunc(degrees);
    return whole * 100 + (degrees - whole) * 60;
}

double lonAt(int fix) { return kLon + fix * kStepM / map::distanceMetres({kLat, 0}, {kLat, 1}); }

class MapWindowTest : public test::PlayerWindowTest {
protected:
    // Two 3-second clips, a drive of 60 fixes eastward at 50 km/h (the
    // first clip's) and 90 km/h (the second's), in three gps0 chunks each.
    void makeCard()
    {
        for (int c = 0; c < 2; ++c) {
            const QString path = addClip(test::clipFileName(c + 1), test::ClipShape{.seconds = 3, .fps = 10});
            std::vector<test::TelemetryInsert> inserts;
            for (int k = 0; k < 3; ++k) {
                test::TelemetryInsert insert;
                insert.afterPicture = 10 * (k + 1);
                insert.id = "gps0";
                for (int i = 0; i < kFixesPerClip / 3; ++i) {
                    const int fix = c * kFixesPerClip + k * kFixesPerClip / 3 + i;
                    insert.data += test::gps0Record(ddmm(kLat), ddmm(lonAt(fix)), 10, c == 0 ? 50 : 90, fix % 60, 45);
                }
                inserts.push_back(insert);
            }
            ASSERT_TRUE(test::addTelemetryInPlace(path, inserts, test::Placement::InMovi));
            paths << path;
        }
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_P);
        controller = window->findChild<map::MapController*>();
        ASSERT_TRUE(controller && controller->isOpen());
        canvas = controller->window()->canvas();
        TOLVIN_WAIT_TRUE(controller->track() && controller->track()->points.size() == 2 * kFixesPerClip, 20000);
        pumpEvents(2);
    }
    // The screen point of a track fix in the canvas.
    QPoint screenOf(size_t fix) const
    {
        return canvas->view().toScreen(controller->track()->points[fix].world).toPoint();
    }
    double position() { return view().MoviePlayer1->CurrentPosition(); }

    QStringList paths;
    map::MapController* controller = nullptr;
    map::MapCanvas* canvas = nullptr;
};

TEST_F(MapWindowTest, TheTrackInItsSpeedColoursAndTheMarkerAtTheShownFrame)
{
    makeCard();
    ASSERT_FALSE(HasFatalFailure());
    const map::Track& track = *controller->track();
    EXPECT_EQ(track.lines.size(), 1u);  // two clips in a row: one line
    EXPECT_TRUE(controller->window()->summary().contains(QStringLiteral("60 個 GPS 位置")))
        << controller->window()->summary().toStdString();

    // The screenshot: the slow clip's fixes in its colour, the fast one's in its own.
    const QImage shot = canvas->grab().toImage();
    struct Probe {
        size_t fix;
        double kmh;
    };
    for (const Probe& p : {Probe{8, 50}, Probe{20, 50}, Probe{40, 90}, Probe{52, 90}}) {
        const QColor seen = shot.pixelColor(screenOf(p.fix));
        const QColor wanted = QColor::fromRgb(map::speedColour(p.kmh));
        EXPECT_LE(std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                      std::abs(seen.blue() - wanted.blue()),
                  24)
            << "fix " << p.fix << " " << seen.name().toStdString() << " for " << wanted.name().toStdString();
    }

    // Load the first clip and go to fix 17's second: the marker stands on
    // the fix of the shown frame, within 2 px.
    clickRow(0);
    settle();
    EXPECT_EQ(controller->goToFix(17), QString());
    settle();
    const double shown = position();
    EXPECT_NEAR(shown, track.points[17].clipTime, 1.0);
    TOLVIN_WAIT_TRUE(canvas->marker().has_value(), 10000);
    const auto expected = map::positionAt(track, 0, shown);
    ASSERT_TRUE(expected);
    const QPointF marker = canvas->view().toScreen(canvas->marker()->world);
    const QPointF wanted = canvas->view().toScreen(expected->world);
    EXPECT_LE(std::hypot(marker.x() - wanted.x(), marker.y() - wanted.y()), 2.0);
    EXPECT_NEAR(canvas->marker()->heading, 45 * 2, 1e-6);  // gps0 keeps half the heading
}

TEST_F(MapWindowTest, AClickOnTheTrackGoesToThatClipAndSecond)
{
    makeCard();
    ASSERT_FALSE(HasFatalFailure());
    const map::Track& track = *controller->track();
    // A fix of the second clip, well into it.
    const size_t fix = kFixesPerClip + 22;
    ASSERT_EQ(track.clips[size_t(track.points[fix].clip)], paths[1]);
    canvas->setView(map::zoomAbout(canvas->view(), screenOf(fix), 2));  // close enough to tell fixes apart
    pumpEvents(2);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, screenOf(fix));
    settle();
    TOLVIN_WAIT_TRUE(view().MoviePlayer1->FileName() == paths[1], 10000);
    EXPECT_NEAR(position(), track.points[fix].clipTime, 1.0);

    // The map as a picture, with its digest beside it.
    QSignalSpy exported(controller, &map::MapController::exported);
    const QString png = env.path(QStringLiteral("map.png"));
    controller->exportPicture(png);
    TOLVIN_WAIT_TRUE(exported.count() == 1, 20000);
    EXPECT_EQ(exported.at(0).at(1).toString(), QString());
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QFile digest(png + ".sha256");
    ASSERT_TRUE(digest.open(QIODevice::ReadOnly));
    EXPECT_EQ(digest.readAll(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  map.png\n");
    EXPECT_EQ(QImage::fromData(bytes).size(), canvas->size());
}

}  // namespace
}  // namespace tolvin
