#pragma once
// A horizontal slider whose track shows a highlighted selection from its
// minimum over a selection length, as the player's position and volume
// sliders do. The selection is independent of the value: the handlers keep
// them in step. Reports mouse moves (with or without a button) and clicks.

#include <QSlider>

namespace tolvin {

class SelectionSlider : public QSlider {
    Q_OBJECT
public:
    explicit SelectionSlider(QWidget* parent = nullptr);

    void setSelLength(int length);  // in slider values; 0 shows no selection
    int selLength() const { return m_selLength; }

signals:
    // `x`: the mouse's distance from the slider's left edge, in pixels.
    void mouseMoved(Qt::MouseButtons buttons, double x);
    // Press and release on the slider without leaving it; `x`: the release's
    // distance from the slider's left edge, in pixels.
    void clicked(double x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_selLength = 0;
    bool m_pressed = false;
};

}  // namespace tolvin
