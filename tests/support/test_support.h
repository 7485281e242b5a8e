#pragma once
// Helpers shared by every test area (library tolvin_test_support).
//
//  - makeClip(): writes a small AVI clip with the `ffmpeg` command: the
//    testsrc2 pattern with the frame number (0, 1, 2 ...) burned in large
//    white digits at the top left, plus a 440 Hz PCM tone.
//  - makeWithFfmpeg(): any file the `ffmpeg` command makes from generated
//    (lavfi) input, for clips of other shapes.
//  - makeWithScript(): the folder a fixture script of tests/ fills.
//  - extractFrame(): frame number k of a clip, decoded by the `ffmpeg`
//    command, as an RGB32 QImage (the reference a player's frame is compared
//    with).
//  - sharedMediaDir(): the real-world sample clips at <source dir>/../shared/media,
//    or an empty string when that folder is absent (tests then
//    TOLVIN_SKIP_OR_FAIL()).
//  - clipFileName(): recorder-style names such as 00000001.AVI.
//  - imageDifference(): mean absolute difference of two same-sized images.
//  - fastestRate(): how fast a clip's time ran against real time, from
//    position reports on the clock the program ships with.
//
// Linking tolvin_test_support also provides a gtest main() that creates a
// QApplication (offscreen under ctest); a test target with its own main()
// keeps its own.
//
// Every call that runs ffmpeg waits at most 60 s for it.
//
// Made once per test run: what makeClip() and makeWithFfmpeg() make, and the
// frames extractFrame() decodes, are kept in the test file cache
// (testFileCache()) under a key of everything that decides their content:
// the ffmpeg command's arguments and the ffmpeg program's identity (path,
// size, modification time), or for a frame the clip's bytes and the frame
// number (frames are decoded 32 at a time). A later call anywhere in the
// run, in any test process, copies or reads the kept file instead of running
// ffmpeg again. Processes running side by side take turns per key through a
// lock file, so each file is made once; a file appears in the cache only when
// complete. Callers see no difference: the file at `path` is a fresh copy
// they may change or delete.

#include <QImage>
#include <QString>
#include <QtCore/qtestsupport_core.h>

#include <vector>

#include <gtest/gtest.h>

// Skips the running test with `message` (a gtest message expression), or fails
// it when the environment has TOLVIN_REQUIRE_ALL=1 (as CI sets): there a
// missing folder, tool or permission means the test verified nothing. Use it
// only in functions returning void (test bodies, SetUp).
#define TOLVIN_SKIP_OR_FAIL(message)                                                                                   \
    do {                                                                                                               \
        if (::tolvin::test::requireAll()) {                                                                            \
            FAIL() << message << " (TOLVIN_REQUIRE_ALL=1: a skip is a failure)";                                       \
        } else {                                                                                                       \
            GTEST_SKIP() << message;                                                                                   \
        }                                                                                                              \
    } while (0)

// Waits (running events) at most `ms` for `condition`, and fails the test
// naming it when it does not come; the test goes on either way. QtTest's
// QTRY_* macros report to QtTest's own log, which a gtest run never reads:
// a wait of theirs that ran out passed.
#define TOLVIN_WAIT_TRUE(condition, ms)                                                                                \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, (ms)))                                                \
        << "waited " << (ms) << " ms in vain for: " #condition
// As TOLVIN_WAIT_TRUE for `actual == expected`; a failure shows both.
#define TOLVIN_WAIT_EQ(actual, expected, ms)                                                                           \
    do {                                                                                                               \
        if (!QTest::qWaitFor([&] { return (actual) == (expected); }, (ms))) {                                          \
            EXPECT_EQ(actual, expected) << "after waiting " << (ms) << " ms";                                          \
        }                                                                                                              \
    } while (false)

namespace tolvin::test {

enum class VideoCodec {
    Mjpeg,  // full-range yuvj420p JPEG frames, every frame a key frame
    H264,  // libx264, yuv420p, B-frames, one key frame per second
};

struct ClipShape {
    VideoCodec codec = VideoCodec::Mjpeg;
    double seconds = 3.0;  // length; the clip holds round(seconds * fps) frames
    int fps = 10;
    int width = 320;
    int height = 240;
    bool audio = true;  // PCM s16le mono, 16 kHz, 440 Hz sine
};

// Writes the clip described by `shape` to `path` (AVI). Returns false and
// fills `error` (when given) with ffmpeg's message on failure.
bool makeClip(const QString& path, const ClipShape& shape = {}, QString* error = nullptr);

// Runs `ffmpeg -y <args> <path>` (the output format follows `path`'s suffix
// unless `args` names one), or copies the file an identical earlier run made.
// `args` may name no input file: only generated (lavfi) input, so that the
// arguments alone decide the result. False with ffmpeg's message in `error`.
bool makeWithFfmpeg(const QStringList& args, const QString& path, QString* error = nullptr);

// Runs the fixture script `script` (a path in the source tree) with a new
// folder as its one argument, once per test run: the folder it fills is kept
// in the test file cache, keyed by the script's text and the ffmpeg program,
// and its files are copied to `folder` with their modification times. False
// with the script's output or the failure in `error`.
bool makeWithScript(const QString& script, const QString& folder, QString* error = nullptr);

// The folder of the test file cache: the build's TOLVIN_TEST_FILE_CACHE
// (default <build>/test-file-cache; the sanitised build shares the plain
// build's), or the environment's TOLVIN_TEST_FILE_CACHE when set.
QString testFileCache();

// Frame number `index` (0-based, in presentation order) of `clip` as decoded by
// the ffmpeg command; a null image when the clip has no such frame.
QImage extractFrame(const QString& clip, int index);

// <source dir>/../shared/media when it exists, else an empty string.
QString sharedMediaDir();

// True when TOLVIN_REQUIRE_ALL=1: nothing may be skipped for a missing
// folder, tool or permission.
bool requireAll();

// True when a folder's missing write bits stop this process from writing in
// it (false for root with its usual capabilities). Probes in a new folder
// inside `scratch`, which it removes again.
bool permissionBitsHold(const QString& scratch);

// "00000001.AVI" for 1: eight decimal digits and ".AVI".
QString clipFileName(int number);

// Mean absolute difference per colour channel (0..255) of two images of the
// same size; 255 when the sizes differ or either image is null.
double imageDifference(const QImage& a, const QImage& b);

// A position report: clip time and real time, in seconds.
struct TimedPosition {
    double wall;
    double position;
};

// The fastest the clip's time ran against real time over any stretch of
// `reports` (in the order they came) at least `span` seconds of real time
// long: each report against the first that came `span` or more later. A
// loaded machine only makes the program's clock wait for late frames, so
// some stretch still shows the speed it was set to; a clock at another speed
// shows its own, give or take a frame and the reports' lateness over `span`.
// 0 when no stretch is that long.
double fastestRate(const std::vector<TimedPosition>& reports, double span);

}  // namespace tolvin::test
