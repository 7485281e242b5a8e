#pragma once
// A tool tip with a picture beside lines of text, for what the pointer rests
// on (a playlist row, a moment of the timeline). Unlike QToolTip it can take
// a new picture or text while it shows (a thumbnail that arrives later)
// without being rebuilt. It hides when the pointer leaves the area it was
// shown for or its owner, on a click, a wheel turn or a key, and when the
// owner hides.
//
// Threads: GUI thread only.

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QRect>

class QLabel;

namespace tolvin {

class PictureTip : public QFrame {
    Q_OBJECT
public:
    // A tip for `owner`'s area (a widget or its viewport); owned by `owner`.
    explicit PictureTip(QWidget* owner);
    ~PictureTip() override;

    // Shows the tip near `globalPos` (below right of the pointer, kept on the
    // screen). `area` (in the owner's coordinates) is where the pointer may
    // move without hiding it; empty: the whole owner.
    void showFor(const QPoint& globalPos, const QRect& area, const QString& text, const QImage& picture);
    void setText(const QString& text);
    // A null picture leaves the picture's place empty.
    void setPicture(const QImage& picture);

    QString text() const;
    QImage picture() const { return m_picture; }
    QRect area() const { return m_area; }

    // What stands in for a picture that cannot be made: a grey frame of
    // `size`, crossed, with "無法顯示畫面".
    static QImage unavailablePicture(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(const QPoint& globalPos);

    QWidget* m_owner;
    QLabel* m_pictureLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QImage m_picture;
    QRect m_area;
    QPoint m_globalPos;
};

}  // namespace tolvin
