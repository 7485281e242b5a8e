// A window export of a clip with GPS writes the stretch's track beside the
// exported file (NAME.gpx and its digest file), through the real main window
// and its export dialog: one point per fix of the stretch; never over a file
// that is there (the next free name, NAME_2.gpx ..., which the notice names);
// nothing for a clip without GPS.
#include "engine/source/clip_telemetry.h"
#include "events.h"
#include "evidence_actions.h"
#include "export_dialog.h"
#include "export_work.h"
#include "player_window.h"
#include "telemetry_fixtures.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace tolvin {
namespace {

constexpr int kWaitMs = 60000;

class ExportTrackTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        withGps = addClip(QStringLiteral("00000001.AVI"), test::ClipShape{.seconds = 3, .fps = 10});
        ASSERT_TRUE(test::addTelemetryInPlace(withGps, test::telemetryInserts(test::FixtureLayout::Gps0),
                                              test::Placement::InMovi));
        addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 2, .fps = 10});
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Exports the whole clip of `row` to `out` (kind `burnTime`) with the
    // window's dialog; the result the dialog reported.
    WorkResult exportRow(int row, const QString& out, bool burnTime)
    {
        clickRow(row);
        settle();
        auto* evidence = window->findChild<EvidenceActions*>();
        evidence->openExportDialog();  // as the key E and the video's menu do
        QPointer<ExportDialog> dialog = evidence->exportDialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        if (!dialog) return {};
        WorkResult result;
        QObject::connect(dialog.data(), &ExportDialog::exported, [&result](const WorkResult& r) { result = r; });
        dialog->setBurnTime(burnTime);
        dialog->setOutputPath(out);
        EXPECT_TRUE(dialog->startExport()) << dialog->lastError().toStdString();
        for (int waited = 0; waited < kWaitMs && dialog && dialog->isVisible(); waited += 50) QTest::qWait(50);
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "the export did not end";
        pumpEvents(2);
        return result;
    }

    QString withGps;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ExportTrackTest, TrackOfTheStretchBesideTheExportNeverOverAFileNoneWithoutGps)
{
    const QString folder = env.path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const int fixes = int(engine::readClipTelemetry(withGps)->gps.size());
    ASSERT_GT(fixes, 0);

    // Both kinds write the track.
    for (const bool burn : {false, true}) {
        const QString name = burn ? QStringLiteral("burned") : QStringLiteral("copied");
        SCOPED_TRACE(name.toStdString());
        const WorkResult result = exportRow(0, QDir(folder).filePath(name + (burn ? ".mp4" : ".avi")), burn);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QString written = QDir(folder).filePath(name + ".gpx");
        EXPECT_EQ(result.trackFile, written);
        const QByteArray gpx = readFile(written);
        EXPECT_EQ(gpx.count("<trkpt "), fixes) << gpx.constData();
        EXPECT_TRUE(gpx.contains("<name>" + name.toUtf8() + "</name>")) << gpx.constData();
        EXPECT_EQ(readFile(written + ".sha256").left(64),
                  QCryptographicHash::hash(gpx, QCryptographicHash::Sha256).toHex());
    }

    // A file of that name stays as it is; the track takes the next free name.
    const QString mine = QDir(folder).filePath(QStringLiteral("again.gpx"));
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    const WorkResult kept = exportRow(0, QDir(folder).filePath(QStringLiteral("again.avi")), false);
    ASSERT_TRUE(kept.ok()) << kept.error.toStdString();
    EXPECT_EQ(kept.trackFile, QDir(folder).filePath(QStringLiteral("again_2.gpx")));
    EXPECT_TRUE(kept.note.isEmpty()) << kept.note.toStdString();
    EXPECT_EQ(readFile(mine), "mine");
    EXPECT_FALSE(QFileInfo::exists(mine + ".sha256"));

    // No GPS, no track.
    const WorkResult none = exportRow(1, QDir(folder).filePath(QStringLiteral("plain.avi")), false);
    ASSERT_TRUE(none.ok()) << none.error.toStdString();
    EXPECT_TRUE(none.trackFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("plain.gpx"))));
}

TEST_F(ExportTrackTest, ASecondExportOfTheStretchWritesASecondTrackAndItsNoticeNamesIt)
{
    const QString folder = env.path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const int fixes = int(engine::readClipTelemetry(withGps)->gps.size());
    ASSERT_GT(fixes, 0);
    struct Case {
        bool burn;
        const char* out;
        const char* track;
    };
    // "加上時間" then "原始畫質" under one name: the two files differ only in extension.
    const Case cases[] = {{true, "stretch.mp4", "stretch.gpx"}, {false, "stretch.avi", "stretch_2.gpx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const WorkResult result = exportRow(0, QDir(folder).filePath(QString::fromUtf8(c.out)), c.burn);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const QString track = QDir(folder).filePath(QString::fromUtf8(c.track));
        EXPECT_EQ(result.trackFile, track);
        EXPECT_TRUE(result.note.isEmpty()) << result.note.toStdString();
        EXPECT_EQ(readFile(track).count("<trkpt "), fixes);
        EXPECT_TRUE(QFileInfo(track + ".sha256").isFile());
        // The notice's few words name the track, its whole text the path.
        EXPECT_TRUE(view().name_play->text().endsWith(QStringLiteral("GPS 軌跡 ") + QString::fromUtf8(c.track)))
            << view().name_play->text().toStdString();
        const QString notice = view().name_play->toolTip();
        EXPECT_TRUE(notice.contains(QStringLiteral("GPS 軌跡檔：") + QDir::toNativeSeparators(track)))
            << notice.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.gpx")}, QDir::Files).size(), 2);
}

}  // namespace
}  // namespace tolvin
