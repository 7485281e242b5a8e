// Snapshots and thirty-frame captures through the real main window and the
// real FFmpeg video control, timed by a stepped clock, on generated clips whose
// frames carry their frame number.
#include "capture.h"
#include "clip_loading.h"
#include "clip_scan.h"
#include "ffmpeg_movie_player.h"
#include "folder_dialog.h"
#include "picture_button.h"
#include "selection_slider.h"
#include "test_environment.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace tolvin {
namespace {

// At 10 frames per second, a frame's number is its position times 10.
constexpr int kFps = 10;
constexpr double kClipSeconds = 6;  // 60 frames
// How long presentDueFrames and the saved-frame wait may take before a step counts as failed.
constexpr int kPresentTimeoutMs = 10000;
const QString kClipName = QStringLiteral("00000001.AVI");
// The tag is File_ followed by the clip's number, and every capture name begins with it.
const QString kTag = QStringLiteral("File_00000001");
// With 6 s of length the recording starts at 2012-12-31 23:59:57, so names
// made a few seconds in carry over the year.
const QDateTime kClipModified(QDate(2013, 1, 1), QTime(0, 0, 3));

// Each test gets a fresh clip with a fixed file time and a fresh main window, so names made from
// the recording start are known in advance.
class CaptureWindow : public ::testing::Test {
public:  // the table tests' steps act on the fixture
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(clipDir()));
        QString error;
        ASSERT_TRUE(test::makeClip(clipPath(), {test::VideoCodec::Mjpeg, kClipSeconds, kFps}, &error))
            << error.toStdString();
        // Names come from the recording start, which is the file time less the length, so fixing
        // the file time fixes every expected name.
        setModified(clipPath());
        openWindow();
    }

    // Builds the main window around a video control timed by the stepped
    // clock; start-up makes the save folders under the home folder.
    void openWindow()
    {
        // On the manual clock no frame is due until the test moves the clock, so each report comes
        // from one step of nextReport.
        m_player = new FfmpegMoviePlayer(nullptr, m_clock);
        m_window = m_env.makeMainWindow(m_player);
        // Counts position reports; nextReport uses this count to tell that a frame came.
        QObject::connect(m_player, &MoviePlayer::PositionChanged, m_window.get(), [this] { ++m_reports; });
        // Start-up has created both save folders under the home folder.
        ASSERT_TRUE(QFileInfo(shotFolder()).isDir());
        ASSERT_TRUE(QFileInfo(burstRoot()).isDir());
    }

    static void setModified(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(kClipModified, QFileDevice::FileModificationTime));
    }

    MainContext& ctx() { return m_window->context(); }
    QString clipDir() const { return m_env.path(QStringLiteral("clips")); }
    QString clipPath() const { return clipDir() + QLatin1Char('/') + kClipName; }
    QString shotFolder() const { return m_env.homeDir() + QStringLiteral("/TOLVIN/CAPTURE"); }
    QString burstRoot() const { return m_env.homeDir() + QStringLiteral("/TOLVIN/CAPTURE_30"); }
    QString tagFolder() const { return burstRoot() + QLatin1Char('/') + kTag; }

    // The playlist filled with the clip folder and its first row clicked.
    void load()
    {
        // The clip names go in sorted by name, so the first row is the first clip.
        ScanClips(ctx(), clipDir(), QDir(clipDir()).entryList(QDir::Files, QDir::Name));
        QTreeWidget* list = ctx().view.List3;
        ASSERT_GT(list->topLevelItemCount(), 0);
        list->setCurrentItem(list->topLevelItem(0));
        List3Click(ctx());
        // Shows the first frame before any check reads the player.
        ASSERT_TRUE(m_player->presentDueFrames(kPresentTimeoutMs));
        ASSERT_GT(m_player->Duration(), 0) << m_player->lastError().toStdString();
    }
    void play() { ctx().view.BTN_PLAY->click(); }
    void pause() { ctx().view.BTN_PAUSE->click(); }

    // Moves the clock on in quarter frames at the present rate until the next
    // position report (true), or until two frames' time brought none (false:
    // the clip has ended).
    bool nextReport(double frameSeconds = 1.0 / kFps)
    {
        const int before = m_reports;
        for (int quarter = 0; quarter < 8; ++quarter) {
            m_clock->advance(frameSeconds / 4 / m_player->Rate());
            EXPECT_TRUE(m_player->presentDueFrames(kPresentTimeoutMs));
            // The writer thread has written the frame (a failure's message
            // still waits for the event loop).
            EXPECT_TRUE(waitForSavedFrames(ctx(), kPresentTimeoutMs));
            if (m_reports > before) {
                // A single step must never bring two frames, or reports would skip frames the
                // capture has to save.
                EXPECT_EQ(m_reports, before + 1) << "more than one frame at once";
                return true;
            }
        }
        return false;
    }
    // The snapshots queued so far are written and their outcome told.
    void written()
    {
        ASSERT_TRUE(waitForSavedFrames(ctx(), kPresentTimeoutMs));
        QCoreApplication::processEvents();
    }
    void reports(int n, double frameSeconds = 1.0 / kFps)
    {
        // Each of the n frames must come, and the failure message says which one did not.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(nextReport(frameSeconds)) << "report " << i + 1;
    }

    // Number of the frame now shown.
    int shownFrame() const { return static_cast<int>(std::lround(m_player->CurrentPosition() * kFps)); }

    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // Sorted as text, like the directory listing (1.bmp, 10.bmp, 11.bmp, ...), so the lists
    // compare equal.
    static QStringList frameNames(int from, int to)
    {
        QStringList names;
        for (int i = from; i <= to; ++i) names << QString::number(i) + QStringLiteral(".bmp");
        names.sort();
        return names;
    }
    // Exactly one message is allowed. Its first line plus CR LF is 10 characters, so a longer text
    // proves a description follows.
    void expectShotErrorOnce()
    {
        ASSERT_EQ(m_env.messages.size(), 1u);
        const Message& m = m_env.messages.front();
        EXPECT_EQ(m.title, QStringLiteral("TOLVIN"));
        EXPECT_TRUE(m.text.startsWith(QStringLiteral("Shot err\r\n"))) << m.text.toStdString();
        EXPECT_GT(m.text.size(), 10);  // a description follows
        EXPECT_EQ(m.icon, MessageIcon::None);
    }

    // The frame of the clip that `picture` shows: the best match among
    // `expected` and its neighbours, which must also be a close one.
    int frameNumberOf(const QImage& picture, int expected)
    {
        int best = -1;
        double bestDifference = 255;
        for (int k = std::max(0, expected - 2); k <= expected + 2; ++k) {
            const double d = test::imageDifference(picture, reference(k));
            if (d < bestDifference) {
                bestDifference = d;
                best = k;
            }
        }
        EXPECT_LT(bestDifference, 3.0) << "frame " << expected;
        return best;
    }
    // Decodes each reference frame once and keeps it, since a capture compares thirty frames and
    // searches up to five around each.
    const QImage& reference(int k)
    {
        auto it = m_references.find(k);
        if (it == m_references.end()) it = m_references.emplace(k, test::extractFrame(clipPath(), k)).first;
        return it->second;
    }

    test::TestEnvironment m_env;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    // Raw pointer: the window owns the player, so it lives as long as m_window.
    FfmpegMoviePlayer* m_player = nullptr;  // owned by the window
    std::unique_ptr<MainWindow> m_window;
    int m_reports = 0;
    // Reference frames by frame number, filled on demand by reference().
    std::map<int, QImage> m_references;
};

// ---- snapshot ----

TEST_F(CaptureWindow, SnapshotsNamedByTagAndRecordingTimeNumberedFromZero)
{
    // 40 reports at 10 fps is 4.0 s, so the slider shows second 4. The name's time is the
    // recording start plus those 4 s, which lies 2 s after the file time less its 6 s length.
    load();
    play();
    reports(40);
    ASSERT_EQ(shownFrame(), 40);
    ASSERT_EQ(ctx().view.SLIDER1->value(), 4);
    const QImage shown = m_player->CurrentImage();

    // A snapshot taken while playing does not pause playback.
    ctx().view.btn_shot[1]->click();  // while playing
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    pause();
    ctx().view.btn_shot[0]->click();  // while paused, the other member
    ctx().view.btn_shot[1]->click();
    written();

    EXPECT_TRUE(m_env.messages.empty());
    const QString base = QStringLiteral("File_00000001_2013-01-01_00_00_01_");
    // Three snapshots taken in the same second get numbers 0, 1 and 2, in the order they were
    // taken.
    EXPECT_EQ(entries(shotFolder()), (QStringList{base + "0.bmp", base + "1.bmp", base + "2.bmp"}));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        QImage saved(shotFolder() + QLatin1Char('/') + base + QString::number(n) + QStringLiteral(".bmp"), "BMP");
        // Every snapshot is the shown picture, pixel for pixel, at the clip's own size.
        ASSERT_EQ(saved.size(), QSize(320, 240));
        EXPECT_EQ(saved.depth(), 32);  // 24-bit file, read as RGB32
        EXPECT_EQ(test::imageDifference(saved, shown), 0.0);
        EXPECT_EQ(frameNumberOf(saved, 40), 40);
    }
}

// The names take the tag of the clip in the video control, also after the
// folder dialog listed another folder (which puts that folder's last clip in
// clip_tag).
TEST_F(CaptureWindow, SnapshotAndCaptureTakeTheLoadedClipsTagAfterARescan)
{
    load();
    // Stopping first lets the folder dialog's rescan happen while the loaded clip is idle.
    ctx().view.BTN_STOP->click();
    const QString other = m_env.path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(clipPath(), other + QStringLiteral("/00000009.AVI")));
    FolderDialog* dialog = loadFolderDialog(ctx());
    dialog->setFolder(other);
    dialog->confirm();
    // Deletes the closed dialog now, as the event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rescan set clip_tag to the other folder's clip, while the player still holds the first
    // clip.
    ASSERT_EQ(ctx().state.shared.clip_tag, QStringLiteral("File_00000009"));

    play();
    reports(20);
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    reports(3);
    written();
    EXPECT_TRUE(m_env.messages.empty());
    const QStringList shots = entries(shotFolder());
    ASSERT_EQ(shots.size(), 1);
    // The snapshot is named after the clip in the player, not after clip_tag.
    EXPECT_TRUE(shots.front().startsWith(kTag + QLatin1Char('_'))) << shots.front().toStdString();
    EXPECT_EQ(entries(burstRoot()), QStringList{kTag});
}

// After a change of save root the product folder is created under the name
// found on disk before (tolvin); snapshots and captures are filed there, not
// under a configured spelling that does not exist on a case-sensitive disk.
TEST_F(CaptureWindow, SavesGoToTheFoldersByTheirNamesOnDiskAfterASaveRootChange)
{
    // Renames the product folder on disk to lower case, so its configured spelling no longer
    // exists on a case-sensitive disk.
    ASSERT_TRUE(
        QDir().rename(m_env.homeDir() + QStringLiteral("/TOLVIN"), m_env.homeDir() + QStringLiteral("/tolvin")));
    SharedState& sh = ctx().state.shared;
    // handOffCheck acts on the dialog that just closed, so each change is marked as coming from
    // the settings dialog.
    sh.previous_dialog = SettingsDialogId;  // the settings dialog has just closed
    m_window->handOffCheck();
    // The first check picks up the product folder's name as found on disk.
    ASSERT_EQ(ctx().state.main.product_dir, QStringLiteral("tolvin"));
    const QString root = m_env.path(QStringLiteral("newroot"));
    ASSERT_TRUE(QDir().mkpath(root));
    sh.save_root = QDir::toNativeSeparators(root);
    sh.previous_dialog = SettingsDialogId;
    m_window->handOffCheck();
    // The second check builds the folders under the new root with the name found on disk.
    ASSERT_TRUE(QFileInfo(root + QStringLiteral("/tolvin/CAPTURE")).isDir());

    load();
    play();
    reports(20);
    ctx().view.btn_shot[0]->click();
    ctx().view.btn_save[0]->click();
    reports(3);
    written();
    EXPECT_TRUE(m_env.messages.empty()) << m_env.messages.front().text.toStdString();
    EXPECT_EQ(entries(root + QStringLiteral("/tolvin/CAPTURE")).size(), 1);
    EXPECT_EQ(entries(root + QStringLiteral("/tolvin/CAPTURE_30")), QStringList{kTag});
    // The new root holds only the lower-case product folder, with no configured-spelling twin.
    EXPECT_EQ(entries(root), QStringList{QStringLiteral("tolvin")});
}

TEST_F(CaptureWindow, SnapshotLeavesPlaybackGoingAndIsNamedAfterTheSlidersSecond)
{
    load();
    play();
    // 14 frames at 10 fps is 1.4 s, and the slider shows the whole second, 1.
    reports(14);  // 1.4 s: the slider shows second 1
    ASSERT_EQ(ctx().view.SLIDER1->value(), 1);
    ctx().view.btn_shot[0]->click();
    written();

    // The recording start, 6 s before the file time, plus the slider's 1 s gives the time in the
    // name.
    EXPECT_EQ(entries(shotFolder()), QStringList{"File_00000001_2012-12-31_23_59_58_0.bmp"});
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    EXPECT_EQ(m_player->Rate(), 1.0);
    // Playback goes on at rate 1 with the next frame, 15.
    EXPECT_TRUE(nextReport());
    EXPECT_EQ(shownFrame(), 15);
}

TEST_F(CaptureWindow, SnapshotFolderFromSaveRootWithOrWithoutTrailingSeparator)
{
    load();
    play();
    // Three frames in, the slider is still at 0, so the name's time is the recording start itself.
    reports(3);
    const QString home = QDir::toNativeSeparators(m_env.homeDir());
    // The save root with and without a trailing separator must lead to the same snapshot folder.
    for (const QString& root : {home, home + QDir::separator()}) {
        SCOPED_TRACE(root.toStdString());
        // The folder is emptied per round, so each round's single file is checked on its own.
        QDir(shotFolder()).removeRecursively();
        QDir().mkpath(shotFolder());
        ctx().state.shared.save_root = root;
        ctx().view.btn_shot[0]->click();
        written();
        EXPECT_EQ(entries(shotFolder()), QStringList{"File_00000001_2012-12-31_23_59_57_0.bmp"});
    }
    EXPECT_TRUE(m_env.messages.empty());
}

TEST_F(CaptureWindow, SnapshotWithItsFolderDeletedShowsTheMessageAndWritesNothing)
{
    load();
    play();
    reports(5);
    ASSERT_TRUE(QDir(shotFolder()).removeRecursively());

    ctx().view.btn_shot[1]->click();
    written();

    // A missing folder is reported once and not recreated.
    expectShotErrorOnce();
    // The cause in the words of a Chinese desktop.
    EXPECT_TRUE(m_env.messages.front().text.contains(QStringLiteral("：找不到指定的檔案或資料夾")))
        << m_env.messages.front().text.toStdString();
    // Only the snapshot folder is gone; the failed snapshot did not recreate it.
    EXPECT_EQ(entries(m_env.homeDir() + QStringLiteral("/TOLVIN")), QStringList{"CAPTURE_30"});
    EXPECT_EQ(ctx().state.main.play_state, Playing);
    // Playback still reaches the next frame after the failure.
    EXPECT_TRUE(nextReport());
}

TEST_F(CaptureWindow, SnapshotWhileStoppedDoesNothing)
{
    // Loaded but never played, so both snapshot members must do nothing.
    load();  // loaded, not playing
    for (PictureButton* member : ctx().view.btn_shot) member->click();
    play();
    reports(3);
    // The second round checks the stopped state after playback, not just before the first play.
    ctx().view.BTN_STOP->click();
    for (PictureButton* member : ctx().view.btn_shot) member->click();
    written();

    EXPECT_TRUE(entries(shotFolder()).isEmpty());
    EXPECT_TRUE(m_env.messages.empty());
}

// ---- thirty-frame capture ----

TEST_F(CaptureWindow, CaptureButtonActsOnlyWhilePlayingOrPausedAtNormalSpeed)
{
    struct Case {
        const char* what;
        std::function<void(CaptureWindow&)> arrange;
    };
    // Each click moves the speed on one step, as the case names show: once gives X2, twice gives
    // X0.5.
    const auto speed = [](CaptureWindow& t) { t.ctx().view.btn_speed_up->click(); };
    const Case cases[] = {
        {"stopped", [](CaptureWindow&) {}},
        {"playing at X2",
         [&](CaptureWindow& t) {
             t.play();
             speed(t);
         }},
        {"playing at X0.5",
         [&](CaptureWindow& t) {
             t.play();
             speed(t);
             speed(t);
         }},
        {"paused at X2",
         [&](CaptureWindow& t) {
             t.play();
             speed(t);
             t.pause();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly loaded clip, and the stop at its end resets the player
        // for the next case.
        load();
        c.arrange(*this);
        const qint16 state = ctx().state.main.play_state;
        const double rate = m_player->Rate();

        // Neither capture member may start a capture, change play state or rate, make a folder or
        // show a message.
        for (PictureButton* member : ctx().view.btn_save) member->click();

        EXPECT_FALSE(ctx().state.main.capture_running);
        EXPECT_EQ(ctx().state.main.play_state, state);
        EXPECT_EQ(m_player->Rate(), rate);
        EXPECT_TRUE(entries(burstRoot()).isEmpty());
        EXPECT_TRUE(m_env.messages.empty());
        ctx().view.BTN_STOP->click();
    }
}

// The parameter is true when the capture is started while paused.
class CaptureStart : public CaptureWindow, public ::testing::WithParamInterface<bool> {};

// Started while playing or paused: rate 0.3 while thirty successive frames are
// saved, then rate 1, playing on.
TEST_P(CaptureStart, SavesThirtySuccessiveFramesThenPlaysOnAtNormalSpeed)
{
    const bool paused = GetParam();
    load();
    play();
    reports(20);  // frame 20, second 2
    // Pausing after 20 reports leaves frame 20 on screen, as in the playing case.
    if (paused) pause();
    ASSERT_EQ(shownFrame(), 20);

    // The other member is clicked in each run, so both members are covered.
    ctx().view.btn_save[paused ? 0 : 1]->click();

    const MainState& m = ctx().state.main;
    // Second 2 after the recording start gives the folder's time, and number 0 is free.
    const QString folder = tagFolder() + QStringLiteral("/2012-12-31_23_59_59_0");
    EXPECT_TRUE(m.capture_running);
    // A capture started while paused resumes playback at the capture rate.
    EXPECT_EQ(m.play_state, Playing);
    EXPECT_EQ(m.capture_count, 0);
    EXPECT_EQ(m.capture_clip, kTag);
    EXPECT_EQ(ctx().state.shared.burst_target_dir, QDir::toNativeSeparators(folder));
    EXPECT_DOUBLE_EQ(m_player->Rate(), kCaptureRate);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The frame on screen when the button is clicked is not saved, so the folder starts empty.
    EXPECT_TRUE(entries(folder).isEmpty());

    // The thirty reports save frames 1 to 30, which are clip frames 21 to 50.
    reports(30);
    EXPECT_EQ(m.capture_count, 30);
    EXPECT_TRUE(m.capture_running);
    EXPECT_DOUBLE_EQ(m_player->Rate(), kCaptureRate);
    EXPECT_EQ(entries(folder), frameNames(1, 30));

    // The thirty-first report saves nothing more and ends the capture, putting the rate back to 1.
    reports(1);  // the thirty-first ends it
    EXPECT_FALSE(m.capture_running);
    EXPECT_EQ(m_player->Rate(), 1.0);
    EXPECT_EQ(m.play_state, Playing);
    // Three more reports write nothing, since the capture has ended.
    reports(3);
    EXPECT_EQ(entries(folder), frameNames(1, 30));
    EXPECT_EQ(entries(burstRoot()), QStringList{kTag});
    EXPECT_TRUE(m_env.messages.empty());

    for (int i = 1; i <= 30; ++i) {
        SCOPED_TRACE(i);
        const QImage saved(folder + QLatin1Char('/') + QString::number(i) + QStringLiteral(".bmp"), "BMP");
        ASSERT_EQ(saved.size(), QSize(320, 240));
        // File i must show clip frame 20 + i, so no frame is skipped or saved twice.
        EXPECT_EQ(frameNumberOf(saved, 20 + i), 20 + i);
    }
}

INSTANTIATE_TEST_SUITE_P(WhilePausedOrPlaying, CaptureStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Paused" : "Playing"; });

TEST_F(CaptureWindow, TwoCapturesFromOneSecondGoToZeroAndOne)
{
    load();
    play();
    reports(20);
    pause();
    ctx().view.btn_save[0]->click();
    // A second click in the same second starts another capture in the next free folder. The first
    // folder is given up without frames.
    ctx().view.btn_save[0]->click();  // again at once: a new capture, same second

    const QString time = QStringLiteral("2012-12-31_23_59_59_");
    EXPECT_EQ(entries(tagFolder()), (QStringList{time + "0", time + "1"}));
    // burst_target_dir follows the newest capture.
    EXPECT_EQ(ctx().state.shared.burst_target_dir, QDir::toNativeSeparators(tagFolder() + "/" + time + "1"));
    reports(31);
    EXPECT_TRUE(entries(tagFolder() + "/" + time + "0").isEmpty());
    EXPECT_EQ(entries(tagFolder() + "/" + time + "1"), frameNames(1, 30));
    EXPECT_FALSE(ctx().state.main.capture_running);
}

// The stop button and the end of the clip end a capture: the frames saved so
// far stay, and playing again writes nothing more.
TEST_F(CaptureWindow, CaptureEndedByStopOrEndOfClipKeepsItsFrames)
{
    struct Case {
        const char* what;
        int startFrame;
        std::function<void(CaptureWindow&)> end;
        int frames;
    };
    // A capture begun at frame 20 and stopped after ten keeps 1 to 10. One begun at frame 50
    // reaches the last frame, 59, after nine frames and keeps 1 to 9.
    const Case cases[] = {
        {"stop after ten frames", 20,
         [](CaptureWindow& t) {
             t.reports(10);
             t.ctx().view.BTN_STOP->click();
         },
         10},
        {"end of the clip", 50,
         [](CaptureWindow& t) {
             t.reports(9);  // frames 51 .. 59
             EXPECT_FALSE(t.nextReport());  // the end
         },
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture root per case, so each case finds exactly one capture folder of its own.
        QDir(burstRoot()).removeRecursively();
        QDir().mkpath(burstRoot());
        load();
        play();
        reports(c.startFrame);
        ctx().view.btn_save[1]->click();
        ASSERT_TRUE(ctx().state.main.capture_running);
        const QString folder = ctx().state.shared.burst_target_dir;

        c.end(*this);

        EXPECT_FALSE(ctx().state.main.capture_running);
        EXPECT_EQ(m_player->Rate(), 1.0);
        EXPECT_EQ(entries(folder), frameNames(1, c.frames));
        // Playing again after the capture ended adds nothing to its folder and makes no new one.
        play();
        reports(25);
        EXPECT_EQ(entries(folder), frameNames(1, c.frames));
        EXPECT_EQ(entries(tagFolder()).size(), 1);
        EXPECT_TRUE(m_env.messages.empty());
        ctx().view.BTN_STOP->click();
    }
}

TEST_F(CaptureWindow, CaptureWhoseFolderCannotBeMadeStartsNothing)
{
    struct Case {
        const char* what;
        bool paused;
        std::function<void(CaptureWindow&)> spoil;
    };
    // Playing and paused cases both have their folder blocked: one by a missing root, the other by
    // a file named like the tag folder.
    const Case cases[] = {
        {"capture root missing, playing", false,
         [](CaptureWindow& t) { ASSERT_TRUE(QDir(t.burstRoot()).removeRecursively()); }},
        {"a file named like the tag folder, paused", true,
         [](CaptureWindow& t) {
             QFile f(t.tagFolder());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.messages.clear();
        load();
        play();
        reports(12);
        if (c.paused) pause();
        c.spoil(*this);
        MainState& m = ctx().state.main;
        // A leftover count from an earlier capture must survive a capture that never started.
        m.capture_count = 12;  // left from an earlier capture
        const qint16 state = m.play_state;
        // The product folder's contents before the click, to show that the failed start made
        // nothing in it.
        const QStringList before = entries(m_env.homeDir() + QStringLiteral("/TOLVIN"));

        ctx().view.btn_save[0]->click();

        expectShotErrorOnce();
        EXPECT_FALSE(m.capture_running);
        EXPECT_EQ(m.capture_count, 12);
        EXPECT_EQ(m.play_state, state);
        EXPECT_EQ(m_player->Rate(), 1.0);
        // No target is recorded for a capture that never started.
        EXPECT_TRUE(ctx().state.shared.burst_target_dir.isEmpty());
        EXPECT_EQ(entries(m_env.homeDir() + QStringLiteral("/TOLVIN")), before);
        if (!c.paused) {
            EXPECT_TRUE(nextReport());  // playback goes on
        }
        ctx().view.BTN_STOP->click();
        // Restores the root and removes the blocking file, so the next case starts from a working
        // tree.
        QDir().mkpath(burstRoot());
        QFile::remove(tagFolder());
    }
}

TEST_F(CaptureWindow, FrameThatCannotBeWrittenEndsTheCaptureWithOneMessage)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> spoil;
        QStringList left;
    };
    // With the folder gone nothing remains. With 6.bmp taken, frames 1 to 5 remain, plus the
    // foreign 6.bmp that the failed frame must not overwrite.
    const Case cases[] = {
        {"capture folder removed", [](const QString& folder) { QDir(folder).removeRecursively(); }, {}},
        {"a file already named like the next frame",
         [](const QString& folder) {
             QFile f(folder + QStringLiteral("/6.bmp"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("someone else's");
         },
         frameNames(1, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.messages.clear();
        load();
        play();
        reports(10);
        ctx().view.btn_save[0]->click();
        const QString folder = ctx().state.shared.burst_target_dir;
        // Five frames are saved before the folder is spoiled, so frame 6 is the one that fails.
        reports(5);
        c.spoil(folder);

        // The message comes after the report that failed has returned.
        std::vector<size_t> messagesDuringReports;
        // Records the number of messages each time a report arrives during the failing step.
        const auto watch = QObject::connect(m_player, &MoviePlayer::PositionChanged, m_window.get(),
                                            [&] { messagesDuringReports.push_back(m_env.messages.size()); });
        reports(1);
        QObject::disconnect(watch);
        // One report came, and no message was shown while it was handled. The message is queued,
        // not shown from inside the report.
        EXPECT_EQ(messagesDuringReports, std::vector<size_t>{0});
        EXPECT_TRUE(m_env.messages.empty());
        // Delivering the queued events shows the message.
        QCoreApplication::processEvents();

        expectShotErrorOnce();
        EXPECT_FALSE(ctx().state.main.capture_running);
        // The count stays at the five frames saved before the failure.
        EXPECT_EQ(ctx().state.main.capture_count, 5);
        EXPECT_EQ(m_player->Rate(), 1.0);
        EXPECT_EQ(ctx().state.main.play_state, Playing);
        // Playback goes on without further writes or a second message.
        reports(5);
        EXPECT_EQ(m_env.messages.size(), 1u);
        EXPECT_EQ(entries(folder), c.left);
        QFile other(folder + QStringLiteral("/6.bmp"));
        // When the foreign file is still there, it still holds its own bytes.
        if (other.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
        }
        ctx().view.BTN_STOP->click();
    }
}

// ---- a real recording ----

TEST_F(CaptureWindow, RealRecordingGivesSnapshotAndCaptureAtItsOwnResolution)
{
    const QString media = test::sharedMediaDir();
    // Skips without the shared media folder, or fails when all tests are required.
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no shared media folder (../shared/media)");
    QFile::remove(clipPath());
    ASSERT_TRUE(QFile::copy(media + QStringLiteral("/dashcam_named/00000001.AVI"), clipPath()));
    // The same fixed file time as the generated clip, so the names again depend only on the clip's
    // length.
    setModified(clipPath());
    load();
    play();
    // The recording runs at 30 fps, so steps and frames use 1/30 s instead of 1/10.
    constexpr double frame = 1.0 / 30;
    reports(10, frame);
    const QImage shown = m_player->CurrentImage();
    ASSERT_EQ(shown.size(), QSize(1920, 1080));

    ctx().view.btn_shot[0]->click();
    written();
    // 2.10 s long: the recording starts 2 s before the file's time; the slider is at 0.
    const QString shot = QStringLiteral("File_00000001_2013-01-01_00_00_01_0.bmp");
    EXPECT_EQ(entries(shotFolder()), QStringList{shot});
    EXPECT_EQ(test::imageDifference(QImage(shotFolder() + QLatin1Char('/') + shot, "BMP"), shown), 0.0);

    ctx().view.btn_save[0]->click();
    const QString folder = ctx().state.shared.burst_target_dir;
    ASSERT_TRUE(ctx().state.main.capture_running);
    // Thirty frames are saved, and the thirty-first report ends the capture, as with the generated
    // clip.
    reports(31, frame);
    EXPECT_FALSE(ctx().state.main.capture_running);
    EXPECT_EQ(entries(folder), frameNames(1, 30));
    // Checks only the first and the last file, 1 and 30, to keep the 1080p decoding short.
    for (int i = 1; i <= 30; i += 29) {
        const QImage saved(folder + QLatin1Char('/') + QString::number(i) + QStringLiteral(".bmp"), "BMP");
        EXPECT_EQ(saved.size(), QSize(1920, 1080)) << i;
    }
    EXPECT_TRUE(m_env.messages.empty());
}

}  // namespace
}  // namespace tolvin
