// Masks in the real main window on real clips: a box drawn in the masks mode
// on a paused picture is followed through the clip on a worker and shown
// over the picture at other frames; it is saved as made, comes back when the
// clip is opened in a new window, and the export dialog's "遮蔽" hides it; a
// box moved on another frame is tracked again from there both ways; a mask
// is removed; a cancelled run keeps what it made.
#include "events.h"
#include "evidence_actions.h"
#include "export_dialog.h"
#include "mask_controller.h"
#include "mask_edit_rules.h"
#include "mask_overlay.h"
#include "mask_panel.h"
#include "mask_store.h"
#include "player_window.h"
#include "plate_clip.h"
#include "proposal_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace tolvin {
namespace {

constexpr int kWaitMs = 120000;  // bound on any wait for a worker (tracking, export, files)

// How much two rectangles overlap: the shared area over the joined one.
double overlap(const QRectF& a, const QRectF& b)
{
    const QRectF both = a.intersected(b);
    const double shared = both.width() * both.height();
    const double joined = a.width() * a.height() + b.width() * b.height() - shared;
    return joined > 0 ? shared / joined : 0;
}

class MaskWindowTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        PlayerWindowTest::SetUp();
        m_clip = QDir(clipFolder()).filePath(QStringLiteral("00000001.AVI"));
        QString error;
        ASSERT_TRUE(test::makePlateClip(m_clip, &error)) << error.toStdString();
        open();
    }
    void TearDown() override
    {
        PlayerWindowTest::TearDown();
        QFile::remove(masksFileFor(m_clip));
    }
    // Scans the clip folder and loads its first clip, paused at its start.
    void open()
    {
        scan();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        clickRow(0);
        settle();
        waitForMasksRead();
    }
    MaskController* masks() { return window->findChild<MaskController*>(); }
    // Waits for the loaded clip's masks file to be read.
    void waitForMasksRead()
    {
        TOLVIN_WAIT_TRUE(masks()->clip() == player->FileName() && masks()->masks() != nullptr, kWaitMs);
    }
    MaskOverlay* overlay() { return masks()->overlay(); }
    // Shows frame `frame` of the plate clip and waits for the overlay to follow.
    void showFrame(int frame)
    {
        player->SetPosition(frame * 0.1);
        settle();
        TOLVIN_WAIT_TRUE(overlay() && overlay()->view().index == frame, kWaitMs);
    }
    void pressB()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_B);
        pumpEvents(2);
    }
    // A left drag on the overlay between two points (its coordinates).
    void drag(QPointF from, QPointF to)
    {
        QTest::mousePress(overlay(), Qt::LeftButton, {}, from.toPoint());
        QTest::mouseMove(overlay(), ((from + to) / 2).toPoint());
        QTest::mouseRelease(overlay(), Qt::LeftButton, {}, to.toPoint());
        pumpEvents(1);
    }
    // Draws `box` (frame pixels) on the shown frame with the mouse.
    void drawBox(const QRect& box)
    {
        const QRectF r = boxOnScreen(box, overlay()->view());
        drag(r.topLeft(), r.bottomRight());
    }
    // Where the overlay shows the one mask on the shown frame.
    QRectF shownBox()
    {
        const std::vector<QRectF> rects = overlay()->shownRects();
        return rects.size() == 1 ? rects[0] : QRectF();
    }
    void waitForTracking()
    {
        TOLVIN_WAIT_TRUE(!masks()->isTracking(), kWaitMs);
        TOLVIN_WAIT_TRUE(!masks()->isSaving(), kWaitMs);
    }

    QString m_clip;
};

// Drawn on frame 15, the plate is followed to the end and back to the
// start: the overlay shows the mask on the plate at frame 45 and at frame 5.
// The file is written as the mask is made; a new window opening the clip
// shows the mask again, and the export dialog's "遮蔽" hides the plate in
// the exported file. Removed, the mask and its file go.
TEST_F(MaskWindowTest, DrawnBoxIsTrackedShownSavedExportedAndRemoved)
{
    showFrame(15);
    pressB();
    ASSERT_TRUE(masks()->isEditing());
    ASSERT_NE(masks()->panel(), nullptr);
    EXPECT_TRUE(masks()->panel()->isVisible());
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_FALSE(overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    drawBox(test::plateBox(15));
    ASSERT_EQ(masks()->masks()->masks.size(), 1u);
    waitForTracking();
    ASSERT_EQ(masks()->masks()->masks.size(), 1u);
    EXPECT_EQ(int(masks()->masks()->masks[0].boxes.size()), test::kPlateFrames);
    EXPECT_TRUE(masks()->panel()->status().contains(QStringLiteral("追蹤完成")))
        << masks()->panel()->status().toStdString();

    for (const int frame : {45, 5}) {
        showFrame(frame);
        const QRectF plate = boxOnScreen(test::plateBox(frame), overlay()->view());
        EXPECT_GT(overlap(shownBox(), plate), 0.6) << "frame " << frame;
    }
    // The mode off: the mask still shows while the mouse goes to the video.
    pressB();
    EXPECT_FALSE(masks()->isEditing());
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_TRUE(overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Saved as made: a new window shows it again on the same clip.
    const QString file = masksFileFor(m_clip);
    EXPECT_TRUE(QFileInfo::exists(file));
    const ClipMasks made = *masks()->masks();
    window.reset();
    player = new FfmpegMoviePlayer(nullptr, clock);
    window = env.makeMainWindow(player);
    window->show();
    open();
    ASSERT_EQ(masks()->masks()->masks.size(), 1u);
    EXPECT_EQ(masks()->masks()->masks[0].boxes, made.masks[0].boxes);
    showFrame(45);
    EXPECT_GT(overlap(shownBox(), boxOnScreen(test::plateBox(45), overlay()->view())), 0.6);

    // The export dialog finds them: the plate is hidden on every frame of the copy.
    auto* evidence = window->findChild<EvidenceActions*>();
    evidence->openExportDialog();
    QPointer<ExportDialog> dialog = evidence->exportDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setBurnTime(true);
    dialog->setMasksOn(true);
    const QString out = dialog->outputPath();
    ASSERT_TRUE(dialog->startExport()) << dialog->lastError().toStdString();
    TOLVIN_WAIT_TRUE(dialog.isNull(), kWaitMs);
    ASSERT_TRUE(QFileInfo::exists(out));
    const QImage plate = test::platePicture(env.path(QStringLiteral("plate.png")));
    for (const int frame : {5, 15, 45}) {
        const QImage picture = test::extractFrame(out, frame);
        ASSERT_FALSE(picture.isNull()) << "frame " << frame;
        EXPECT_LT(test::plateCorrelation(picture, test::plateBox(frame), plate), 0.3) << "frame " << frame;
    }

    // Removed with the masks window's button: nothing shows, no file is left.
    pressB();
    MaskPanel* panel = masks()->panel();
    ASSERT_EQ(panel->maskList()->count(), 1);
    panel->maskList()->setCurrentRow(0);
    click(panel->removeButton());
    EXPECT_TRUE(masks()->masks()->masks.empty());
    TOLVIN_WAIT_TRUE(!masks()->isSaving(), kWaitMs);
    EXPECT_FALSE(QFileInfo::exists(file));
    pumpEvents(2);
    EXPECT_TRUE(overlay()->shownRects().empty());
    EXPECT_EQ(panel->maskList()->count(), 0);
}

// A box drawn beside the plate is moved onto it on another frame (a drag
// inside it, then one at its corner): the mask is tracked again from there,
// forwards and backwards, and follows the plate both ways.
TEST_F(MaskWindowTest, MovedBoxIsTrackedAgainBothWays)
{
    showFrame(15);
    pressB();
    drawBox(QRect(250, 180, 40, 30));
    waitForTracking();
    ASSERT_EQ(masks()->masks()->masks.size(), 1u);
    showFrame(30);
    EXPECT_LT(overlap(shownBox(), boxOnScreen(test::plateBox(30), overlay()->view())), 0.2);

    // Its top left onto the plate's, then its bottom right corner onto the plate's.
    const QRectF plate = boxOnScreen(test::plateBox(30), overlay()->view());
    QRectF shown = shownBox();
    drag(shown.center(), shown.center() + (plate.topLeft() - shown.topLeft()));
    shown = shownBox();
    drag(shown.bottomRight() - QPointF(1, 1), plate.bottomRight() - QPointF(1, 1));
    waitForTracking();
    showFrame(30);
    EXPECT_GT(overlap(shownBox(), plate), 0.8);
    for (const int frame : {50, 5}) {
        showFrame(frame);
        EXPECT_GT(overlap(shownBox(), boxOnScreen(test::plateBox(frame), overlay()->view())), 0.6) << "frame " << frame;
    }
}

// A run cancelled part way keeps the frames it followed, in the window and in the file.
TEST_F(MaskWindowTest, CancelKeepsTheMasksMadeSoFar)
{
    // A long clip: its run is caught going.
    const QString longClip = addClip(QStringLiteral("00000002.AVI"), test::ClipShape{.seconds = 100, .fps = 10});
    scan();
    clickRow(1);
    settle();
    ASSERT_EQ(player->FileName(), longClip);
    waitForMasksRead();
    pressB();
    TOLVIN_WAIT_TRUE(overlay() && overlay()->view().index == 0, kWaitMs);
    drawBox(QRect(100, 80, 60, 50));
    ASSERT_TRUE(masks()->isTracking()) << masks()->panel()->status().toStdString() << " masks "
                                       << masks()->masks()->masks.size();
    TOLVIN_WAIT_TRUE(masks()->trackingPercent() >= 2, kWaitMs);
    click(masks()->panel()->cancelButton());
    waitForTracking();
    ASSERT_EQ(masks()->masks()->masks.size(), 1u);
    const size_t kept = masks()->masks()->masks[0].boxes.size();
    EXPECT_GT(kept, 10u);
    EXPECT_LT(kept, 1000u);
    EXPECT_TRUE(masks()->panel()->status().contains(QStringLiteral("已停止追蹤")))
        << masks()->panel()->status().toStdString();
    QString error;
    const std::optional<ClipMasks> saved = loadMasks(masksFileFor(longClip), longClip, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    ASSERT_EQ(saved->masks.size(), 1u);
    EXPECT_EQ(saved->masks[0].boxes.size(), kept);
    QFile::remove(masksFileFor(longClip));
}

// "建議遮蔽…" on a frame with a plate: the dialog says these are proposals,
// lists the plate and shows it over the picture; rejected, nothing is added;
// accepted, it becomes a mask tracked like a drawn box.
TEST_F(MaskWindowTest, AcceptedProposalIsTrackedARejectedOneIsNot)
{
    const QString clip = QDir(clipFolder()).filePath(QStringLiteral("00000002.AVI"));
    QString error;
    ASSERT_TRUE(test::makeWithFfmpeg(
        {"-f", "lavfi", "-i", "color=c=0x606060:s=640x360:r=10:d=3", "-vf",
         "drawbox=x=160:y=140:w=300:h=66:color=white:t=fill,drawbox=x=160:y=140:w=300:h=66:color=black:t=3,"
         "drawtext=font=DejaVu Sans:text='A 123 BC':fontsize=52:fontcolor=black:x=180:y=150",
         "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p", "-an"},
        clip, &error))
        << error.toStdString();
    scan();
    clickRow(1);
    settle();
    ASSERT_EQ(player->FileName(), clip);
    waitForMasksRead();
    TOLVIN_WAIT_TRUE(overlay() && overlay()->view().index == 0, kWaitMs);
    const QRect plate(160, 140, 300, 66);
    for (const bool accept : {false, true}) {
        masks()->proposeBoxes();
        TOLVIN_WAIT_TRUE(masks()->proposalDialog() != nullptr, kWaitMs);
        ProposalDialog* dialog = masks()->proposalDialog();
        ASSERT_NE(dialog, nullptr);
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_TRUE(labels[0]->text().contains(QStringLiteral("只是建議"))) << labels[0]->text().toStdString();
        ASSERT_EQ(dialog->list()->count(), 1);
        pumpEvents(2);
        ASSERT_EQ(overlay()->boxes().size(), size_t(masks()->masks()->masks.size() + 1));
        EXPECT_TRUE(overlay()->boxes().back().proposal);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
        pumpEvents(2);
        waitForTracking();
        EXPECT_EQ(masks()->masks()->masks.size(), accept ? 1u : 0u);
    }
    const Mask& mask = masks()->masks()->masks[0];
    EXPECT_EQ(int(mask.boxes.size()), 30);
    EXPECT_TRUE(mask.boxes.at(29).contains(plate.center()));
    QFile::remove(masksFileFor(clip));
}

// Frame pixels to the screen and back, with black bars and a zoom.
TEST(MaskEditRules, BoxesGoToTheScreenAndBack)
{
    ShownPicture whole;
    whole.index = 3;
    whole.frameSize = QSize(320, 240);
    whole.target = QRect(40, 0, 640, 480);  // bars left and right
    ShownPicture zoomed = whole;
    zoomed.part = QRectF(0.5, 0.5, 0.25, 0.25);  // 4x on the lower right quarter
    const struct {
        const char* what;
        ShownPicture view;
        QRect box;
        QRectF screen;
    } cases[] = {
        {"whole", whole, QRect(10, 20, 30, 40), QRectF(60, 40, 60, 80)},
        {"zoomed", zoomed, QRect(170, 130, 20, 10), QRectF(120, 80, 160, 80)},
        {"none shown", ShownPicture{}, QRect(10, 20, 30, 40), QRectF()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boxOnScreen(c.box, c.view), c.screen) << c.what;
        if (!c.screen.isEmpty()) EXPECT_EQ(boxInFrame(c.screen, c.view), c.box) << c.what;
    }
    // Back from the screen: clipped to the frame, drawn either way.
    EXPECT_EQ(boxInFrame(QRectF(QPointF(700, 500), QPointF(600, 400)), whole), QRect(280, 200, 40, 40));
}

TEST(MaskEditRules, GripsAndDrags)
{
    const QRectF box(100, 100, 50, 40);
    const struct {
        QPointF at;
        Grip grip;
        QPointF delta;
        QRectF after;
    } cases[] = {
        {{102, 103}, Grip::TopLeft, {-10, -20}, QRectF(90, 80, 60, 60)},
        {{148, 141}, Grip::BottomRight, {10, 5}, QRectF(100, 100, 60, 45)},
        {{151, 99}, Grip::TopRight, {-60, 0}, QRectF(90, 100, 10, 40)},  // past the opposite corner: turned round
        {{100, 140}, Grip::BottomLeft, {0, 10}, QRectF(100, 100, 50, 50)},
        {{125, 120}, Grip::Move, {7, -3}, QRectF(107, 97, 50, 40)},
        {{200, 120}, Grip::None, {7, -3}, box},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gripAt(box, c.at, 6), c.grip) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(dragged(box, c.grip, c.delta), c.after) << c.at.x() << "," << c.at.y();
    }
}

// A run's frames replace the old ones and their unsure marks; frames it did
// not reach (a cancelled run) keep theirs.
TEST(MaskEditRules, TrackedFramesReplaceTheOldOnes)
{
    Mask old;
    for (int f = 0; f < 6; ++f) old.boxes[f] = QRect(f, 0, 10, 10);
    old.unsure = {1, 4};
    Mask run;
    run.boxes[3] = QRect(30, 0, 10, 10);
    run.boxes[4] = QRect(40, 0, 10, 10);
    run.boxes[5] = QRect(50, 0, 10, 10);
    run.unsure = {5};
    const Mask merged = mergeTracked(old, run);
    EXPECT_EQ(merged.boxes.size(), 6u);
    EXPECT_EQ(merged.boxes.at(2), QRect(2, 0, 10, 10));
    EXPECT_EQ(merged.boxes.at(4), QRect(40, 0, 10, 10));
    EXPECT_EQ(merged.unsure, (std::set<int64_t>{1, 5}));
}

}  // namespace
}  // namespace tolvin
