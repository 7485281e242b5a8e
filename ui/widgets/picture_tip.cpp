/*
 * A frameless tool-tip window with a picture label and a text label side by side, placed beside a
 * global point and kept on the screen. showFor() records the area and the point, fills both labels
 * and shows the tip. setText() and setPicture() update it in place and place it again while it is
 * visible, reusing the stored point. An event filter on the owner hides the tip when the pointer
 * leaves the area or the owner. It also hides on a click, a wheel turn, a key press, a focus loss,
 * or when the owner hides.
 */
#include "picture_tip.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>

namespace tolvin {

namespace {

constexpr int kOffset = 16;  // from the pointer, as tool tips keep clear of it

}  // namespace

PictureTip::PictureTip(QWidget* owner)
    : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget),
      m_owner(owner)
{
    setObjectName(QStringLiteral("pictureTip"));
    // The tip takes neither activation nor mouse events, so focus and the pointer's events stay
    // with the owner, whose events drive the hiding.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    setFont(QToolTip::font());
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setObjectName(QStringLiteral("picture"));
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("text"));
    // Plain text, so markup-like characters in names show exactly as typed.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 6, 4);
    layout->setSpacing(8);
    layout->addWidget(m_pictureLabel);
    layout->addWidget(m_textLabel);
    owner->installEventFilter(this);
    // The tip starts hidden; only showFor() shows it.
    hide();
}

PictureTip::~PictureTip() = default;

QString PictureTip::text() const { return m_textLabel->text(); }

void PictureTip::setText(const QString& text)
{
    // Unchanged text needs no relayout and no move.
    if (m_textLabel->text() == text) return;
    m_textLabel->setText(text);
    if (isVisible()) place(m_globalPos);
}

void PictureTip::setPicture(const QImage& picture)
{
    m_picture = picture;
    m_pictureLabel->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    // Hiding the label for a null picture lets the layout shrink to the text alone.
    m_pictureLabel->setVisible(!picture.isNull());
    if (isVisible()) place(m_globalPos);
}

void PictureTip::showFor(const QPoint& globalPos, const QRect& area, const QString& text, const QImage& picture)
{
    m_area = area;
    m_globalPos = globalPos;
    // The text is set directly, without setText(), so placement happens once, below, after the
    // picture is in.
    m_textLabel->setText(text);
    setPicture(picture);
    place(globalPos);
    show();
    raise();
}

void PictureTip::place(const QPoint& globalPos)
{
    // The tip is sized to its contents first, because the screen checks below need its final width
    // and height.
    adjustSize();
    QPoint at = globalPos + QPoint(kOffset, kOffset);
    // With no screen at the point, the offset position is used as it is.
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect room = screen->availableGeometry();
        // A tip too far right flips to the pointer's left. With x 1900, width 300 and screen right
        // 1919, 1916 + 300 passes 1919, so x becomes 1900 − 16 − 300 = 1584. It never goes past
        // the screen's left edge.
        if (at.x() + width() > room.right()) at.setX(std::max(room.left(), globalPos.x() - kOffset - width()));
        if (at.y() + height() > room.bottom()) at.setY(std::max(room.top(), globalPos.y() - kOffset - height()));
    }
    move(at);
}

QImage PictureTip::unavailablePicture(QSize size)
{
    // The picture is at least 16×9 so that the frame and the cross fit; RGB32 makes it opaque.
    QImage picture(size.expandedTo(QSize(16, 9)), QImage::Format_RGB32);
    picture.fill(QColor(96, 96, 96));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 200, 200), 2));
    const QRect frame = picture.rect().adjusted(1, 1, -2, -2);
    painter.drawRect(frame);
    painter.drawLine(frame.topLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomLeft());
    QFont font = QToolTip::font();
    // The text is an eighth of the picture's height, and at least 10 pixels.
    font.setPixelSize(std::max(10, picture.height() / 8));
    painter.setFont(font);
    const QString text = QStringLiteral("無法顯示畫面");
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-6, -3, 6, 3);
    // The text box is moved by the difference between the picture's centre and its own, which
    // centres it on the picture.
    const QRect label(picture.rect().center() - box.center() + box.topLeft(), box.size());
    painter.fillRect(label, QColor(96, 96, 96));
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, text);
    return picture;
}

bool PictureTip::eventFilter(QObject* watched, QEvent* event)
{
    // Only the owner's events matter, and only while the tip is shown.
    if (watched != m_owner || !isVisible()) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // An empty area stands for the whole owner; leaving the owner is covered by Leave.
        if (!m_area.isEmpty() && !m_area.contains(p)) hide();
        break;
    }
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::FocusOut:
        hide();
        break;
    default:
        break;
    }
    // No event is consumed, so the owner still handles each one.
    return QFrame::eventFilter(watched, event);
}

}  // namespace tolvin
