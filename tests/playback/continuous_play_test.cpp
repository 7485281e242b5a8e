// Continuous trip playback through the real main window on a stepped clock:
// the hand-over to the next playlist row, the last row, a capture across a
// boundary, and the switch off.
#include "capture.h"
#include "continuous_play.h"
#include "events.h"
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

namespace tolvin {
namespace {

using test::ClipShape;

constexpr int kWaitMs = 5000;

// What a row click leaves for the clip in the control, beyond the speed.
struct ClipState {
    QString fileName, path, label, tag, total, start;
    int row = -1, current = -1, sliderMax = -1, seconds = -1, scale = -1;
    bool operator==(const ClipState&) const = default;
};

void PrintTo(const ClipState& s, std::ostream* os)
{
    *os << s.fileName.toStdString() << " row " << s.row << " label " << s.label.toStdString() << " start "
        << s.start.toStdString();
}

// Three recorder clips of one drive at 10 frames a second: 3 s, 2 s and 2 s,
// each file written when its recording ended.
class ContinuousPlayTest : public test::PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        const QDateTime driveStart(QDate(2024, 5, 6), QTime(8, 0, 0));
        const double lengths[] = {3, 2, 2};
        double end = 0;
        for (int i = 0; i < 3; ++i) {
            end += lengths[i];
            m_clips << addClip(test::clipFileName(i + 1), ClipShape{.seconds = lengths[i]});
            QFile f(m_clips.back());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(driveStart.addSecs(qint64(end)), QFileDevice::FileModificationTime));
        }
        scan();
        QObject::connect(player, &MoviePlayer::PositionChanged, [this](double at) {
            m_reports << QStringLiteral("%1@%2").arg(QFileInfo(player->FileName()).fileName()).arg(at);
        });
        QObject::connect(player, &MoviePlayer::ClipAdvanced, [this] { ++m_advanced; });
        QObject::connect(player, &MoviePlayer::PlaybackEnded, [this] { ++m_ended; });
    }

    // Plays on until the clip time has moved `seconds` (at the rate now set),
    // one frame a step, with the next clip's open finished first.
    void playFor(double seconds)
    {
        ASSERT_TRUE(player->waitForNextClip(kWaitMs));
        advance(seconds / player->Rate(), 0.1 / player->Rate());
    }

    ClipState clipState()
    {
        QTreeWidgetItem* item = view().List3->currentItem();
        return {player->FileName(),
                view().name_play->text(),
                label(),
                shared().clip_tag,
                shared().total_time_text,
                shared().clip_start,
                item ? view().List3->indexOfTopLevelItem(item) : -1,
                main().current_index,
                view().SLIDER1->maximum(),
                main().clip_seconds,
                main().slider_scale};
    }

    QStringList m_clips;
    QStringList m_reports;
    int m_advanced = 0;
    int m_ended = 0;
};

TEST_F(ContinuousPlayTest, TheEndOfAClipGoesOnIntoTheNextRowAtTheSameSpeedWithoutAGap)
{
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    EXPECT_EQ(player->NextFileName(), m_clips[1]);
    click(view().btn_speed_up);  // X2
    ASSERT_EQ(player->Rate(), 2);

    playFor(2.9);  // the last frame (2.9 s) is shown and has its 0.1 s to run
    ASSERT_EQ(player->FileName(), m_clips[0]);
    ASSERT_EQ(m_reports.back(), QStringLiteral("00000001.AVI@2.9"));
    clock->advance(0.099 / 2);
    player->presentDueFrames(kWaitMs);
    EXPECT_EQ(player->FileName(), m_clips[0]) << "the last frame keeps its whole duration";
    clock->advance(0.001 / 2);
    player->presentDueFrames(kWaitMs);
    // Exactly when the last frame's time ran out: the next clip's first frame.
    EXPECT_EQ(player->FileName(), m_clips[1]);
    EXPECT_EQ(m_reports.back(), QStringLiteral("00000002.AVI@0"));
    EXPECT_EQ(m_advanced, 1);
    EXPECT_EQ(m_ended, 0);
    pumpEvents(1);

    // Every frame once, in order, across the boundary.
    QStringList expected;
    for (int i = 1; i < 30; ++i) expected << QStringLiteral("00000001.AVI@%1").arg(i / 10.0);
    expected << QStringLiteral("00000002.AVI@0");
    EXPECT_EQ(m_reports, expected);

    // Still playing at X2; the window shows the new clip as a click on its row would.
    EXPECT_EQ(player->state(), FfmpegMoviePlayer::State::Playing);
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_EQ(player->Rate(), 2);
    EXPECT_EQ(main().speed_step, SpeedDouble);
    EXPECT_EQ(player->NextFileName(), m_clips[2]);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_EQ(view().SLIDER1->selLength(), 0);
    const ClipState handedOver = clipState();
    EXPECT_EQ(handedOver.label, QStringLiteral("00:00/00:02"));
    EXPECT_EQ(handedOver.tag, QStringLiteral("File_00000002"));
    EXPECT_EQ(handedOver.start, QStringLiteral("2024-05-06 08:00:03"));

    // Stop, seeks and steps act on the clip now playing.
    playFor(1.0);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
    player->SetPosition(1.5);
    settle();
    EXPECT_EQ(player->FileName(), m_clips[1]);
    EXPECT_DOUBLE_EQ(player->CurrentPosition(), 1.5);
    click(view().BTN_STOP);
    settle();
    EXPECT_EQ(player->FileName(), m_clips[1]);
    EXPECT_EQ(player->CurrentPosition(), 0);

    // The same state a click on that row sets.
    clickRow(0);
    clickRow(1);
    EXPECT_EQ(clipState(), handedOver);
}

// Near the end the next clip's sound may already be on its way to the
// device: a seek back, a speed change and Stop there still leave a trip
// that goes on from the clip playing, every frame once.
TEST_F(ContinuousPlayTest, SeeksSpeedChangesAndStopNearTheEndKeepTheTripGoing)
{
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    playFor(2.9);
    player->SetPosition(2.0);
    settle();
    ASSERT_EQ(player->FileName(), m_clips[0]);
    EXPECT_EQ(player->NextFileName(), m_clips[1]);
    playFor(0.5);
    click(view().btn_speed_up);  // X2 with the last frames decoded
    ASSERT_EQ(player->Rate(), 2);
    m_reports.clear();
    playFor(0.7);
    EXPECT_EQ(m_reports, (QStringList{"00000001.AVI@2.6", "00000001.AVI@2.7", "00000001.AVI@2.8", "00000001.AVI@2.9",
                                      "00000002.AVI@0", "00000002.AVI@0.1", "00000002.AVI@0.2"}))
        << m_reports.join(' ').toStdString();

    // Stop in the last frame of the second clip, play again: from its start.
    playFor(1.7);
    ASSERT_EQ(m_reports.back(), QStringLiteral("00000002.AVI@1.9"));
    click(view().BTN_STOP);
    settle();
    click(view().BTN_PLAY);
    m_reports.clear();
    playFor(2.0);
    ASSERT_FALSE(m_reports.isEmpty());
    EXPECT_EQ(m_reports.front(), QStringLiteral("00000002.AVI@0.1"));
    EXPECT_EQ(m_reports.back(), QStringLiteral("00000003.AVI@0"));
    EXPECT_EQ(m_advanced, 2);
    EXPECT_EQ(m_ended, 0);
}

// Another folder listed while a clip stays loaded: nothing of the old
// folder follows it, and the clip ends as usual.
TEST_F(ContinuousPlayTest, AfterAnotherFolderIsListedTheOldFoldersNextClipDoesNotFollow)
{
    setContinuousPlay(ctx(), true);
    clickRow(0);
    ASSERT_EQ(player->NextFileName(), m_clips[1]);
    for (const QString& clip : m_clips) ASSERT_TRUE(QFile::remove(clip));
    addClip(QStringLiteral("00000007.AVI"), ClipShape{.seconds = 2});
    addClip(QStringLiteral("00000008.AVI"), ClipShape{.seconds = 2});
    scan();
    EXPECT_TRUE(QTest::qWaitFor([this] { return player->NextFileName().isEmpty(); }, kWaitMs));

    click(view().BTN_PLAY);
    advance(3.1);
    EXPECT_EQ(m_advanced, 0);
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(player->FileName(), m_clips[0]);
}

TEST_F(ContinuousPlayTest, TheLastRowEndsAsWithoutTheSwitch)
{
    setContinuousPlay(ctx(), true);
    loadAndPlay(1);
    playFor(2.05);  // into the third clip
    ASSERT_EQ(player->FileName(), m_clips[2]);
    EXPECT_EQ(player->NextFileName(), QString());
    playFor(2.1);

    EXPECT_EQ(m_advanced, 1);
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(player->FileName(), m_clips[2]);
    EXPECT_EQ(view().SLIDER1->value(), 0);
    EXPECT_TRUE(view().List3->isEnabled());
    EXPECT_EQ(label(), QStringLiteral("00:00/00:02"));
    settle();
    EXPECT_EQ(player->CurrentPosition(), 0);
}

TEST_F(ContinuousPlayTest, ACaptureEndsWithTheClipItStartedOnAndTheTripGoesOnAtX1)
{
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    playFor(2.5);
    ASSERT_EQ(m_reports.back(), QStringLiteral("00000001.AVI@2.5"));
    click(view().btn_save[0]);
    ASSERT_TRUE(main().capture_running);
    const QString folder = QDir::fromNativeSeparators(shared().burst_target_dir);
    ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();
    ASSERT_EQ(player->Rate(), 0.3);

    // The next clip is opened again for the new rate.
    ASSERT_TRUE(player->waitForNextClip(kWaitMs));
    advance(0.6 / 0.3, 0.1 / 0.3);  // past the first clip's end at the capture's rate
    ASSERT_EQ(player->FileName(), m_clips[1]);
    EXPECT_FALSE(main().capture_running);
    EXPECT_EQ(player->Rate(), 1);
    EXPECT_EQ(main().speed_step, SpeedNormal);
    // The frames shown after the start, 2.6 .. 2.9 of the first clip: nothing
    // of the second clip.
    ASSERT_TRUE(waitForSavedFrames(ctx(), kWaitMs));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).size(), 4)
        << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(main().play_state, Playing);
    EXPECT_EQ(player->state(), FfmpegMoviePlayer::State::Playing);
    playFor(0.5);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(label(), QStringLiteral("00:01/00:02"));
}

TEST_F(ContinuousPlayTest, WithTheSwitchOffTheClipEndsAndRewinds)
{
    setContinuousPlay(ctx(), true);
    setContinuousPlay(ctx(), false);
    loadAndPlay(0);
    EXPECT_EQ(player->NextFileName(), QString());
    advance(3.1);
    EXPECT_EQ(m_advanced, 0);
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(player->FileName(), m_clips[0]);
    EXPECT_EQ(main().current_index, 0);
    EXPECT_EQ(label(), QStringLiteral("00:00/00:03"));
}

TEST_F(ContinuousPlayTest, SwitchedOffBeforeTheEndTheClipEndsAsUsual)
{
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    playFor(2.9);
    setContinuousPlay(ctx(), false);
    EXPECT_EQ(player->NextFileName(), QString());
    advance(0.2);
    EXPECT_EQ(m_advanced, 0);
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(player->FileName(), m_clips[0]);
}

// A next clip that cannot be opened is passed over (named under the picture
// once the trip is past it) and the trip goes on with the row after it.
TEST_F(ContinuousPlayTest, ANextClipThatCannotBeOpenedIsPassedOver)
{
    QFile broken(m_clips[1]);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("RIFF");
    broken.close();
    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    playFor(3.1);
    EXPECT_EQ(m_advanced, 1);
    EXPECT_EQ(m_ended, 0);
    EXPECT_EQ(player->FileName(), m_clips[2]);
    EXPECT_EQ(main().current_index, 2);
    EXPECT_TRUE(view().name_play->text().contains(QStringLiteral("00000002.AVI")))
        << view().name_play->text().toStdString();
    EXPECT_EQ(player->NextFileName(), QString());  // the last row
}

}  // namespace
}  // namespace tolvin
