// Listing folders of several cameras through the real main window
// (offscreen): one row per moment, the cameras in the row's tool tip, the
// cameras the player is given, and the notice of a partner whose recording
// starts too far from its main camera's. The clips come from
// tests/cameras/make_camera_clips.sh (its comment lists them).
#include "camera_check.h"
#include "camera_feeds.h"
#include "camera_printers.h"
#include "camera_rows.h"
#include "fake_player.h"
#include "main_window.h"
#include "path_opening.h"
#include "paths.h"
#include "playlist_extras.h"
#include "test_environment.h"
#include "test_support.h"
#include "thumbnail_service.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tolvin {
namespace {

const QChar F = QLatin1Char('F');
const QChar R = QLatin1Char('R');
const QChar A = QLatin1Char('A');
const QChar B = QLatin1Char('B');

// Upper bound for each wait on the window, and for how long the open hook in RowsComeAtOnce stalls
// a clip.
constexpr int kWaitMs = 20000;

// The clips are made once per suite by the script into a temporary folder, and each test gets a
// fresh main window driving a fake player.
class CameraListingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated on the heap so the folder outlives single tests; deleting it in
        // TearDownTestSuite removes the clips with it.
        s_clips = new QTemporaryDir;
        QString error;
        // False when the temporary folder is invalid (the script is then never run) or when the
        // script fails; the error text is kept for SetUp to print.
        s_made = s_clips->isValid() &&
                 test::makeWithScript(QStringLiteral("tests/cameras/make_camera_clips.sh"), s_clips->path(), &error);
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_clips;
        s_clips = nullptr;
    }

    void SetUp() override
    {
        // Every test of the suite stops here with the script's error instead of failing later on
        // missing files.
        ASSERT_TRUE(s_made) << s_error.toStdString();
        // Kept as a raw pointer so tests can read the file name and cameras the window hands the
        // player.
        player = new test::FakePlayer;
        window = env.makeMainWindow(player);
        window->show();
        // Lets the show take effect before a test opens any path.
        QApplication::processEvents();
    }
    // Each test ends with its window gone, so the next SetUp builds a new one.
    void TearDown() override { window.reset(); }

    MainContext& ctx() { return window->context(); }
    QTreeWidget* list() { return ctx().view.List3; }
    // PlaylistExtras and CameraCheck are looked up afresh on each call as QObject children of the
    // list.
    PlaylistExtras* extras() { return list()->findChild<PlaylistExtras*>(); }
    CameraCheck* check() { return list()->findChild<CameraCheck*>(); }

    // Paths go through nativePath so they compare equal to the paths the context and player hold.
    static QString clip(const QString& relative) { return nativePath(QDir(s_clips->path()).filePath(relative)); }

    // Lists `relative` as a folder opened by the user, and waits for the check
    // of its cameras.
    void listFolder(const QString& relative)
    {
        ASSERT_TRUE(openPath(ctx(), clip(relative)));
        // The listing itself is done by openPath; only the camera check runs on, and the test
        // waits until it stops.
        TOLVIN_WAIT_TRUE(!check()->checking(), kWaitMs);
    }

    QStringList names()
    {
        QStringList shown;
        // Column 2 of each top-level row holds the shown file name.
        for (int r = 0; r < list()->topLevelItemCount(); ++r) shown << list()->topLevelItem(r)->text(2);
        return shown;
    }

    // The tip of row `row` once its length is in: the times of its main
    // file, and the cameras line when given.
    void expectTip(int row, const QString& mainFile, const QString& camerasLine)
    {
        // The expected tip carries the main file's modification time and the length 4.0 given to
        // clipRowToolTip.
        const QString times = clipRowToolTip(QFileInfo(clip(mainFile)).lastModified(), 4.0);
        // An empty camerasLine means the row has one camera and the tip is the times alone;
        // otherwise the cameras line follows on a new line.
        const QString told = camerasLine.isEmpty() ? times : times + QLatin1Char('\n') + camerasLine;
        // Waited for, since the tip is only complete once the row's length has been read.
        TOLVIN_WAIT_EQ(extras()->rowToolTip(row), told, kWaitMs);
    }

    static inline QTemporaryDir* s_clips = nullptr;
    static inline bool s_made = false;
    static inline QString s_error;

    test::TestEnvironment env;
    test::FakePlayer* player = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_F(CameraListingTest, LetterNamedPairsOneRowPerMomentCheckedByStart)
{
    listFolder(QStringLiteral("letters"));
    EXPECT_EQ(names(),
              (QStringList{"00000001F.AVI", "00000002F.AVI", "00000003F.AVI", "00000004F.AVI", "00000005F.AVI"}));
    EXPECT_EQ(ctx().state.shared.clip_tag, QStringLiteral("File_00000005"));
    // Builds eight-digit zero-padded names, e.g. f(2) gives letters/00000002F.AVI and r(2) gives
    // letters/00000002R.AVI.
    const auto f = [](int n) { return clip(QStringLiteral("letters/%1F.AVI").arg(n, 8, 10, QLatin1Char('0'))); };
    const auto r = [](int n) { return clip(QStringLiteral("letters/%1R.AVI").arg(n, 8, 10, QLatin1Char('0'))); };
    // In step; the rear 1.5 s late; the rear cut short from the same start;
    // no rear; a rear 4 s late left out.
    EXPECT_EQ(rowCameras(ctx(), 0), (std::vector<Camera>{{F, f(1), -1, 0}, {R, r(1), -1, 0}}));
    EXPECT_EQ(rowCameras(ctx(), 1), (std::vector<Camera>{{F, f(2), -1, 0}, {R, r(2), -1, 1.5}}));
    EXPECT_EQ(rowCameras(ctx(), 2), (std::vector<Camera>{{F, f(3), -1, 0}, {R, r(3), -1, 0}}));
    EXPECT_EQ(rowCameras(ctx(), 3), (std::vector<Camera>{{F, f(4), -1, 0}}));
    EXPECT_EQ(rowCameras(ctx(), 4), (std::vector<Camera>{{F, f(5), -1, 0}}));
    // Index 5 is past the five rows and yields an empty list.
    EXPECT_EQ(rowCameras(ctx(), 5), std::vector<Camera>());

    // The unpaired rear of moment 5 is reported in the name_play label: its file name in the text,
    // its full path in the tool tip.
    QLabel* notice = ctx().view.name_play;
    EXPECT_EQ(notice->text(), QStringLiteral("00000005R.AVI：錄影開始時間與主攝影機相差超過 3 秒，未配對"));
    EXPECT_TRUE(notice->toolTip().contains(r(5))) << notice->toolTip().toStdString();

    // The cameras line expected for a front and rear pair.
    const QString both = QStringLiteral("攝影機：前、後");
    expectTip(0, QStringLiteral("letters/00000001F.AVI"), both);
    expectTip(1, QStringLiteral("letters/00000002F.AVI"), both);
    // Moments 4 and 5 end up with the front camera alone, so their tips have no cameras line.
    expectTip(3, QStringLiteral("letters/00000004F.AVI"), QString());
    expectTip(4, QStringLiteral("letters/00000005F.AVI"), QString());
}

// A rear camera's file opened (command line, drop) loads its moment's row,
// and the player is given the rear camera at its checked start; ] moves it
// 0.1 s later for the folder.
TEST_F(CameraListingTest, ARearFileOpensItsMomentAndThePlayerGetsTheCameraInStep)
{
    const QString rear = clip(QStringLiteral("letters/00000002R.AVI"));
    ASSERT_TRUE(openPath(ctx(), rear));
    // Opening the rear file of moment 2 selects row 1, and the player is loaded with that moment's
    // front file.
    EXPECT_EQ(ctx().state.main.current_index, 1);
    // Compared as QFileInfo so two spellings of one file still match.
    EXPECT_EQ(QFileInfo(player->FileName()), QFileInfo(clip(QStringLiteral("letters/00000002F.AVI"))));
    // The cameras reach the player only after the check has read the rear's start, hence the wait
    // for the 1.5 s offset.
    TOLVIN_WAIT_EQ(player->cameras, (CameraFeeds{{R, rear, -1, 1.5}}), kWaitMs);
    // Ten steps of 0.01 s give a correction of 0.1; the result pairs the camera letter with the
    // folder's new correction.
    const auto moved = nudgeCameraOffset(ctx(), 10);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->first, R);
    EXPECT_DOUBLE_EQ(moved->second, 0.1);
    ASSERT_EQ(player->cameras.size(), 1);
    // The player's feed moves to 1.5 + 0.1; compared with a tolerance because the sum is not exact
    // in floating point.
    EXPECT_NEAR(player->cameras[0].offsetSeconds, 1.6, 1e-9);
}

TEST_F(CameraListingTest, RowsComeAtOnceWhileTheStartsAreStillBeingRead)
{
    // A card so slow that no clip opens until the test lets it: the rows and
    // their cameras by number are there at once, the check follows.
    auto* thumbnails = window->findChild<ThumbnailService*>();
    ASSERT_NE(thumbnails, nullptr);
    // Shared through a shared_ptr so the hook's own copy of the flag stays valid however long the
    // service keeps the hook.
    auto open = std::make_shared<std::atomic<bool>>(false);
    // Each clip open stalls until the flag is set or kWaitMs has passed.
    thumbnails->setOpenHook([open](const QString&) {
        QDeadlineTimer limit(kWaitMs);
        while (!open->load() && !limit.hasExpired()) QThread::msleep(5);
    });
    ASSERT_TRUE(openPath(ctx(), clip(QStringLiteral("letters"))));
    // Counted right after openPath, with no wait: rows do not depend on reading any clip.
    EXPECT_EQ(list()->topLevelItemCount(), 5);
    const QString r5 = clip(QStringLiteral("letters/00000005R.AVI"));
    // Before the check, the rear of moment 5 is paired by its number alone, at offset 0.
    EXPECT_EQ(rowCameras(ctx(), 4),
              (std::vector<Camera>{{F, clip(QStringLiteral("letters/00000005F.AVI")), -1, 0}, {R, r5, -1, 0}}));
    // Gives the check time in which it would finish if the hook were not holding every open.
    QTest::qWait(300);
    EXPECT_TRUE(check()->checking());
    open->store(true);
    TOLVIN_WAIT_TRUE(!check()->checking(), kWaitMs);
    // Once the starts are read, the rear of moment 5 is dropped and named in the notice.
    EXPECT_EQ(rowCameras(ctx(), 4).size(), 1u);
    EXPECT_TRUE(ctx().view.name_play->toolTip().contains(r5));
}

TEST_F(CameraListingTest, LettersAfterAnUnderscore)
{
    listFolder(QStringLiteral("underscore"));
    // Only the _A files are listed as rows; the _B files appear as their partners.
    EXPECT_EQ(names(), (QStringList{"00000001_A.AVI", "00000002_A.AVI"}));
    EXPECT_EQ(rowCameras(ctx(), 1),
              (std::vector<Camera>{{A, clip(QStringLiteral("underscore/00000002_A.AVI")), -1, 0},
                                   {B, clip(QStringLiteral("underscore/00000002_B.AVI")), -1, 0}}));
    expectTip(0, QStringLiteral("underscore/00000001_A.AVI"), QStringLiteral("攝影機：A、B"));
    // No notice of an unpaired camera for this folder.
    EXPECT_FALSE(ctx().view.name_play->text().contains(QStringLiteral("未配對")));
}

TEST_F(CameraListingTest, SiblingFoldersTheFrontLeadsWhicheverIsListed)
{
    const auto front = [](int n) {
        return clip(QStringLiteral("folders/FRONT/%1.AVI").arg(n, 8, 10, QLatin1Char('0')));
    };
    const auto rear = [](int n) { return clip(QStringLiteral("folders/REAR/%1.AVI").arg(n, 8, 10, QLatin1Char('0'))); };
    // Listing FRONT or REAR must give the same rows, led by the front files; only clip_folder
    // follows the folder that was opened.
    for (const char* listed : {"folders/FRONT", "folders/REAR"}) {
        SCOPED_TRACE(listed);
        listFolder(QString::fromLatin1(listed));
        EXPECT_EQ(names(), (QStringList{"00000001.AVI", "00000002.AVI", "00000003.AVI"}));
        EXPECT_EQ(ctx().state.shared.clip_paths[0], front(1));
        EXPECT_EQ(ctx().state.shared.clip_folder, clip(QString::fromLatin1(listed)));
        EXPECT_EQ(rowCameras(ctx(), 0), (std::vector<Camera>{{F, front(1), -1, 0}, {R, rear(1), -1, 0}}));
        // Moment 2 has no rear file, so its row keeps the front camera alone.
        EXPECT_EQ(rowCameras(ctx(), 1), (std::vector<Camera>{{F, front(2), -1, 0}}));
        // Moment 3's rear starts 1.5 s late and is kept with that offset.
        EXPECT_EQ(rowCameras(ctx(), 2), (std::vector<Camera>{{F, front(3), -1, 0}, {R, rear(3), -1, 1.5}}));
        expectTip(2, QStringLiteral("folders/FRONT/00000003.AVI"), QStringLiteral("攝影機：前、後"));
    }
}

TEST_F(CameraListingTest, StreamsOfOneFileFoundByTheTipsProbe)
{
    listFolder(QStringLiteral("streams"));
    EXPECT_EQ(names(), (QStringList{"00000001.AVI", "00000002.AVI"}));
    const QString file = clip(QStringLiteral("streams/00000001.AVI"));
    // Known from the file alone: one camera until it is read.
    EXPECT_FALSE(rowCameraRecord(list()->topLevelItem(0)).has_value());
    expectTip(0, QStringLiteral("streams/00000001.AVI"), QStringLiteral("攝影機：前、後"));
    // After the probe both cameras are streams 0 and 1 of the same file.
    TOLVIN_WAIT_EQ(rowCameras(ctx(), 0), (std::vector<Camera>{{F, file, 0, 0}, {R, file, 1, 0}}), kWaitMs);
}

TEST_F(CameraListingTest, AFolderOfOneCameraIsListedAsBefore)
{
    // The front camera's clips in a folder of no camera's name.
    const QString plain = QDir(env.path()).filePath(QStringLiteral("clips"));
    ASSERT_TRUE(QDir().mkpath(plain));
    for (const char* name : {"00000001.AVI", "00000002.AVI"})
        ASSERT_TRUE(QFile::copy(clip(QStringLiteral("folders/FRONT/") + QString::fromLatin1(name)),
                                QDir(plain).filePath(QString::fromLatin1(name))));
    ASSERT_TRUE(openPath(ctx(), nativePath(plain)));
    TOLVIN_WAIT_TRUE(!check()->checking(), kWaitMs);
    EXPECT_EQ(names(), (QStringList{"00000001.AVI", "00000002.AVI"}));
    // A folder not named after a camera gives rows without a camera record, and each row's only
    // camera is its file as 'F'.
    EXPECT_FALSE(rowCameraRecord(list()->topLevelItem(0)).has_value());
    const QString first = nativePath(QDir(plain).filePath(QStringLiteral("00000001.AVI")));
    EXPECT_EQ(rowCameras(ctx(), 0), (std::vector<Camera>{{F, first, -1, 0}}));
    const QString times = clipRowToolTip(QFileInfo(first).lastModified(), 4.0);
    // The tip is the times alone, with no cameras line.
    TOLVIN_WAIT_EQ(extras()->rowToolTip(0), times, kWaitMs);
}

TEST(CameraNotice, NamesTheUnpairedPartners)
{
    // With one unpaired file, the text leads with its file name and the detail lists its full path
    // after a new line.
    const Notice one = partnersUnpaired({QStringLiteral("/card/00000005R.AVI")});
    EXPECT_EQ(one.text, QStringLiteral("00000005R.AVI：錄影開始時間與主攝影機相差超過 3 秒，未配對"));
    EXPECT_EQ(one.detail, QStringLiteral("錄影開始時間與主攝影機相差超過 3 秒，未配對：\n/card/00000005R.AVI"));
    EXPECT_TRUE(one.aboutFolder);
    const Notice two = partnersUnpaired({QStringLiteral("/card/00000005R.AVI"), QStringLiteral("/card/00000007R.AVI")});
    // With two or more, the text gives the count instead of a name, and the detail lists one full
    // path per line.
    EXPECT_EQ(two.text, QStringLiteral("2 個攝影機檔的錄影開始時間與主攝影機相差超過 3 秒，未配對"));
    EXPECT_EQ(
        two.detail,
        QStringLiteral("錄影開始時間與主攝影機相差超過 3 秒，未配對：\n/card/00000005R.AVI\n/card/00000007R.AVI"));
}

}  // namespace
}  // namespace tolvin
