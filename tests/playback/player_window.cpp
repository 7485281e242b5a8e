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
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <map>

namespace tolvin::test {

namespace {

constexpr int kWaitMs = 5000;  // bound on any wait for the decoder thread

// Clips made once per test program, by shape.
QString cachedClip(const ClipShape& shape) {
    static QTemporaryDir dir;
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1_%2s_%3fps_%4x%5_%6")
                            .arg(int(shape.codec))
                            .arg(shape.seconds)
                            .arg(shape.fps)
                            .arg(shape.width)
                            .arg(shape.height)
                            .arg(shape.audio ? 1 : 0);
    if (auto it = made.find(key); it != made.end()) return it->second;
    const QString path = dir.filePath(key + QStringLiteral(".avi"));
    QString error;
    if (!makeClip(path, shape, &error)) {
        ADD_FAILURE() << "ffmpeg: " << error.toStdString();
        return {};
    }
    made[key] = path;
    return path;
}

}  // namespace

void PlayerWindowTest::SetUp() {
    QDir().mkpath(clipFolder());
    if (!shippingClock) clock = std::make_shared<ManualClock>();
    player = new FfmpegMoviePlayer(nullptr, clock);
    window = env.makeMainWindow(player);
    window->show();
    pumpEvents(2);
}

void PlayerWindowTest::TearDown() { window.reset(); }

QString PlayerWindowTest::addClip(const QString& name, const ClipShape& shape) {
    const QString source = cachedClip(shape);
    const QString path = QDir(clipFolder()).filePath(name);
    EXPECT_TRUE(QFile::copy(source, path)) << path.toStdString();
    return path;
}

QString PlayerWindowTest::addEmptyFile(const QString& name) {
    const QString path = QDir(clipFolder()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
}

void PlayerWindowTest::scan(const QString& folderText) {
    QDir dir(clipFolder());
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    ScanClips(ctx(), folderText.isEmpty() ? QDir::toNativeSeparators(clipFolder()) : folderText, entries);
}

void PlayerWindowTest::clickRow(int row) {
    QTreeWidget* list = view().List3;
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void PlayerWindowTest::click(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

void PlayerWindowTest::moveOver(QWidget* widget, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void PlayerWindowTest::settle() {
    EXPECT_TRUE(player->presentDueFrames(kWaitMs));
    pumpEvents(1);
}

void PlayerWindowTest::advance(double seconds, double step) {
    const int steps = std::max(1, int(std::ceil(seconds / step - 1e-9)));
    for (int i = 0; i < steps; ++i) {
        clock->advance(seconds / steps);
        EXPECT_TRUE(player->presentDueFrames(kWaitMs));
    }
    pumpEvents(1);
}

void PlayerWindowTest::loadAndPlay(int row) {
    clickRow(row);
    click(view().BTN_PLAY);
    ASSERT_EQ(main().play_state, Playing);
}

QString PlayerWindowTest::label() const { return window->context().view.Label1->text(); }

}  // namespace tolvin::test
