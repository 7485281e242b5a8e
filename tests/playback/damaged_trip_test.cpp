// A trip ("連續播放") through a folder where some rows cannot be played (an
// empty file, garbage behind an AVI header): each such clip is passed over,
// the notice under the picture names it, and the trip plays on to the end.
#include "continuous_play.h"
#include "events.h"
#include "player_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QTreeWidget>

#include <map>
#include <vector>

namespace tolvin {
namespace {

constexpr int kWaitMs = 5000;
constexpr int kRows = 5;

enum class Damage { Empty, Garbage };

struct DamagedTrip {
    const char* name;
    std::map<int, Damage> damaged;  // row -> what the file holds
    std::vector<int> played;  // rows played, in order
    // The rows the notice names, shown once the trip has passed them: at the
    // advance to the row after them, or at the trip's end.
    std::vector<int> named;
};

void PrintTo(const DamagedTrip& c, std::ostream* os) { *os << c.name; }

class DamagedTripTest : public test::PlayerWindowTest, public ::testing::WithParamInterface<DamagedTrip> {
protected:
    // Garbage behind a RIFF AVI header: the same bytes in every run.
    void writeGarbage(const QString& path)
    {
        QByteArray bytes("RIFF\xf8\xff\x00\x00"
                         "AVI LIST",
                         16);
        QRandomGenerator random(2026);
        while (bytes.size() < 64 * 1024) bytes.append(char(random.bounded(256)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
};

TEST_P(DamagedTripTest, ClipsThatCannotBePlayedArePassedOverNamedAndTheTripPlaysOn)
{
    const DamagedTrip& c = GetParam();
    QStringList names;
    for (int row = 0; row < kRows; ++row) {
        const QString name = test::clipFileName(row + 1);
        names << name;
        const auto damage = c.damaged.find(row);
        if (damage == c.damaged.end())
            addClip(name, test::ClipShape{.seconds = 1});
        else if (damage->second == Damage::Empty)
            addEmptyFile(name);
        else
            writeGarbage(QDir(clipFolder()).filePath(name));
    }
    scan();
    ASSERT_EQ(view().List3->topLevelItemCount(), kRows);

    QStringList advancedTo, noticeAtAdvance;
    std::map<QString, int> reports;
    int ended = 0;
    QString noticeAtEnd;
    QObject::connect(player, &MoviePlayer::ClipAdvanced, [&] {
        advancedTo << QFileInfo(player->FileName()).fileName();
        noticeAtAdvance << view().name_play->text();
    });
    QObject::connect(player, &MoviePlayer::PositionChanged,
                     [&] { ++reports[QFileInfo(player->FileName()).fileName()]; });
    QObject::connect(player, &MoviePlayer::PlaybackEnded, [&] { ++ended; });

    setContinuousPlay(ctx(), true);
    loadAndPlay(0);
    // Frame by frame over the whole folder's time and a little more.
    for (int step = 0; step < kRows * 10 + 10 && ended == 0; ++step) {
        ASSERT_TRUE(player->waitForNextClip(kWaitMs));
        clock->advance(0.1);
        EXPECT_TRUE(player->presentDueFrames(kWaitMs));
        pumpEvents(1);
    }

    QStringList expected;
    for (size_t i = 1; i < c.played.size(); ++i) expected << names[c.played[i]];
    EXPECT_EQ(advancedTo, expected) << "the trip goes on past the clips that cannot be played";
    EXPECT_EQ(ended, 1) << "and ends once, after the last clip that plays";
    for (int row : c.played)  // every frame of each clip played (the first one's first frame shown by the load)
        EXPECT_EQ(reports[names[row]], row == c.played.front() ? 9 : 10) << names[row].toStdString();

    // The notice names every clip passed over, when the trip passes it.
    const int lastNamed = c.named.back();
    const auto after = std::find_if(c.played.begin(), c.played.end(), [&](int row) { return row > lastNamed; });
    const QString notice =
        after == c.played.end() ? view().name_play->text() : noticeAtAdvance.value(int(after - c.played.begin()) - 1);
    EXPECT_TRUE(notice.contains(QStringLiteral("略過"))) << notice.toStdString();
    for (int row : c.named) EXPECT_TRUE(notice.contains(names[row])) << notice.toStdString();
    // Advances to clips after good ones show the clip's path as usual.
    for (int i = 0; i < noticeAtAdvance.size(); ++i) {
        if (c.damaged.count(c.played[i + 1] - 1) == 0)
            EXPECT_TRUE(noticeAtAdvance[i].endsWith(names[c.played[i + 1]])) << noticeAtAdvance[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DamagedTripTest,
    ::testing::Values(DamagedTrip{"ThirdEmpty", {{2, Damage::Empty}}, {0, 1, 3, 4}, {2}},
                      DamagedTrip{"ThirdGarbage", {{2, Damage::Garbage}}, {0, 1, 3, 4}, {2}},
                      DamagedTrip{"ThirdAndFourth", {{2, Damage::Empty}, {3, Damage::Garbage}}, {0, 1, 4}, {2, 3}},
                      DamagedTrip{"LastEmpty", {{4, Damage::Empty}}, {0, 1, 2, 3}, {4}}),
    [](const ::testing::TestParamInfo<DamagedTrip>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvin
