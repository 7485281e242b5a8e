#pragma once
// The zoom of the picture on screen: 1x (the whole frame) to 8x, about a
// point the user points at, and the part shown moved by dragging. Only what
// is drawn changes; the frame itself (snapshots, captures) is untouched.
//
// The state is the part of the frame shown, in frame fractions (0..1 on both
// axes), so it holds for any size the picture is drawn at.

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>

class QWidget;

namespace tolvin::engine {

class PictureZoom {
public:
    static constexpr double kMaxFactor = 8.0;
    static constexpr double kStep = 1.25;  // per wheel notch

    double factor() const { return m_factor; }
    bool isZoomed() const { return m_factor > 1.0; }
    void reset();

    // The part of the frame shown, in frame fractions.
    QRectF visiblePart() const { return m_part; }

    // `notches` wheel notches (positive: in) with the pointer at `pointer`
    // inside `target`, where the picture is drawn: the frame point under the
    // pointer stays under it.
    void zoom(double notches, QPointF pointer, const QRectF& target);
    // A drag by `delta` screen pixels moves the frame with the pointer.
    void pan(QPointF delta, const QRectF& target);

private:
    void clampPart();

    double m_factor = 1.0;
    QRectF m_part{0, 0, 1, 1};
};

// The mouse side of the zoom on a video widget (as its event filter): the
// wheel over the picture zooms about the pointer, a left drag on a zoomed
// picture pans it; everything else passes through untouched. `target` tells
// where the picture is drawn in the widget (empty: no picture, no zoom).
class ZoomControl : public QObject {
public:
    ZoomControl(QWidget* video, std::function<QRectF()> target);

    const PictureZoom& zoom() const { return m_zoom; }
    // Back to the whole frame (load, stop, screen switch).
    void reset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_video;
    std::function<QRectF()> m_target;
    PictureZoom m_zoom;
    bool m_dragging = false;
    QPointF m_last;
};

}  // namespace tolvin::engine
