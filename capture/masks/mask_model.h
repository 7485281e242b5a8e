#pragma once
// The masks of one clip: regions an export hides, each followed through the
// clip frame by frame. Plain data and pure rules (no OpenCV, no widgets): the
// tracker makes masks, the window draws them, the burned export paints them.
//
// Frames are the clip's frame indices as the engine's MediaSource numbers
// them (frame numbers in AVI clips). Boxes are in the clip's pixels: the
// decoded picture's, before any pixel-aspect correction.
//
// The JSON form (one file per clip, mask_store.h):
//   {"format": "tolvin-masks", "version": 1,
//    "clip": {"path": ABSOLUTE PATH, "size": BYTES, "modified": MS SINCE 1970},
//    "width": W, "height": H, "margin": FRAMES,
//    "masks": [{"boxes": [[FRAME, X, Y, W, H], ...], "unsure": [FRAME, ...]}, ...]}
// A file is taken whole or not at all: damage, another clip's key or one
// value out of range refuses it with a Traditional Chinese reason.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvin {

inline constexpr int kDefaultMaskMargin = 5;  // frames covered before a mask appears and after it ends
inline constexpr int kMaxMaskMargin = 300;
inline constexpr int kMaxMasks = 1000;

// What ties masks to one clip: its absolute path, size in bytes and
// modification time (ms since 1970, UTC).
struct ClipKey {
    QString path;
    qint64 size = -1;
    qint64 modifiedMs = 0;
    bool operator==(const ClipKey&) const = default;
};

// The key of the file at `path` as it is now; size -1 when it is missing.
ClipKey clipKeyOf(const QString& path);

struct Mask {
    std::map<int64_t, QRect> boxes;  // frame -> box
    // Frames whose box was held from the last sure one (the tracker lost the
    // region there): listed for the user to look at. Each has a box.
    std::set<int64_t> unsure;
};

struct ClipMasks {
    ClipKey clip;
    QSize picture;  // the clip's picture size in pixels
    int margin = kDefaultMaskMargin;
    std::vector<Mask> masks;
};

// The boxes hidden on `frame`, one per mask that covers it: its box on that
// frame; between two of its frames (a gap) the box before; up to `margin`
// frames before its first frame its first box, and as many after its last
// its last box. Boxes are clipped to the picture; empty ones are left out.
std::vector<QRect> boxesAt(const ClipMasks& masks, int64_t frame);
// The box `mask` hides on `frame` under the same rule (clipped to
// `picture`); empty when it covers nothing there.
QRect maskBoxAt(const Mask& mask, int64_t frame, int margin, const QSize& picture);

// Why `masks` cannot be applied (Traditional Chinese), or empty when they
// can: a picture size that no clip has, a margin out of range, a mask
// without boxes, a negative frame, a box not inside the picture or of no
// area, an unsure frame without a box.
QString masksProblem(const ClipMasks& masks);

QByteArray masksToJson(const ClipMasks& masks);

// Reads the JSON form. Nothing (with `error`) when the text is damaged, when
// masksProblem() finds fault, or when `expected` is given and the file
// belongs to another clip (or to this one before it changed).
std::optional<ClipMasks> masksFromJson(const QByteArray& json, const ClipKey* expected, QString* error);

}  // namespace tolvin
