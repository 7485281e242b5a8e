#pragma once
// A user at the keyboard and mouse of a real X display: input goes in through
// the window system's entry (QWindowSystemInterface, as the xcb platform
// delivers it), addressed to the top-level window under the pointer or to the
// window that has the keyboard focus, so it reaches whatever widget is there.
// Also: bounded waits and screenshots of the screen as the X server shows it.
//
// GUI thread only. Every wait is bounded; none sleeps.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace tolvin::test {

inline constexpr int kWindowWaitMs = 5000;  // bound on waiting for the window system

// Lets window events run until `done()` holds, at most `timeoutMs`. Returns
// whether it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWindowWaitMs);

// Waits until `window` is shown on the screen and is the active window, the
// one that gets the keys.
bool waitActive(QWidget* window);
// Makes `window` the active window, as a window manager does with a new
// window or one the user clicks, and waits for it. (Xvfb runs no window
// manager: nothing else activates a window that does not ask for it.)
bool activate(QWidget* window);

// A left click on `widget` at `pos` in its pixels (default: its middle).
void click(QWidget* widget, QPoint pos = {});
// A right click on `widget` at `pos` (default: its middle): the press opens
// a context menu, as on X11.
void rightClick(QWidget* widget, QPoint pos = {});
// A left double click on `widget` at `pos`.
void doubleClick(QWidget* widget, QPoint pos = {});
// The mouse moved (no button held) onto `widget` at `pos`.
void hover(QWidget* widget, QPoint pos);
// One key pressed and released in the window that has the keyboard focus.
void pressKey(int key);

// The screen as the X server shows it, inside `globalRect` (default: all of
// it). Every visible window is painted first.
QImage grabScreen(const QRect& globalRect = {});
// The part of the screen that `widget` covers.
QImage grabWidget(QWidget* widget);
// Saves the screen area around the visible windows as <shot dir>/<name>.png
// and returns the file's path (empty on failure).
QString saveScreenshot(const QString& name);

}  // namespace tolvin::test
