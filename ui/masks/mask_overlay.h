#pragma once
// The masks over the picture: every mask's box on the shown frame drawn as a
// frame with a light fill (an unsure one dashed and marked "?"), laid over
// the video (or the full-screen video) as a widget of its own, so the
// engine's picture, snapshots and exports never hold it.
//
// While editing (the masks mode) it takes the mouse: a drag on the picture
// outside every box draws a new box (drawn()), a drag inside a box moves it
// and a drag at a corner resizes it (moved()); a click picks a box
// (picked()). Otherwise the mouse passes through to the video.
//
// Threads: GUI thread only.

#include "movie_player.h"

#include <QWidget>

#include <vector>

namespace tolvin {

class MaskOverlay : public QWidget {
    Q_OBJECT
public:
    struct Box {
        int id = 0;  // the mask's
        QRect box;  // frame pixels
        bool unsure = false;
        bool proposal = false;  // a proposal waiting for the user's word: dotted, no fill
    };

    explicit MaskOverlay(QWidget* host);

    // Covers `host` (the player, or its full-screen window), on top.
    void follow(QWidget* host);
    // What to draw and where the picture lies.
    void showBoxes(const std::vector<Box>& boxes, const ShownPicture& view);
    void setEditing(bool on);
    bool isEditing() const { return m_editing; }
    void setSelected(int id);
    int selected() const { return m_selected; }
    // The boxes shown, in this widget's coordinates (for tests and looks).
    std::vector<QRectF> shownRects() const;
    const std::vector<Box>& boxes() const { return m_boxes; }
    const ShownPicture& view() const { return m_view; }

signals:
    void drawn(const QRect& frameBox);
    void moved(int id, const QRect& frameBox);
    void picked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF dragRect() const;

    std::vector<Box> m_boxes;
    ShownPicture m_view;
    bool m_editing = false;
    int m_selected = -1;
    // The drag under way: the box held (-1: a new box) and how.
    bool m_dragging = false;
    int m_dragId = -1;
    int m_dragGrip = 0;
    QRectF m_dragStartBox;
    QPointF m_dragFrom;
    QPointF m_dragTo;
};

}  // namespace tolvin
