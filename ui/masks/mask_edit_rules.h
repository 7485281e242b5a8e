#pragma once
// Plain rules of the masks in the window: where a mask's box (in the clip's
// pixels) lies on the screen and back, what a drag on a box does, and how a
// tracking run's boxes join a mask that was tracked before. Pure functions.

#include "mask_model.h"
#include "movie_player.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

namespace tolvin {

// `box` (frame pixels) in the widget coordinates of `view`'s target; empty
// when no frame is shown.
QRectF boxOnScreen(const QRect& box, const ShownPicture& view);
// The frame pixels under the widget rectangle `rect` (normalised, clipped to
// the frame); empty when no frame is shown or nothing is left.
QRect boxInFrame(const QRectF& rect, const ShownPicture& view);

// What a press on a box takes hold of.
enum class Grip { None, Move, TopLeft, TopRight, BottomLeft, BottomRight };

// The grip at `point` on `box` (screen): a corner within `reach` pixels of
// it, else the inside, else None.
Grip gripAt(const QRectF& box, QPointF point, double reach);

// `box` after a drag of `grip` by `delta` (screen pixels): moved, or one
// corner moved with the opposite one kept (normalised, never inside out).
QRectF dragged(const QRectF& box, Grip grip, QPointF delta);

// `tracked` (a run from one frame, perhaps cancelled part way) laid over
// `old`: the frames it covers take its boxes and its unsure marks, the
// others keep theirs.
Mask mergeTracked(const Mask& old, const Mask& tracked);

}  // namespace tolvin
