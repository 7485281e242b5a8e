/*
 * Drives the program as a user would. Each mouse helper turns a point in a widget into pixels of
 * its top-level window and sends the event to that QWindow through QTest. Key presses go to
 * whichever window has the focus. Screenshots repaint the visible top-level windows, grab that
 * part of the primary screen and save it as PNG.
 */
#include "desktop_user.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace tolvin::test {

namespace {

// The top-level window holding `widget`, and `pos` turned into its pixels.
QWindow* windowAt(QWidget* widget, QPoint& pos)
{
    // A null point stands for the default, so a widget's own top-left corner (0,0) is read as its
    // middle.
    if (pos.isNull()) pos = widget->rect().center();
    QWidget* top = widget->window();
    pos = widget->mapTo(top, pos);
    QWindow* window = top->windowHandle();
    // A non-fatal check, so the helper still returns. Callers send the event only when the window
    // is non-null.
    EXPECT_TRUE(window && widget->isVisible()) << "not on the screen: " << widget->objectName().toStdString();
    return window;
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

bool waitActive(QWidget* window)
{
    // QWindow::isActive() counts a whole family of transient windows as
    // active; the keyboard goes to the one QApplication names.
    return QTest::qWaitForWindowExposed(window, kWindowWaitMs) &&
           waitUntil([window] { return QApplication::activeWindow() == window; });
}

bool activate(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, kWindowWaitMs)) return false;
    // Asks for activation only when it is missing, then waits in every case.
    if (QApplication::activeWindow() != window) window->activateWindow();
    return waitActive(window);
}

void click(QWidget* widget, QPoint pos)
{
    if (QWindow* window = windowAt(widget, pos)) QTest::mouseClick(window, Qt::LeftButton, {}, pos);
}

void rightClick(QWidget* widget, QPoint pos)
{
    if (QWindow* window = windowAt(widget, pos)) QTest::mouseClick(window, Qt::RightButton, {}, pos);
}

void doubleClick(QWidget* widget, QPoint pos)
{
    if (QWindow* window = windowAt(widget, pos)) QTest::mouseDClick(window, Qt::LeftButton, {}, pos);
}

void hover(QWidget* widget, QPoint pos)
{
    if (QWindow* window = windowAt(widget, pos)) QTest::mouseMove(window, pos);
}

void pressKey(int key)
{
    QWindow* window = QGuiApplication::focusWindow();
    // A failed assertion returns from this function without sending the key.
    ASSERT_NE(window, nullptr) << "no window has the keyboard focus";
    QTest::keyClick(window, Qt::Key(key));
}

QImage grabScreen(const QRect& globalRect)
{
    // A synchronous repaint, so the grab reads current pixels rather than a stale frame.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = globalRect.isNull() ? screen->geometry() : globalRect;
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

QImage grabWidget(QWidget* widget) { return grabScreen(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())); }

QString saveScreenshot(const QString& name)
{
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) area |= w->frameGeometry();
    // Adds an 8-pixel margin, clipped to the screen. For example, a frame at (100,100) sized
    // 800x600 becomes (92,92) sized 816x616.
    area = area.adjusted(-8, -8, 8, 8) & QGuiApplication::primaryScreen()->geometry();
    const QImage shot = grabScreen(area);
    const QString dir = QStringLiteral(TOLVIN_E2E_SHOT_DIR);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    // Short-circuits: if the folder can't be made or the grab is empty, nothing is saved and an
    // empty path is returned.
    const bool saved = QDir().mkpath(dir) && !shot.isNull() && shot.save(path, "PNG");
    EXPECT_TRUE(saved) << path.toStdString();
    return saved ? path : QString();
}

}  // namespace tolvin::test
