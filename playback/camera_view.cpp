/*
 * Lays out the cameras of one clip inside a drawing area. A view stores a mode, the index of the
 * main camera, the picture-in-picture corner and a mirror flag. effectiveMode falls back to
 * MainOnly when there are too few cameras for the chosen mode, and nextMode skips modes that
 * cannot be shown. cameraPlacements turns a view, the area size and each camera's picture size
 * into one rectangle per camera shown.
 */
#include "camera_view.h"

#include "engine/picture/frame_convert.h"

#include <algorithm>

namespace tolvin {

namespace {

// Upper bound for a main-camera index read back from stored numbers.
constexpr int kMostCameras = 8;
constexpr int kInsetMargin = 8;  // pixels between the picture-in-picture and the picture's edges

// A missing or empty size becomes 4:3. This keeps the aspect arithmetic in cameraPlacements away
// from division by zero.
QSize sizeOf(const std::vector<QSize>& sizes, int camera)
{
    const QSize size = size_t(camera) < sizes.size() ? sizes[size_t(camera)] : QSize();
    return size.isEmpty() ? QSize(4, 3) : size;
}

// `picture` fitted into `cell`, centred.
QRect fitted(QSize picture, const QRect& cell)
{
    const QSize size = engine::fitInside(picture, cell.size());
    return QRect(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                 size.width(), size.height());
}

int minimumCameras(CameraView::Mode mode)
{
    switch (mode) {
    case CameraView::Mode::MainOnly:
        return 1;
    case CameraView::Mode::PictureInPicture:
    case CameraView::Mode::SideBySide:
        return 2;
    case CameraView::Mode::Row:
        return 3;
    }
    return 1;
}

}  // namespace

// Each out-of-range number leaves that field at its default instead of producing an invalid enum
// or index.
CameraView cameraViewFromNumbers(int mode, int main, int corner, bool mirrorRear)
{
    CameraView view;
    if (mode >= 0 && mode <= int(CameraView::Mode::Row)) view.mode = CameraView::Mode(mode);
    if (main >= 0 && main < kMostCameras) view.main = main;
    if (corner >= 0 && corner <= int(CameraView::Corner::BottomRight)) view.corner = CameraView::Corner(corner);
    view.mirrorRear = mirrorRear;
    return view;
}

CameraView::Mode effectiveMode(CameraView::Mode mode, int cameras)
{
    return cameras >= minimumCameras(mode) ? mode : CameraView::Mode::MainOnly;
}

// Steps through the modes in a fixed cycle from the effective mode. For example, with 2 cameras
// and SideBySide, Row needs 3 and is skipped, so the result is MainOnly.
CameraView::Mode nextMode(CameraView::Mode mode, int cameras)
{
    using Mode = CameraView::Mode;
    const Mode order[] = {Mode::MainOnly, Mode::PictureInPicture, Mode::SideBySide, Mode::Row};
    int at = int(effectiveMode(mode, cameras));
    for (int i = 1; i <= 4; ++i) {
        const Mode candidate = order[(at + i) % 4];
        if (cameras >= minimumCameras(candidate)) return candidate;
    }
    return Mode::MainOnly;
}

std::vector<CameraPlacement> cameraPlacements(const CameraView& view, QSize area, const std::vector<QSize>& sizes)
{
    // An empty size list still counts as one camera. A main index out of range falls back to
    // camera 0.
    const int cameras = std::max<int>(1, int(sizes.size()));
    const int first = view.main >= 0 && view.main < cameras ? view.main : 0;
    // after(n) is the n-th camera after the main one, wrapping around.
    const auto after = [&](int n) { return (first + n) % cameras; };
    const QRect whole(QPoint(), area);
    // An empty area gives no placements.
    if (area.isEmpty()) return {};
    std::vector<CameraPlacement> out;
    const CameraView::Mode mode = effectiveMode(view.mode, cameras);
    switch (mode) {
    case CameraView::Mode::MainOnly:
        out.push_back({first, whole});
        break;
    case CameraView::Mode::PictureInPicture: {
        // The small one in a corner of the large one's picture, not of the bars beside it.
        const QRect large = fitted(sizeOf(sizes, first), whole);
        out.push_back({first, whole});
        const int other = after(1);
        const QSize otherSize = sizeOf(sizes, other);
        // The inset is a quarter of the main picture's fitted width, and its height follows the
        // other camera's aspect. Example: area 1920x1080 with a 16:9 main camera gives large =
        // 1920x1080 and width 480. A 4:3 other camera gives height 360, and the margin is min(8,
        // 120, 67) = 8.
        const int width = std::max(1, large.width() / 4);
        const int height = std::max(1, width * otherSize.height() / otherSize.width());
        const bool left = view.corner == CameraView::Corner::TopLeft || view.corner == CameraView::Corner::BottomLeft;
        const bool top = view.corner == CameraView::Corner::TopLeft || view.corner == CameraView::Corner::TopRight;
        const int margin = std::min({kInsetMargin, large.width() / 16, large.height() / 16});
        // QRect::right() is left + width - 1, hence the +1. In the example above, bottom-right
        // gives x = 1919 + 1 - 8 - 480 = 1432 and y = 1079 + 1 - 8 - 360 = 712.
        const int x = left ? large.left() + margin : large.right() + 1 - margin - width;
        const int y = top ? large.top() + margin : large.bottom() + 1 - margin - height;
        out.push_back({other, QRect(x, y, width, height)});
        break;
    }
    case CameraView::Mode::SideBySide:
    case CameraView::Mode::Row: {
        const int shown = mode == CameraView::Mode::Row ? 3 : 2;
        for (int n = 0; n < shown; ++n) {
            // The edges come from integer division, so the cells tile the full width with no gap.
            // For width 1000 and 3 cells, the lefts are 0, 333 and 666, and the widths are 333,
            // 333 and 334.
            const int left = area.width() * n / shown;
            const QRect cell(left, 0, area.width() * (n + 1) / shown - left, area.height());
            out.push_back({after(n), cell});
        }
        break;
    }
    }
    return out;
}

}  // namespace tolvin
