#pragma once
// A push button that shows a picture instead of text: the picture is drawn
// centred on the face and cut off at the button's edges. It reports every
// mouse move over it, pressed or not, for the skin's hover lighting.

#include <QAbstractButton>
#include <QPixmap>

namespace tolvin {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return m_picture; }

    QSize sizeHint() const override { return {73, 73}; }

signals:
    // Mouse move over the button; `pos` in the button's pixels.
    void mouseMoved(Qt::MouseButtons buttons, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
};

}  // namespace tolvin
