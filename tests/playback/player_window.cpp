/*
 * Builds a main window around an FFmpeg movie player for each playback test, fills its clip folder
 * and drives it with synthetic mouse input and clock steps. SetUp must run before any helper: it
 * creates the folder, chooses a ManualClock unless shippingClock is set, and passes the player to
 * the window. Clip helpers write into the folder, and scan() feeds the folder's name-sorted files
 * to ScanClips. settle() and advance() let the player present due frames, then pump events so the
 * window's handlers see the reports.
 */
#include "player_window.h"

#include "clip_scan.h"
#include "events.h"
#include "picture_button.h"
#include "selection_slider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

namespace tolvin::test {

namespace {

constexpr int kWaitMs = 5000;  // bound on any wait for the decoder thread

}  // namespace

void PlayerWindowTest::SetUp()
{
    QDir().mkpath(clipFolder());
    // With shippingClock set, clock stays null and the player gets a null clock, so advance() must
    // not be used in that case because it dereferences clock.
    if (!shippingClock) clock = std::make_shared<ManualClock>();
    player = new FfmpegMoviePlayer(nullptr, clock);
    window = env.makeMainWindow(player);
    window->show();
    pumpEvents(2);
}

void PlayerWindowTest::TearDown() { window.reset(); }

QString PlayerWindowTest::addClip(const QString& name, const ClipShape& shape)
{
    const QString path = QDir(clipFolder()).filePath(name);
    QString error;
    // EXPECT rather than ASSERT, so the path is still returned and the test goes on to report
    // later failures.
    EXPECT_TRUE(makeClip(path, shape, &error)) << path.toStdString() << ": " << error.toStdString();
    return path;
}

QString PlayerWindowTest::addEmptyFile(const QString& name)
{
    const QString path = QDir(clipFolder()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
}

void PlayerWindowTest::scan(const QString& folderText)
{
    QDir dir(clipFolder());
    // Name order makes playlist rows follow file names, so 00000001.AVI lands in row 0.
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    // An empty folderText falls back to the clip folder in native separator form.
    ScanClips(ctx(), folderText.isEmpty() ? QDir::toNativeSeparators(clipFolder()) : folderText, entries);
}

void PlayerWindowTest::clickRow(int row)
{
    QTreeWidget* list = view().List3;
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    // The click goes to the centre of the row's visual rectangle in viewport coordinates, and a
    // missing row aborts only this helper.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void PlayerWindowTest::click(QWidget* widget, QPoint pos)
{
    // A null QPoint is (0,0), so a click at the exact top-left corner cannot be asked for; it goes
    // to the centre instead.
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

void PlayerWindowTest::moveOver(QWidget* widget, QPointF pos, Qt::MouseButtons buttons)
{
    // The event is built and sent directly, rather than through QTest, so buttons can be reported
    // as held during the move.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void PlayerWindowTest::settle()
{
    EXPECT_TRUE(player->presentDueFrames(kWaitMs));
    pumpEvents(1);
}

void PlayerWindowTest::advance(double seconds, double step)
{
    // The 1e-9 stops float error from adding a step: 0.4/0.05 gives 8 steps of 0.05, and 1.6 gives
    // 32. Zero seconds still makes one step of 0.
    const int steps = std::max(1, int(std::ceil(seconds / step - 1e-9)));
    for (int i = 0; i < steps; ++i) {
        // Equal slices add up to exactly `seconds` on the manual clock.
        clock->advance(seconds / steps);
        EXPECT_TRUE(player->presentDueFrames(kWaitMs));
    }
    pumpEvents(1);
}

void PlayerWindowTest::loadAndPlay(int row)
{
    clickRow(row);
    click(view().BTN_PLAY);
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_EQ(main().play_state, Playing);
}

QString PlayerWindowTest::label() const { return window->context().view.Label1->text(); }

}  // namespace tolvin::test
