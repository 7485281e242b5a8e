#pragma once
// The top-level window that shows the video full screen. It paints through
// the player and closes on Esc or a double-click.

#include <QWidget>

#include <functional>

namespace tolvin::engine {

class FullScreenView final : public QWidget {
public:
    // `paint` draws the current picture into the given painter and size;
    // `leave` is called when the user asks to return to the window.
    FullScreenView(std::function<void(QPainter&, QSize)> paint, std::function<void()> leave);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void(QPainter&, QSize)> m_paint;
    std::function<void()> m_leave;
};

}  // namespace tolvin::engine
