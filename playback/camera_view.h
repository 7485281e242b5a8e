#pragma once
// How the cameras of a clip share the picture area: the view, which camera is
// the main one in it, where the picture-in-picture sits, the rear camera
// mirrored. The video control draws it (MoviePlayer::setCameraView()); the
// window remembers it. cameraPlacements() is the view's geometry, a pure
// function.

#include <QRect>
#include <QSize>

#include <vector>

namespace tolvin {

struct CameraView {
    enum class Mode {
        MainOnly,  // the main camera alone
        PictureInPicture,  // the main camera, another in a corner, a quarter of the width
        SideBySide,  // two cameras, each in half the width
        Row,  // three cameras, each in a third of the width
    };
    enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

    Mode mode = Mode::MainOnly;
    int main = 0;  // the camera drawn large (first) in the view: 0 the clip's main camera, 1.. the others
    Corner corner = Corner::BottomRight;  // where the picture-in-picture sits
    bool mirrorRear = false;  // the rear camera (camera 1) drawn mirrored, as a rear-view mirror shows it

    bool operator==(const CameraView&) const = default;
};

// The mode shown for `mode` with `cameras` cameras: a view that needs more
// cameras than there are falls back to the main camera alone.
CameraView::Mode effectiveMode(CameraView::Mode mode, int cameras);
// The mode after `mode` for the view key: main only, picture-in-picture,
// side by side, and with three cameras or more the row, then main only again.
CameraView::Mode nextMode(CameraView::Mode mode, int cameras);

// The view remembered as these numbers (its fields' values), each one out of
// range taken as the default.
CameraView cameraViewFromNumbers(int mode, int main, int corner, bool mirrorRear);

struct CameraPlacement {
    int camera = 0;  // 0: the clip's main camera, 1..: the others
    QRect rect;  // the cell its picture is fitted into (aspect kept, centred)
};

// Where each camera is drawn in `area` (in drawing order: the picture-in-
// picture last, over the large one). `sizes[i]` is camera i's display size
// (empty: not known yet, taken as 4:3); as many sizes as cameras. `view.main`
// out of range counts as 0.
std::vector<CameraPlacement> cameraPlacements(const CameraView& view, QSize area, const std::vector<QSize>& sizes);

}  // namespace tolvin
