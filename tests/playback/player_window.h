#pragma once
// A real main window hosting the FFmpeg video control on a stepped clock, with
// a playlist scanned from generated clips: what the playback tests drive.
// Input reaches the window as mouse events on its controls.

#include "ffmpeg_movie_player.h"
#include "main_window.h"
#include "test_environment.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvin::test {

class PlayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    MainContext& ctx() { return window->context(); }
    MainView& view() { return window->context().view; }
    MainState& main() { return window->context().state.main; }
    SharedState& shared() { return window->context().state.shared; }

    // The clip folder (created empty).
    QString clipFolder() const { return env.path(QStringLiteral("clips")); }
    // Writes clip `name` into the clip folder (made once per test run, see
    // makeClip()).
    QString addClip(const QString& name, const ClipShape& shape = {});
    // An empty file named `name` in the clip folder.
    QString addEmptyFile(const QString& name);
    // Scans the clip folder into the playlist, as the folder dialog does;
    // `folderText` is the folder as the folder list shows it (default: the
    // clip folder in native form).
    void scan(const QString& folderText = {});

    // A left click on the middle of row `row` of the playlist.
    void clickRow(int row);
    // A left click on `widget` at `pos` (default: its middle).
    void click(QWidget* widget, QPoint pos = {});
    // A mouse move over `widget` to `pos`, with `buttons` held.
    void moveOver(QWidget* widget, QPointF pos, Qt::MouseButtons buttons = Qt::NoButton);

    // Lets the control show the outcome of the latest load or seek.
    void settle();
    // Steps the clock `seconds` forward in steps of at most `step`, letting
    // the control present what is due after each.
    void advance(double seconds, double step = 0.05);
    // Plays row `row`: click on the row, then on the play button.
    void loadAndPlay(int row);

    // The time label's text.
    QString label() const;

    TestEnvironment env;
    // Set before SetUp runs: the control then keeps the program's own clock
    // (the sound device's or the wall clock) and `clock` stays null.
    bool shippingClock = false;
    std::shared_ptr<ManualClock> clock;
    FfmpegMoviePlayer* player = nullptr;  // owned by the window
    std::unique_ptr<MainWindow> window;
};

}  // namespace tolvin::test
