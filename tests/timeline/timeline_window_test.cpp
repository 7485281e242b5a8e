// The timeline window through the real main window and engine (stepped
// clock): opened by T and the menus, its place remembered, the clips of the
// playlist on the ruler with their gaps and kinds, a click that goes to a
// clip and second under the playlist's and the slider's locks (and says why
// when it does not), the marker during play and across a trip, the moment
// under the pointer with its picture; and nothing at all while it is closed.
#include "continuous_play.h"
#include "continuous_switch.h"
#include "events.h"
#include "evidence_actions.h"
#include "picture_button.h"
#include "picture_tip.h"
#include "player_window.h"
#include "thumbnail_service.h"
#include "timeline_controller.h"
#include "timeline_window.h"
#include "user_settings.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimeZone>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace tolvin {
namespace {

// Naive seconds of 2026-12-01 at a wall-clock time.
qint64 at(int h, int m, int s)
{
    return QDateTime(QDate(2026, 12, 1), QTime(h, m, s), QTimeZone::utc()).toSecsSinceEpoch();
}

class TimelineWindowTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        // Two clips back to back, half an hour without recording, then two
        // more, the last one kept by the recorder (kind E). 3 s each.
        const QTime ends[] = {QTime(8, 0, 3), QTime(8, 0, 6), QTime(8, 30, 3), QTime(8, 30, 6)};
        for (int i = 0; i < 4; ++i) {
            const QString path = addClip(test::clipFileName(i + 1));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 1), ends[i]), QFileDevice::FileModificationTime));
            file.close();
            if (i == 3) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser);
            paths << path;
        }
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    TimelineController* timeline() { return window->findChild<TimelineController*>(); }
    TimelineView* ruler() { return timeline()->window()->view(); }

    // Opens the window with the key T and waits until the ruler shows every
    // clip with its length (they come in batches, on a timer).
    void openWithKey()
    {
        QTest::keyClick(window.get(), Qt::Key_T);
        ASSERT_TRUE(timeline()->isOpen());
        ASSERT_TRUE(QTest::qWaitFor([this] { return allKnown(); }, 20000)) << "the ruler never showed every length";
    }
    bool allKnown()
    {
        const auto& clips = ruler()->clips();
        return clips.size() == 4 &&
               std::all_of(clips.begin(), clips.end(), [](const TimelineClip& c) { return c.known; });
    }
    int clipIndex(int fileIndex)
    {
        const auto& clips = ruler()->clips();
        for (size_t i = 0; i < clips.size(); ++i)
            if (clips[i].path == paths[fileIndex]) return int(i);
        return -1;
    }
    // A pixel of the ruler over second `second` of file `fileIndex`.
    QPoint pointOver(int fileIndex, int second)
    {
        const int index = clipIndex(fileIndex);
        for (int x = 0; x < ruler()->width(); ++x) {
            const TimelineView::Hit hit = ruler()->hitAt(x);
            if (hit.clip == index && int(hit.second) == second) return {x, ruler()->clipBand().center().y()};
        }
        ADD_FAILURE() << "no pixel over clip " << fileIndex << " second " << second;
        return {};
    }
    void clickRuler(QPoint p)
    {
        QTest::mouseClick(ruler(), Qt::LeftButton, {}, p);
        settle();
    }
    void hover(QPoint p) { moveOver(ruler(), p); }

    QStringList paths;
};

TEST_F(TimelineWindowTest, ClosedItChangesNothing)
{
    ASSERT_NE(timeline(), nullptr);
    EXPECT_FALSE(timeline()->isOpen());
    EXPECT_EQ(timeline()->window(), nullptr);
    loadAndPlay(0);
    advance(1);
    click(view().BTN_STOP);
    auto* thumbnails = window->findChild<ThumbnailService*>();
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_TRUE(thumbnails->idle());
    for (const QString& path : paths) EXPECT_FALSE(thumbnails->knownFacts(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(userSettingsPath(ctx().env)));  // nothing remembered without a change
    EXPECT_FALSE(QDir(env.path(QStringLiteral("cache/thumbnails"))).exists());
}

TEST_F(TimelineWindowTest, TheRulerShowsTheDriveWithItsGapAndItsEventClip)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    EXPECT_EQ(timeline()->window()->windowTitle(), QStringLiteral("行車時間軸"));
    const auto& clips = ruler()->clips();
    // In clock order, each from its recording start to its end.
    const ClipSpan expected[] = {{at(8, 0, 0), at(8, 0, 3)},
                                 {at(8, 0, 3), at(8, 0, 6)},
                                 {at(8, 30, 0), at(8, 30, 3)},
                                 {at(8, 30, 3), at(8, 30, 6)}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(clips[size_t(i)].path, paths[i]);
        EXPECT_EQ(clips[size_t(i)].span, expected[i]) << i;
        EXPECT_EQ(clips[size_t(i)].event, i == 3) << i;
    }
    ASSERT_EQ(ruler()->gaps().size(), 1u);
    EXPECT_EQ(ruler()->gaps()[0], (Gap{at(8, 0, 6), at(8, 30, 0)}));
    EXPECT_TRUE(timeline()->window()->summary().contains(QStringLiteral("4 個檔案")))
        << timeline()->window()->summary().toStdString();
    // The thumbnails were made on the way and shared with the desktop.
    TOLVIN_WAIT_TRUE(ruler()->hasThumbnail(paths[3]), 10000);
    EXPECT_TRUE(QDir(env.path(QStringLiteral("cache/thumbnails/large"))).entryList(QDir::Files).size() >= 1);

    // The gap tells its length under the pointer.
    const TimelineView::Hit gap = ruler()->hitAt(ruler()->axis().x(double(at(8, 15, 0))));
    ASSERT_TRUE(gap.gap);
    hover({int(ruler()->axis().x(double(at(8, 15, 0)))), ruler()->clipBand().center().y()});
    PictureTip* tip = timeline()->window()->tip();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->text().startsWith(QStringLiteral("沒有錄影：2026-12-01 08:00:06 – 2026-12-01 08:30:00")))
        << tip->text().toStdString();
    EXPECT_TRUE(tip->text().contains(QStringLiteral("29分54秒")));
}

TEST_F(TimelineWindowTest, HoverShowsTheClockTimeAndAPictureOfThatMoment)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    hover(pointOver(1, 2));
    PictureTip* tip = timeline()->window()->tip();
    ASSERT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->text().startsWith(QStringLiteral("2026-12-01 08:00:05\n00000002.AVI  00:02/00:03")))
        << tip->text().toStdString();
    EXPECT_TRUE(tip->text().contains(QStringLiteral("按一下跳到這裡")));
    // The picture follows from the strip (320x240 clip: 240x180).
    TOLVIN_WAIT_EQ(tip->picture().size(), QSize(240, 180), 10000);
    const QImage reference = test::extractFrame(paths[1], 20).scaled(240, 180).convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(test::imageDifference(tip->picture().convertToFormat(QImage::Format_RGB32), reference), 12.0);
}

// The hover shows the moment under the pointer: the strip's nearest picture
// (2 s apart) at once, then the picture of that very moment; an answer for a
// moment the pointer left is not shown.
TEST_F(TimelineWindowTest, HoverShowsThePictureOfTheMomentUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    // The clip's pictures (10 a second) that a hover could show: the tip
    // shows `n` when it is nearer to it than to any other of them.
    const int candidates[] = {0, 4, 5, 6, 13, 14, 15, 20};
    std::map<int, QImage> frames;
    for (int n : candidates)
        frames[n] = test::extractFrame(paths[1], n).scaled(240, 180).convertToFormat(QImage::Format_RGB32);
    PictureTip* tip = timeline()->window()->tip();
    const auto shows = [&](int n) {
        if (tip->picture().size() != QSize(240, 180)) return false;
        const QImage shown = tip->picture().convertToFormat(QImage::Format_RGB32);
        const double d = test::imageDifference(shown, frames[n]);
        return std::all_of(std::begin(candidates), std::end(candidates),
                           [&](int other) { return other == n || d < test::imageDifference(shown, frames[other]); });
    };
    const auto pointAt = [this](double clockTime) {
        return QPoint(int(std::lround(ruler()->axis().x(clockTime))), ruler()->clipBand().center().y());
    };

    // Zoomed in on the second clip: 1.45 s into it lies between strip pictures (0 s and 2 s).
    const double moment = double(at(8, 0, 3)) + 1.45;
    ruler()->zoomAbout(ruler()->axis().x(moment), 1e-6);
    const TimelineView::Hit hit = ruler()->hitAt(pointAt(moment).x());
    ASSERT_EQ(hit.clip, clipIndex(1));
    ASSERT_NEAR(hit.clipTime, 1.45, 0.02);
    hover(pointAt(moment));
    ASSERT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->text().contains(QStringLiteral("00000002.AVI  00:01/00:03"))) << tip->text().toStdString();
    // The 14th picture, not the strip's 20th.
    TOLVIN_WAIT_TRUE(shows(14), 10000);

    // An answer for the moment the pointer left comes late: not shown.
    hover(pointAt(double(at(8, 0, 3)) + 0.55));
    TOLVIN_WAIT_TRUE(shows(5), 10000);
    QImage stale(240, 180, QImage::Format_RGB32);
    stale.fill(Qt::red);
    auto* service = window->findChild<ThumbnailService*>();
    emit service->exactPictureReady(paths[1], hit.clipTime, stale, false);
    pumpEvents(1);
    EXPECT_TRUE(shows(5));
}

TEST_F(TimelineWindowTest, AClickGoesToThatClipAndSecond)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    clickRuler(pointOver(2, 1));
    EXPECT_EQ(player->FileName(), paths[2]);
    EXPECT_EQ(main().current_index, 2);
    EXPECT_EQ(view().List3->currentItem(), view().List3->topLevelItem(2));
    EXPECT_NEAR(player->CurrentPosition(), 1.0, 0.051);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:03"));
    // The marker is there too.
    ASSERT_TRUE(ruler()->marker());
    EXPECT_NEAR(*ruler()->marker(), double(at(8, 30, 1)), 0.051);
}

TEST_F(TimelineWindowTest, LockedWhereThePlaylistIsAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    loadAndPlay(0);
    advance(0.5);
    // Playing: another clip is refused as the playlist refuses it ...
    clickRuler(pointOver(1, 1));
    EXPECT_EQ(player->FileName(), paths[0]);
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("播放中不能換檔案：請先按停止"));
    hover(pointOver(1, 1));
    EXPECT_TRUE(timeline()->window()->tip()->text().endsWith(QStringLiteral("播放中不能換檔案：請先按停止")));
    // ... while the playing clip goes to the second, as the slider does.
    clickRuler(pointOver(0, 2));
    EXPECT_EQ(player->FileName(), paths[0]);
    EXPECT_NEAR(player->CurrentPosition(), 2.0, 0.11);
    EXPECT_EQ(main().play_state, Playing);

    click(view().BTN_PAUSE);
    ASSERT_EQ(main().play_state, Paused);
    clickRuler(pointOver(3, 0));
    EXPECT_EQ(player->FileName(), paths[0]);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("暫停中不能換檔案：請先按停止"));

    click(view().BTN_STOP);
    clickRuler(pointOver(3, 1));
    EXPECT_EQ(player->FileName(), paths[3]);
    EXPECT_NEAR(player->CurrentPosition(), 1.0, 0.051);
}

TEST_F(TimelineWindowTest, TheMarkerFollowsPlayAcrossATrip)
{
    ASSERT_NO_FATAL_FAILURE(openWithKey());
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    advance(1.0);
    ASSERT_TRUE(ruler()->marker());
    EXPECT_NEAR(*ruler()->marker(), double(at(8, 0, 0)) + player->CurrentPosition(), 1e-9);
    EXPECT_NEAR(player->CurrentPosition(), 1.0, 0.11);
    advance(2.5);  // on into the next clip
    ASSERT_EQ(player->FileName(), paths[1]);
    ASSERT_TRUE(ruler()->marker());
    EXPECT_NEAR(*ruler()->marker(), double(at(8, 0, 3)) + player->CurrentPosition(), 1e-9);
    EXPECT_GT(*ruler()->marker(), double(at(8, 0, 3)));
}

TEST_F(TimelineWindowTest, TheKeyAndTheMenusOpenItAndItsPlaceIsRemembered)
{
    // The menus of the picture and of the playlist offer it.
    for (QMenu* menu : {window->findChild<EvidenceActions*>()->makeContextMenu(window.get()),
                        window->findChild<ContinuousPlaySwitch*>()->makePlaylistMenu(window.get())}) {
        EXPECT_TRUE(menu->actions().contains(timeline()->action()));
        delete menu;
    }
    timeline()->action()->trigger();
    ASSERT_TRUE(timeline()->isOpen());
    const QRect place(100, 120, 900, 260);
    timeline()->window()->setGeometry(place);
    pumpEvents(1);
    QTest::keyClick(timeline()->window(), Qt::Key_T);  // T inside the window closes it too
    EXPECT_FALSE(timeline()->isOpen());
    EXPECT_FALSE(timeline()->action()->isChecked());
    {
        const std::unique_ptr<MainWindow> next = env.makeMainWindow();
        next->show();
        QTest::qWait(50);
        EXPECT_FALSE(next->findChild<TimelineController*>()->isOpen());
    }
    // Open when the program ends: open again at the next start, in its place.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_T);
    ASSERT_TRUE(timeline()->isOpen());
    window.reset();
    window = env.makeMainWindow();
    window->show();
    TOLVIN_WAIT_TRUE(timeline() && timeline()->isOpen(), 20000);
    EXPECT_TRUE(timeline()->action()->isChecked());
    EXPECT_EQ(timeline()->window()->geometry().size(), place.size());
}

// The window's own close button closes it for the next start too; the
// program quitting (the application closes every window first, as when the
// main window's close button ends it) leaves it open for the next start.
TEST_F(TimelineWindowTest, ClosedByTheUserItStaysClosedClosedByQuittingItComesBack)
{
    const auto reopened = [this] {
        window.reset();
        window = env.makeMainWindow();
        window->show();
        QTest::qWait(50);
        return timeline()->isOpen();
    };
    timeline()->open();
    ASSERT_TRUE(timeline()->isOpen());
    QApplication::closeAllWindows();  // what QApplication::quit() does first
    EXPECT_TRUE(reopened());

    // As the window system delivers a click on the window's close button.
    QCloseEvent byUser;
    QSpontaneKeyEvent::setSpontaneous(&byUser);
    QApplication::instance()->notify(timeline()->window(), &byUser);
    EXPECT_FALSE(timeline()->isOpen());
    EXPECT_FALSE(timeline()->action()->isChecked());
    EXPECT_FALSE(reopened());
}

// The ruler alone: the wheel zooms about the pointer, a drag pans.
TEST(TimelineView, WheelZoomsAboutThePointerAndADragPans)
{
    TimelineView view;
    view.resize(1000, 150);
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 600; ++i)  // ten hours of one-minute clips
        clips.push_back({QStringLiteral("/c/%1.AVI").arg(i),
                         QStringLiteral("%1.AVI").arg(i),
                         i % 50 == 0,
                         true,
                         {at(8, 0, 0) + 60 * i, at(8, 0, 0) + 60 * (i + 1)}});
    view.setClips(clips);
    EXPECT_TRUE(view.showsWhole());
    const double whole = view.axis().secondsPerPixel;
    const QPoint pointer(300, 80);
    const double under = view.axis().timeAt(pointer.x());
    for (int notch = 0; notch < 5; ++notch) {
        QWheelEvent wheel(pointer, view.mapToGlobal(pointer), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    EXPECT_NEAR(view.axis().secondsPerPixel, whole / std::pow(1.25, 5), 1e-9);
    EXPECT_NEAR(view.axis().timeAt(pointer.x()), under, view.axis().secondsPerPixel);
    EXPECT_FALSE(view.showsWhole());

    const double scroll = view.axis().scroll;
    QTest::mousePress(&view, Qt::LeftButton, {}, pointer);
    for (int dx = 10; dx <= 100; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pointer.x() + dx, pointer.y()),
                         view.mapToGlobal(QPointF(pointer.x() + dx, pointer.y())), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(pointer.x() + 100, pointer.y()));
    EXPECT_NEAR(view.axis().scroll, scroll - 100, 1e-9);

    view.showWhole();
    EXPECT_DOUBLE_EQ(view.axis().secondsPerPixel, whole);
}

// Another folder listed after a zoom is shown whole, filling the view; the
// same folder listed again keeps the zoom.
TEST(TimelineView, ANewFolderIsShownWholeTheSameOneKeepsItsZoom)
{
    TimelineView view;
    view.resize(1000, 150);
    auto drive = [](const QString& folder, int count, int seconds) {
        std::vector<TimelineClip> clips;
        for (int i = 0; i < count; ++i)
            clips.push_back({QStringLiteral("/%1/%2.AVI").arg(folder).arg(i),
                             QStringLiteral("%1.AVI").arg(i),
                             false,
                             true,
                             {at(9, 0, 0) + seconds * i, at(9, 0, 0) + seconds * (i + 1)}});
        return clips;
    };
    view.setClips(drive(QStringLiteral("a"), 600, 60));
    view.zoomAbout(300, 0.01);
    ASSERT_FALSE(view.showsWhole());
    view.setClips(drive(QStringLiteral("a"), 600, 60));
    EXPECT_FALSE(view.showsWhole());  // listed again: kept

    const std::vector<TimelineClip> four = drive(QStringLiteral("b"), 4, 30);
    view.setClips(four);
    EXPECT_TRUE(view.showsWhole());
    EXPECT_NEAR(view.axis().x(double(four.front().span.start)), kAxisMargin, 1e-6);
    EXPECT_NEAR(view.axis().x(double(four.back().span.end)), 1000 - kAxisMargin, 1e-6);

    // Zoomed all the way in: a second is 50 px wide.
    for (int notch = 0; notch < 40; ++notch) view.zoomAbout(500, 1 / 1.25);
    EXPECT_GE(view.axis().x(double(at(9, 0, 31))) - view.axis().x(double(at(9, 0, 30))), 50.0 - 1e-9);
}

}  // namespace
}  // namespace tolvin
