/*
 * Fixture steps that drive a real main window through its own controls on a manual clock.
 * setSaveRoot has to run before openWindow, whose start-up reads the settings file. addClip and
 * scanAndLoad fill and select the playlist. The stepping helpers then move the clock, let the
 * player present the frames now due and wait for the capture writer, while position and end
 * signals are counted.
 */
#include "hardening_window.h"

#include "capture.h"
#include "clip_loading.h"
#include "clip_scan.h"
#include "events.h"
#include "picture_button.h"
#include "settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTreeWidget>

#include <map>

namespace tolvin::test {

// Runs before the fixture's members are destroyed, so the window goes while env's temporary
// folders still exist.
void HardeningWindow::TearDown() { window.reset(); }

void HardeningWindow::setSaveRoot(const QString& saveRoot)
{
    QFile file(QDir(env.programDir()).filePath(QString::fromLatin1(kSettingsFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(settingsFileBytes(QDir::toNativeSeparators(saveRoot)));
}

void HardeningWindow::openWindow()
{
    player = new FfmpegMoviePlayer(nullptr, clock);
    window = env.makeMainWindow(player);
    // The window is the context of these connections, so they end when it is destroyed.
    QObject::connect(player, &MoviePlayer::PositionChanged, window.get(), [this] { ++positionReports; });
    QObject::connect(player, &MoviePlayer::PlaybackEnded, window.get(), [this] { ++endReports; });
    window->show();
    pumpEvents(2);
}

QString HardeningWindow::addClip(const QString& name, double seconds)
{
    QDir().mkpath(clipFolder());
    const QString path = QDir(clipFolder()).filePath(name);
    QString error;
    // EXPECT rather than ASSERT, because ASSERT only works in functions returning void; a failure
    // is recorded and the path is still returned.
    EXPECT_TRUE(makeClip(path, ClipShape{VideoCodec::Mjpeg, seconds, HardeningWindow::kFps}, &error))
        << path.toStdString() << ": " << error.toStdString();
    return path;
}

void HardeningWindow::scanAndLoad(int row)
{
    ScanClips(ctx(), QDir::toNativeSeparators(clipFolder()), QDir(clipFolder()).entryList(QDir::Files, QDir::Name));
    load(row);
}

void HardeningWindow::load(int row)
{
    QTreeWidget* list = ctx().view.List3;
    ASSERT_LT(row, list->topLevelItemCount());
    list->setCurrentItem(list->topLevelItem(row));
    List3Click(ctx());
    ASSERT_TRUE(player->presentDueFrames(kWaitMs));
}

void HardeningWindow::play()
{
    ctx().view.BTN_PLAY->click();
    ASSERT_EQ(ctx().state.main.play_state, Playing);
}

bool HardeningWindow::nextReport()
{
    const int before = positionReports;
    for (int quarter = 0; quarter < 8; ++quarter) {
        // Each step is a quarter frame of clip time: at kFps 10 and rate 1 that is 0.025 s, at
        // rate 2 it is 0.0125 s, and eight steps give two frames' time.
        clock->advance(1.0 / kFps / 4 / player->Rate());
        EXPECT_TRUE(player->presentDueFrames(kWaitMs));
        // The writer thread has written a capture's frame (a failure's
        // message still waits for the event loop).
        EXPECT_TRUE(waitForSavedFrames(ctx(), kWaitMs));
        if (positionReports > before) return true;
    }
    return false;
}

void HardeningWindow::written()
{
    // The wait covers the writing; processEvents then delivers the queued outcome, such as a
    // failure's message.
    ASSERT_TRUE(waitForSavedFrames(ctx(), kWaitMs));
    QCoreApplication::processEvents();
}

void HardeningWindow::reports(int n)
{
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(nextReport()) << "report " << i + 1 << " of " << n;
}

bool HardeningWindow::playToEnd(double maxSeconds)
{
    const int before = endReports;
    // t counts clip time at 0.05 s per step, so the default 30 s allows up to 600 steps.
    for (double t = 0; t < maxSeconds && endReports == before; t += 0.05) {
        clock->advance(0.05 / player->Rate());
        EXPECT_TRUE(player->presentDueFrames(kWaitMs));
        pumpEvents(1);
    }
    return endReports > before;
}

std::map<QString, QByteArray> HardeningWindow::filesUnder(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Keys are relative paths, sorted by the map; a file that cannot be opened is recorded
        // with empty bytes, and folders themselves are not listed.
        files[QDir(folder).relativeFilePath(path)] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return files;
}

}  // namespace tolvin::test
