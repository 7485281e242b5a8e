#pragma once
// A real main window with the real FFmpeg video control on a stepped clock, in
// temporary surroundings whose save root, clip folder and files a test can
// spoil while the program runs.

#include "ffmpeg_movie_player.h"
#include "main_window.h"
#include "test_environment.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tolvin::test {

class HardeningWindow : public ::testing::Test {
public:
    static constexpr int kFps = 10;
    static constexpr int kWaitMs = 10000;  // bound on every wait for the decoder thread

protected:
    void TearDown() override;

    // Writes the settings file with `saveRoot` (before the window exists).
    void setSaveRoot(const QString& saveRoot);
    // Builds the main window (start-up runs: settings file, save folders).
    void openWindow();

    MainContext& ctx() { return window->context(); }
    QString clipFolder() const { return env.path(QStringLiteral("clips")); }
    // Writes a generated clip (MJPEG 320x240, kFps, with sound; made once per
    // test run, see makeClip()) into the clip folder as `name`.
    QString addClip(const QString& name, double seconds = 6.0);
    // Scans the clip folder into the playlist and loads row `row` as a click on it does.
    void scanAndLoad(int row = 0);
    void load(int row);
    void play();

    // Moves the clock on in quarter frames at the present rate until the
    // next position report (true), or until two frames' time brought none.
    bool nextReport();
    // The snapshots queued so far are written and their outcome told.
    void written();
    // `n` reports; fails the test when one does not come.
    void reports(int n);
    // Steps the clock until the clip's end has been reported (true), at most
    // `maxSeconds` of clip time.
    bool playToEnd(double maxSeconds = 30);

    // The save folders under `root`.
    static QString shotFolder(const QString& root) { return root + QStringLiteral("/TOLVIN/CAPTURE"); }
    static QString burstRoot(const QString& root) { return root + QStringLiteral("/TOLVIN/CAPTURE_30"); }
    // Every file under `folder` (relative paths, sorted) with its content.
    static std::map<QString, QByteArray> filesUnder(const QString& folder);

    TestEnvironment env;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FfmpegMoviePlayer* player = nullptr;  // owned by the window
    std::unique_ptr<MainWindow> window;
    int positionReports = 0;
    int endReports = 0;
};

}  // namespace tolvin::test
