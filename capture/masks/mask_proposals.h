#pragma once
// Boxes worth a mask on one picture: faces (frontal, and profile facing
// either way) and licence plates, found with the Haar cascades Debian's
// opencv-data package installs. They are proposals for the user to accept or
// reject, not a promise: a face or plate the cascades miss is not proposed.
//
// Threads: any (the window calls it on a worker); it reads the cascade files.

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace tolvin {

struct MaskProposal {
    enum class Kind { Face, Plate };
    Kind kind = Kind::Face;
    QRect box;  // in the picture's pixels
};

// Where the cascades are read from.
QString cascadeFolder();

// The proposals for `picture`, faces first, each kind's overlapping finds
// merged. Nothing with `error` (Traditional Chinese) when a cascade cannot be
// read; an empty list without error when nothing was found.
std::vector<MaskProposal> proposeMasks(const QImage& picture, QString* error);

}  // namespace tolvin
