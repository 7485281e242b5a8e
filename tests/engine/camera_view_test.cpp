// The camera views' geometry and the view keys' order, as tables of cases.
#include "camera_view.h"
#include "engine/views/view_control.h"

#include <gtest/gtest.h>

using namespace tolvin;
using Mode = CameraView::Mode;
using Corner = CameraView::Corner;

// Each row gives the current mode, the number of cameras, and the mode the view key should lead
// to. With two cameras the expected order is MainOnly, PictureInPicture, SideBySide and back to
// MainOnly. With three, SideBySide goes on to Row. With one camera every mode lands on MainOnly. A
// Row left over with two cameras is expected to move on to PictureInPicture.
TEST(CameraViews, TheViewKeyCyclesThroughTheViewsTheCamerasAllow)
{
    struct Case {
        Mode from;
        int cameras;
        Mode next;
    };
    const std::vector<Case> cases = {
        {Mode::MainOnly, 1, Mode::MainOnly},
        {Mode::MainOnly, 2, Mode::PictureInPicture},
        {Mode::PictureInPicture, 2, Mode::SideBySide},
        {Mode::SideBySide, 2, Mode::MainOnly},
        {Mode::SideBySide, 3, Mode::Row},
        {Mode::Row, 3, Mode::MainOnly},
        {Mode::Row, 2, Mode::PictureInPicture},  // shown as main only with two cameras
        {Mode::PictureInPicture, 1, Mode::MainOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextMode(c.from, c.cameras), c.next) << int(c.from) << " with " << c.cameras << " cameras";
}

TEST(CameraViews, EachCameraHasItsCellInTheView)
{
    const QSize area(800, 600);
    const QSize main(640, 480), rear(320, 240), cabin(320, 180);
    struct Case {
        const char* what;
        CameraView view;
        std::vector<QSize> sizes;
        std::vector<CameraPlacement> cells;
    };
    // Builds a CameraView from a mode, the index of the camera shown large and the inset's corner.
    // By default camera 0 is large and the inset sits bottom right.
    auto view = [](Mode mode, int first = 0, Corner corner = Corner::BottomRight) {
        CameraView v;
        v.mode = mode;
        v.main = first;
        v.corner = corner;
        return v;
    };
    // Picture-in-picture: a quarter of the large picture's width, 8 pixels in from its corner.
    const std::vector<Case> cases = {
        {"one camera", view(Mode::MainOnly), {main}, {{0, QRect(0, 0, 800, 600)}}},
        {"main only of two", view(Mode::MainOnly), {main, rear}, {{0, QRect(0, 0, 800, 600)}}},
        {"main only, rear large", view(Mode::MainOnly, 1), {main, rear}, {{1, QRect(0, 0, 800, 600)}}},
        {"pip bottom right",
         view(Mode::PictureInPicture),
         {main, rear},
         {{0, QRect(0, 0, 800, 600)}, {1, QRect(592, 442, 200, 150)}}},
        {"pip top left",
         view(Mode::PictureInPicture, 0, Corner::TopLeft),
         {main, rear},
         {{0, QRect(0, 0, 800, 600)}, {1, QRect(8, 8, 200, 150)}}},
        {"pip swapped, wide inset",
         view(Mode::PictureInPicture, 1, Corner::TopRight),
         {main, rear, cabin},
         {{1, QRect(0, 0, 800, 600)}, {2, QRect(592, 8, 200, 112)}}},
        {"side by side",
         view(Mode::SideBySide),
         {main, rear},
         {{0, QRect(0, 0, 400, 600)}, {1, QRect(400, 0, 400, 600)}}},
        {"a row of three from the cabin",
         view(Mode::Row, 2),
         {main, rear, cabin},
         {{2, QRect(0, 0, 266, 600)}, {0, QRect(266, 0, 267, 600)}, {1, QRect(533, 0, 267, 600)}}},
        {"a row needs three", view(Mode::Row), {main, rear}, {{0, QRect(0, 0, 800, 600)}}},
        {"main out of range", view(Mode::MainOnly, 5), {main, rear}, {{0, QRect(0, 0, 800, 600)}}},
    };
    for (const Case& c : cases) {
        const std::vector<CameraPlacement> cells = cameraPlacements(c.view, area, c.sizes);
        // The sizes must match before the loop, so that c.cells[i] stays in range when a view
        // gives too few or too many cells.
        ASSERT_EQ(cells.size(), c.cells.size()) << c.what;
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].camera, c.cells[i].camera) << c.what << " #" << i;
            EXPECT_EQ(cells[i].rect, c.cells[i].rect) << c.what << " #" << i;
        }
    }
}

TEST(CameraViews, ADropGoesToTheNearestCornerAndBadNumbersToTheDefaults)
{
    const QRect area(0, 0, 800, 600);
    // The point is compared with the area's centre (400, 300). (500, 400) is right of and below
    // it, so it gets BottomRight.
    EXPECT_EQ(engine::nearestCorner(area, {10, 10}), Corner::TopLeft);
    EXPECT_EQ(engine::nearestCorner(area, {790, 10}), Corner::TopRight);
    EXPECT_EQ(engine::nearestCorner(area, {10, 590}), Corner::BottomLeft);
    EXPECT_EQ(engine::nearestCorner(area, {500, 400}), Corner::BottomRight);

    struct Case {
        int mode, main, corner;
        bool mirror;
        CameraView expected;
    };
    // Numbers in range map straight onto the enums: mode 2 is SideBySide, 3 is Row, corner 0 is
    // TopLeft and 3 is BottomRight. Any out-of-range mode, main or corner gives the
    // default-constructed CameraView as a whole.
    const std::vector<Case> cases = {
        {2, 1, 0, true, {Mode::SideBySide, 1, Corner::TopLeft, true}},
        {9, -1, 7, false, {}},
        {-1, 99, -3, false, {}},
        {3, 2, 3, false, {Mode::Row, 2, Corner::BottomRight, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraViewFromNumbers(c.mode, c.main, c.corner, c.mirror), c.expected)
            << c.mode << " " << c.main << " " << c.corner;
}
