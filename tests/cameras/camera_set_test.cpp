// The camera-set rules as tables: names, folders, ranks, grouping into
// moments, pairing by recording start, streams of one file.
#include "camera_set.h"

#include "camera_printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin {
namespace {

// Expected camera letters for the tables below. The folder table maps FRONT to F, REAR or Back to
// R, INSIDE or Interior to I, and the single letters A, B and C to themselves.
const QChar F = QLatin1Char('F');
const QChar R = QLatin1Char('R');
const QChar I = QLatin1Char('I');
const QChar A = QLatin1Char('A');
const QChar B = QLatin1Char('B');
const QChar C = QLatin1Char('C');

// The clip-name rule as the cases prove it. A name is eight digits, then at most one underscore,
// then at most one camera letter from F, R, I, A, B or C in either case, then exactly .AVI or
// .avi.
TEST(CameraClipName, Table)
{
    struct Case {
        const char* name;
        // std::nullopt means the name is rejected, not that it parses with an empty part.
        std::optional<CameraClipName> expected;
    };
    // The number stays a string, so its leading zeros are part of the expected value.
    const QString one = QStringLiteral("00000001");
    // A plain name parses with a null QChar as its letter. The letter's case is folded to upper
    // case, but the extension must be all upper or all lower case, so .Avi fails.
    const Case cases[] = {
        {"00000001.AVI", CameraClipName{one, QChar()}},
        {"00000001.avi", CameraClipName{one, QChar()}},
        {"00000001F.AVI", CameraClipName{one, F}},
        {"00000001R.avi", CameraClipName{one, R}},
        {"00000001_R.AVI", CameraClipName{one, R}},
        {"00000001r.AVI", CameraClipName{one, R}},
        {"00000001_c.avi", CameraClipName{one, C}},
        {"00000001I.AVI", CameraClipName{one, I}},
        {"00000001X.AVI", std::nullopt},  // no camera letter
        {"00000001-R.AVI", std::nullopt},
        {"00000001__R.AVI", std::nullopt},
        {"00000001R_.AVI", std::nullopt},
        {"0000001R.AVI", std::nullopt},  // seven digits
        {"000000001R.AVI", std::nullopt},  // nine digits
        {"0000000AF.AVI", std::nullopt},
        {"00000001F.Avi", std::nullopt},  // the clip-name rule's two spellings only
        {"00000001F_AVI", std::nullopt},
        {"00000001F.MP4", std::nullopt},
        {"00000001.Avi", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the name tags each failure with the case that produced it.
    for (const Case& c : cases) EXPECT_EQ(cameraClipName(QString::fromLatin1(c.name)), c.expected) << c.name;
    // A letter outside Latin-1 that upper-cases to nothing known.
    EXPECT_EQ(cameraClipName(QStringLiteral("00000001Ｆ.AVI")), std::nullopt);
}

// Folder names match whole and regardless of case: Fronts, AB and DCIM give no letter, and neither
// does the empty name.
TEST(CameraFolders, LettersAndSiblings)
{
    struct Case {
        const char* name;
        std::optional<QChar> letter;
    };
    const Case cases[] = {
        {"FRONT", F},
        {"front", F},
        {"Front", F},
        {"REAR", R},
        {"Back", R},
        {"back", R},
        {"INSIDE", I},
        {"Interior", I},
        {"A", A},
        {"b", B},
        {"C", C},
        {"Fronts", std::nullopt},
        {"", std::nullopt},
        {"AB", std::nullopt},
        {"DCIM", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cameraFolderLetter(QString::fromLatin1(c.name)), c.letter) << c.name;

    // A parent listing with camera and non-camera folders mixed, in the order the siblings are
    // expected back.
    const QStringList parent{"DCIM", "FRONT", "Music", "REAR", "inside"};
    // The siblings are the other camera folders of the listing, in listing order. The asked-for
    // folder and folders such as DCIM or Music are dropped.
    EXPECT_EQ(cameraSiblingFolders(QStringLiteral("FRONT"), parent), (QStringList{"REAR", "inside"}));
    EXPECT_EQ(cameraSiblingFolders(QStringLiteral("inside"), parent), (QStringList{"FRONT", "REAR"}));
    // A folder that is not a camera folder has no siblings, even beside camera folders.
    EXPECT_EQ(cameraSiblingFolders(QStringLiteral("Music"), parent), QStringList());
    // Of A, B and Other, only B is a camera folder besides A itself.
    EXPECT_EQ(cameraSiblingFolders(QStringLiteral("A"), QStringList{"A", "B", "Other"}), QStringList{"B"});
}

TEST(CameraRank, WhichLeadsAndItsName)
{
    struct Case {
        QChar letter;
        int rank;
        const char* label;
    };
    const Case cases[] = {
        {F, 0, "前"}, {R, 1, "後"}, {I, 2, "車內"}, {A, 0, "A"}, {B, 1, "B"}, {C, 2, "C"}, {QLatin1Char('X'), -1, "X"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cameraRank(c.letter), c.rank) << QString(c.letter).toStdString();
        EXPECT_EQ(cameraLabel(c.letter), QString::fromUtf8(c.label));
    }
    // camerasText puts the labels after a fixed prefix, in the order given, with a fixed separator
    // between them.
    EXPECT_EQ(camerasText({F, R}), QStringLiteral("攝影機：前、後"));
    EXPECT_EQ(camerasText({F, R, I}), QStringLiteral("攝影機：前、後、車內"));
    EXPECT_EQ(camerasText({A, B}), QStringLiteral("攝影機：A、B"));
}

// Builds an expected CameraFile whose path is the folder, a slash and the name. Its stream of -1
// marks a file not split by stream.
CameraFile file(QChar letter, const QString& folder, const char* name)
{
    return {letter, QString::fromLatin1(name), folder + QLatin1Char('/') + QString::fromLatin1(name), -1};
}

// findCameraSets turns one listed folder, plus any sibling camera folders, into moments. A moment
// is one clip number with its files sorted by camera rank. multiCamera is set as soon as letters
// or siblings are involved.
TEST(FindCameraSets, Table)
{
    const QString d = QStringLiteral("/card/DCIM");
    const QString front = QStringLiteral("/card/FRONT");
    const QString rear = QStringLiteral("/card/REAR");
    const QString one = QStringLiteral("00000001");
    const QString two = QStringLiteral("00000002");
    const QString three = QStringLiteral("00000003");
    struct Case {
        const char* what;
        ListedFolder listed;
        std::vector<ListedFolder> siblings;
        // The number of listing entries looked at. 500 exceeds every listing here, so only the
        // cases with 2 cut anything off.
        int examined;
        bool multi;
        // The moments in the order findCameraSets must return them.
        std::vector<Moment> moments;
    };
    // In the single-camera case the moments keep the listing's order (two before one). Names
    // failing the rule, such as 12345678.Avi or readme.txt, are skipped, and every kept file is
    // labelled F.
    const Case cases[] = {
        {"one camera: the clip-name rule, in the listing's order",
         {d, {"readme.txt", "00000002.avi", "00000001.AVI", "12345678.Avi", "1234567X.AVI"}, {}},
         {},
         500,
         false,
         {{two, {file(F, d, "00000002.avi")}}, {one, {file(F, d, "00000001.AVI")}}}},
        {"one camera: only the first `examined` entries",
         {d, {"00000001.AVI", "00000002.AVI", "00000003.AVI"}, {}},
         {},
         2,
         false,
         {{one, {file(F, d, "00000001.AVI")}}, {two, {file(F, d, "00000002.AVI")}}}},
        {"letters: paired by number, a missing camera is a gap",
         {d, {"00000001F.AVI", "00000001R.AVI", "00000002F.AVI", "00000003R.AVI"}, {}},
         {},
         500,
         true,
         {{one, {file(F, d, "00000001F.AVI"), file(R, d, "00000001R.AVI")}},
          {two, {file(F, d, "00000002F.AVI")}},
          {three, {file(R, d, "00000003R.AVI")}}}},
        {"A B C after _, whatever the listing's order",
         {d, {"00000001_C.AVI", "00000001_B.AVI", "00000001_A.AVI"}, {}},
         {},
         500,
         true,
         {{one, {file(A, d, "00000001_A.AVI"), file(B, d, "00000001_B.AVI"), file(C, d, "00000001_C.AVI")}}}},
        {"a plain name beside a lettered one is the front",
         {d, {"00000001.AVI", "00000001R.AVI", "00000002.AVI"}, {}},
         {},
         500,
         true,
         {{one, {file(F, d, "00000001.AVI"), file(R, d, "00000001R.AVI")}}, {two, {file(F, d, "00000002.AVI")}}}},
        {"a camera twice: the second file gets a row of its own",
         {d, {"00000001F.AVI", "00000001R.AVI", "00000001_F.AVI"}, {}},
         {},
         500,
         true,
         {{one, {file(F, d, "00000001F.AVI"), file(R, d, "00000001R.AVI")}}, {one, {file(F, d, "00000001_F.AVI")}}}},
        {"F before A among the leading cameras",
         {d, {"00000001A.AVI", "00000001B.AVI", "00000001F.AVI"}, {}},
         {},
         500,
         true,
         {{one, {file(F, d, "00000001F.AVI"), file(A, d, "00000001A.AVI"), file(B, d, "00000001B.AVI")}}}},
        {"lettered names: only the first `examined` entries",
         {d, {"00000001F.AVI", "00000001R.AVI", "00000002F.AVI"}, {}},
         {},
         2,
         true,
         {{one, {file(F, d, "00000001F.AVI"), file(R, d, "00000001R.AVI")}}}},
        {"sibling folders: the same names, paired by number",
         {front, {"00000001.AVI", "00000002.AVI", "notes.txt"}, F},
         {{rear, {"00000001.AVI", "00000003.AVI"}, R}},
         500,
         true,
         {{one, {file(F, front, "00000001.AVI"), file(R, rear, "00000001.AVI")}},
          {two, {file(F, front, "00000002.AVI")}},
          {three, {file(R, rear, "00000003.AVI")}}}},
        {"the rear folder listed: the front still leads",
         {rear, {"00000001.AVI"}, R},
         {{front, {"00000001.AVI"}, F}},
         500,
         true,
         {{one, {file(F, front, "00000001.AVI"), file(R, rear, "00000001.AVI")}}}},
    };
    for (const Case& c : cases) {
        // The siblings' entries are read in full. The tables apply the examined cap only to the
        // listed folder's own entries.
        const CameraListing got = findCameraSets(c.listed, c.siblings, c.examined);
        EXPECT_EQ(got.multiCamera, c.multi) << c.what;
        EXPECT_EQ(got.moments, c.moments) << c.what;
    }
}

// The recording start is the modification time less the clip length. For example, a file time 1500
// ms after end with 4.0 s of length gives endMs - 2500.
TEST(RecordingStart, FileTimeLessLength)
{
    const QDateTime end(QDate(2026, 12, 1), QTime(8, 0, 4), QTimeZone::utc());
    // The expected starts are derived from this millisecond value, so the cases do not depend on
    // the local time zone.
    const qint64 endMs = end.toMSecsSinceEpoch();
    struct Case {
        QDateTime modified;
        double seconds;
        std::optional<qint64> start;
    };
    // A length that is not a positive finite number, or an invalid file time, gives no start, so
    // no name is ever built from a bogus time.
    const Case cases[] = {
        {end, 4.0, endMs - 4000},
        {end, 2.52, endMs - 2520},
        {end.addMSecs(1500), 4.0, endMs - 2500},
        {end, 0.0, std::nullopt},
        {end, -1.0, std::nullopt},
        {end, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {end, std::numeric_limits<double>::infinity(), std::nullopt},
        {QDateTime(), 4.0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(recordingStartMs(c.modified, c.seconds), c.start) << c.seconds;
}

// pairByStart keeps the moment's first camera as the main one at offset 0. Another camera stays
// paired when its start lies within 3000 ms of the main start either way, with the difference in
// seconds as its offset. Otherwise it moves to the unpaired list.
TEST(PairByStart, Table)
{
    const QString d = QStringLiteral("/d");
    const Moment two{QStringLiteral("00000001"), {file(F, d, "00000001F.AVI"), file(R, d, "00000001R.AVI")}};
    const Moment three{QStringLiteral("00000001"),
                       {file(F, d, "00000001F.AVI"), file(R, d, "00000001R.AVI"), file(I, d, "00000001I.AVI")}};
    // The main camera never gets an offset, whatever the starts say.
    const Camera mainF{F, d + "/00000001F.AVI", -1, 0};
    const auto rearAt = [&d](double offset) { return Camera{R, d + "/00000001R.AVI", -1, offset}; };
    // Every start in the cases is t plus a difference, so only the differences reach the offsets.
    const qint64 t = 1'796'112'000'000;
    struct Case {
        const char* what;
        Moment moment;
        // One start per file, in the moment's order. An empty vector stands for starts never read.
        std::vector<std::optional<qint64>> starts;
        // The paired cameras first, then the files that fell outside the window.
        PairedMoment expected;
    };
    // The window is inclusive: -3000 ms stays paired, while +3001 ms and -4000 ms do not. When
    // either start is unknown, pairing falls back to the clip number with offset 0.
    const Case cases[] = {
        {"in step", two, {t, t}, {{mainF, rearAt(0)}, {}}},
        {"1.5 s late", two, {t, t + 1500}, {{mainF, rearAt(1.5)}, {}}},
        {"3 s early: still paired", two, {t, t - 3000}, {{mainF, rearAt(-3.0)}, {}}},
        {"3.001 s late: unpaired", two, {t, t + 3001}, {{mainF}, {two.cameras[1]}}},
        {"4 s early: unpaired", two, {t, t - 4000}, {{mainF}, {two.cameras[1]}}},
        {"the partner's start unknown: paired by number", two, {t, std::nullopt}, {{mainF, rearAt(0)}, {}}},
        {"the main start unknown: paired by number", two, {std::nullopt, t + 9000}, {{mainF, rearAt(0)}, {}}},
        {"starts missing altogether", two, {}, {{mainF, rearAt(0)}, {}}},
        {"three cameras, one off",
         three,
         {t, t + 4000, t + 200},
         {{mainF, Camera{I, d + "/00000001I.AVI", -1, 0.2}}, {three.cameras[1]}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pairByStart(c.moment, c.starts), c.expected) << c.what;
}

TEST(WithStreams, Table)
{
    const QString p = QStringLiteral("/d/00000001.AVI");
    const QString q = QStringLiteral("/d/00000001R.AVI");
    struct Case {
        const char* what;
        std::vector<Camera> cameras;
        // The indices of the video streams in the first camera's file. The gaps are other streams,
        // as the sound-between case shows.
        std::vector<int> streams;
        std::vector<Camera> expected;
    };
    // A single stream or an unread list leaves the camera as it was, with its stream still at -1.
    // Only two or more streams split it.
    const Case cases[] = {
        {"one stream", {{F, p, -1, 0}}, {0}, {{F, p, -1, 0}}},
        {"not read", {{F, p, -1, 0}}, {}, {{F, p, -1, 0}}},
        {"two streams", {{F, p, -1, 0}}, {0, 1}, {{F, p, 0, 0}, {R, p, 1, 0}}},
        {"three, sound between", {{F, p, -1, 0}}, {0, 2, 3}, {{F, p, 0, 0}, {R, p, 2, 0}, {I, p, 3, 0}}},
        {"A's family", {{A, p, -1, 0}}, {1, 2}, {{A, p, 1, 0}, {B, p, 2, 0}}},
        {"a rear file beside", {{F, p, -1, 0}, {R, q, -1, 1.5}}, {0, 1}, {{F, p, 0, 0}, {I, p, 1, 0}, {R, q, -1, 1.5}}},
        {"no letter left",
         {{F, p, -1, 0}, {R, q, -1, 0}, {I, q, -1, 0}},
         {0, 1},
         {{F, p, -1, 0}, {R, q, -1, 0}, {I, q, -1, 0}}},
        {"already split", {{F, p, 0, 0}, {R, p, 1, 0}}, {0, 1}, {{F, p, 0, 0}, {R, p, 1, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(withStreams(c.cameras, c.streams), c.expected) << c.what;
}

}  // namespace
}  // namespace tolvin
