// Real recordings (the shared sample folder): every clip loads, plays to its
// end with the slider and time label right at each report, and clips that do
// not decode load as clips without length.
#include "clip_rules.h"
#include "picture_button.h"
#include "player_window.h"
#include "selection_slider.h"
#include "slider_values.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <cmath>

namespace tolvin {
namespace {

// Each test gets a fresh window and clip folder from the base fixture.
class RealMediaTest : public test::PlayerWindowTest {};

TEST_F(RealMediaTest, EveryClipLoadsAndPlaysToItsEnd)
{
    const QString media = test::sharedMediaDir();
    // With no sample folder, the macro skips or fails the test before any clip is copied.
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no shared sample folder (../shared/media)");
    // The recorder-named clips as they are, then the other recordings under recorder names.
    QStringList sources;
    // Each source list is name-sorted, and recorder-named clips come before the other recordings.
    for (const QString& name :
         QDir(media + QStringLiteral("/dashcam_named")).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name))
        sources << media + QStringLiteral("/dashcam_named/") + name;
    for (const QString& name :
         QDir(media + QStringLiteral("/real")).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name))
        sources << media + QStringLiteral("/real/") + name;
    ASSERT_FALSE(sources.isEmpty());
    for (int i = 0; i < sources.size(); ++i)
        ASSERT_TRUE(QFile::copy(sources[i], QDir(clipFolder()).filePath(test::clipFileName(i + 1))));
    scan();
    ASSERT_EQ(view().List3->topLevelItemCount(), sources.size());

    int ended = 0;
    double reported = -1;
    QString labelAtReport;
    QObject::connect(player, &MoviePlayer::PlaybackEnded, [&ended] { ++ended; });
    QObject::connect(player, &MoviePlayer::PositionChanged, [&](double position) {
        reported = position;
        labelAtReport = label();
    });

    for (int row = 0; row < sources.size(); ++row) {
        SCOPED_TRACE(sources[row].toStdString());
        clickRow(row);
        EXPECT_EQ(shared().clip_tag, clipTag(test::clipFileName(row + 1)));
        const double length = player->Duration();
        // The negated test also sends a NaN duration down the no-length branch, where play must
        // leave the state Stopped.
        if (!(length > 0)) {
            EXPECT_EQ(label(), QStringLiteral("00:00/00:00"));
            EXPECT_EQ(main().clip_seconds, 0);
            click(view().BTN_PLAY);
            EXPECT_EQ(main().play_state, Stopped);
            continue;
        }
        const QString total = Sec2Text(wholeSeconds(length));
        EXPECT_EQ(label(), QStringLiteral("00:00/") + total);
        EXPECT_EQ(view().SLIDER1->maximum(), wholeSeconds(length));

        ended = 0;
        click(view().BTN_PLAY);
        // One step per 0.05 s of clip plus 40 more (2 s) of margin; a 3 s clip gets 100 steps.
        const int steps = int(std::ceil(length / 0.05)) + 40;
        for (int i = 0; i < steps && ended == 0; ++i) {
            // Reset so that only a report raised during this step is checked.
            reported = -1;
            advance(0.05);
            // The step that ends the clip is skipped, because the end rewinds the slider to 0.
            if (reported >= 0 && ended == 0) {
                // The slider must show the report's whole seconds, capped at its maximum.
                EXPECT_EQ(view().SLIDER1->value(), std::min<int>(wholeSeconds(reported), view().SLIDER1->maximum()));
                EXPECT_EQ(labelAtReport, Sec2Text(qint16(view().SLIDER1->value())) + QLatin1Char('/') + total);
            }
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(view().SLIDER1->value(), 0);
        EXPECT_TRUE(view().List3->isEnabled());
        click(view().BTN_STOP);
        EXPECT_EQ(main().play_state, Stopped);
    }
    // Across every clip, the environment must have recorded no messages.
    EXPECT_TRUE(env.messages.empty());
}

}  // namespace
}  // namespace tolvin
