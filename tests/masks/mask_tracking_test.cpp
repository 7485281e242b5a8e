// Boxes followed through a generated clip by the OpenCV trackers: the masks
// they give keep to the plate's known path, and a cancel keeps what was made.

#include "mask_paint.h"
#include "mask_proposals.h"
#include "mask_tracker.h"
#include "plate_clip.h"

#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

class MaskTracking : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(test::makePlateClip(s_dir->filePath("00000001.AVI"), &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString clip() { return s_dir->filePath("00000001.AVI"); }
    static inline QTemporaryDir* s_dir = nullptr;
};

// The share of `box`'s area (the area a mask paints) outside the plate's box grown by 20 % each way.
double outsideShare(const QRect& box, int frame)
{
    const QRect plate = test::plateBox(frame);
    const int dx = plate.width() / 10, dy = plate.height() / 10;
    const QRect grown = plate.adjusted(-dx, -dy, dx, dy);
    const double inside = double(box.intersected(grown).width()) * box.intersected(grown).height();
    const double area = double(box.width()) * box.height();
    return area > 0 ? 1 - inside / area : 0;
}

// How much of the plate's box `box` covers.
double plateCovered(const QRect& box, int frame)
{
    const QRect plate = test::plateBox(frame);
    const QRect both = plate.intersected(box);
    return double(both.width()) * both.height() / (double(plate.width()) * plate.height());
}

// Drawn before the grey bar (the tracker crosses it forwards) and after it
// (backwards), with either tracker. Where the bar hides the plate there is
// no plate to measure against: those frames must be listed as unsure.
TEST_F(MaskTracking, MasksFollowThePlateBothWaysFromTheDrawnFrame)
{
    const struct {
        int drawn;
        TrackerKind tracker;
    } cases[] = {{15, TrackerKind::Csrt}, {45, TrackerKind::Kcf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "drawn on frame " << c.drawn << (c.tracker == TrackerKind::Kcf ? " KCF" : " CSRT"));
        TrackRequest request;
        request.clip = clip();
        request.at = c.drawn * 0.1;
        request.boxes = {test::plateBox(c.drawn)};
        request.tracker = c.tracker;
        const TrackResult result = trackMasks(request);
        ASSERT_EQ(result.status, WorkResult::Status::Done) << result.error.toStdString();
        EXPECT_TRUE(masksProblem(result.masks).isEmpty()) << masksProblem(result.masks).toStdString();
        ASSERT_EQ(result.masks.masks.size(), 1u);
        const Mask& mask = result.masks.masks[0];
        ASSERT_EQ(int(mask.boxes.size()), test::kPlateFrames);
        for (int frame = 0; frame < test::kPlateFrames; ++frame) {
            const std::vector<QRect> boxes = boxesAt(result.masks, frame);
            ASSERT_EQ(boxes.size(), 1u) << "frame " << frame;
            if (test::plateHidden(frame)) {
                EXPECT_TRUE(mask.unsure.count(frame)) << "frame " << frame;
                continue;
            }
            EXPECT_FALSE(mask.unsure.count(frame)) << "frame " << frame;
            EXPECT_LE(outsideShare(paintedArea(boxes[0], QSize(320, 240)), frame), 0.02) << "frame " << frame;
            EXPECT_GE(plateCovered(boxes[0], frame), 0.85) << "frame " << frame;
        }
    }
}

TEST_F(MaskTracking, CancelKeepsTheMasksMadeSoFar)
{
    TrackRequest request;
    request.clip = clip();
    request.at = 1.0;
    request.boxes = {test::plateBox(10)};
    request.tracker = TrackerKind::Kcf;
    std::atomic<int> steps{0};
    WorkControl control;
    control.progress = [&](double) { ++steps; };
    control.cancelled = [&] { return steps.load() >= 20; };
    const TrackResult result = trackMasks(request, control);
    ASSERT_EQ(result.status, WorkResult::Status::Cancelled);
    ASSERT_EQ(result.masks.masks.size(), 1u);
    const Mask& mask = result.masks.masks[0];
    EXPECT_EQ(int64_t(mask.boxes.size()), result.framesTracked);
    EXPECT_GE(mask.boxes.size(), 19u);
    EXPECT_LT(int(mask.boxes.size()), test::kPlateFrames);
    EXPECT_EQ(mask.boxes.begin()->first, 10);  // forwards from the drawn frame
    EXPECT_TRUE(masksProblem(result.masks).isEmpty());
}

TEST_F(MaskTracking, BadRequestsFailWithAReason)
{
    const struct {
        const char* what;
        QString clip;
        double at;
        std::vector<QRect> boxes;
    } cases[] = {
        {"no box", clip(), 0, {}},
        {"box outside the picture", clip(), 0, {QRect(400, 300, 20, 20)}},
        {"tiny box", clip(), 0, {QRect(10, 10, 2, 2)}},
        {"after the end", clip(), 60, {QRect(10, 10, 20, 20)}},
        {"missing clip", s_dir->filePath("none.AVI"), 0, {QRect(10, 10, 20, 20)}},
    };
    for (const auto& c : cases) {
        const TrackResult result = trackMasks({c.clip, c.at, c.boxes, TrackerKind::Kcf});
        EXPECT_EQ(result.status, WorkResult::Status::Failed) << c.what;
        EXPECT_FALSE(result.error.isEmpty()) << c.what;
    }
}

}  // namespace
}  // namespace tolvin

namespace tolvin {
namespace {

// The cascades propose the plate of a picture made for it (a white plate
// with dark letters on grey), and nothing on a plain picture.
TEST(MaskProposals, APlateIsProposedAndAPlainPictureGetsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("plate.png");
    QString error;
    ASSERT_TRUE(
        test::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=0x606060:s=640x360:d=0.1", "-vf",
                              "drawbox=x=160:y=140:w=300:h=66:color=white:t=fill,"
                              "drawbox=x=160:y=140:w=300:h=66:color=black:t=3,"
                              "drawtext=font=DejaVu Sans:text='A 123 BC':fontsize=52:fontcolor=black:x=180:y=150",
                              "-frames:v", "1"},
                             file, &error))
        << error.toStdString();
    const QRect plate(160, 140, 300, 66);
    const std::vector<MaskProposal> found = proposeMasks(QImage(file), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, MaskProposal::Kind::Plate);
    EXPECT_TRUE(found[0].box.contains(plate.center()));
    EXPECT_GE(found[0].box.intersected(plate).width() * found[0].box.intersected(plate).height(),
              plate.width() * plate.height() * 8 / 10);

    QImage plain(640, 360, QImage::Format_RGB32);
    plain.fill(QColor(0x60, 0x60, 0x60));
    EXPECT_TRUE(proposeMasks(plain, &error).empty());
    EXPECT_TRUE(error.isEmpty());
}

}  // namespace
}  // namespace tolvin
