/*
 * Checks the pure rules for clip files: which names count as clips, and the tag and date text
 * shown for them. It also covers half-even rounding of lengths and the start time derived from a
 * file time and a length. The rest covers names built from a start time plus an offset and
 * minute:second text, with every date time built in local time by local().
 */
#include "clip_rules.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvin {
namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// A clip name is exactly eight ASCII digits and ".AVI" in all upper or all lower case, with
// nothing before or after.
TEST(ClipRules, ClipNameRule)
{
    struct Case {
        const char* name;
        bool clip;
    };
    const Case cases[] = {
        {"00000001.AVI", true},
        {"12345678.avi", true},
        {"99999999.AVI", true},
        {"12345678.Avi", false},
        {"12345678.aVI", false},
        {"1234567.AVI", false},
        {"123456789.AVI", false},
        {"1234567A.AVI", false},
        {"12345678.MP4", false},
        {"12345678_AVI", false},
        {" 12345678.AVI", false},
        {"12345678.AVI ", false},
        {"", false},
        {"readme.txt", false},
        {"1234567X.AVI", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isClipName(QString::fromLatin1(c.name)), c.clip) << c.name;
    // Digits other than the ASCII ones do not count.
    EXPECT_FALSE(isClipName(QString::fromUtf8("１２３４５６７８.AVI")));
}

TEST(ClipRules, ClipTagIsFileAndTheEightDigits)
{
    EXPECT_EQ(clipTag(QStringLiteral("00000002.avi")), QStringLiteral("File_00000002"));
    // "File_" is five characters and the digits eight, giving 13.
    EXPECT_EQ(clipTag(QStringLiteral("12345678.AVI")).size(), 13);
}

TEST(ClipRules, DateText)
{
    EXPECT_EQ(dateText(local(2012, 6, 5, 23, 59, 59)), QStringLiteral("2012/06/05"));
    EXPECT_EQ(dateText(local(2013, 1, 1, 0, 0, 0)), QStringLiteral("2013/01/01"));
    // An invalid date time gives "00.00" in place of a date.
    EXPECT_EQ(dateText(QDateTime()), QStringLiteral("00.00"));
}

// Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, -2.5 gives -2. -0.4 must
// give plus zero, and NaN passes through.
TEST(ClipRules, RoundHalfEven)
{
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {59.5, 60},  {60.5, 60}, {59.6, 60}, {0.4, 0},   {0.5, 0},         {1.5, 2}, {2.5, 2},
        {2.4999, 2}, {-0.5, 0},  {-1.5, -2}, {-2.5, -2}, {32767.5, 32768}, {7.0, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
    EXPECT_FALSE(std::signbit(roundHalfEven(-0.4)));
    EXPECT_TRUE(std::isnan(roundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

// The start is the file time with milliseconds dropped, less the length rounded half-even.
// 14:30:10 less 59.6, rounded to 60, gives 14:29:10; 10:00:07.999 less 2 gives 10:00:05.
TEST(ClipRules, StartTimeIsFileTimeLessRoundedLength)
{
    struct Case {
        QDateTime file;
        double length;
        const char* start;
    };
    const Case cases[] = {
        {local(2012, 6, 25, 14, 30, 10), 59.6, "2012-06-25 14:29:10"},
        {local(2012, 7, 1, 0, 0, 20), 45.0, "2012-06-30 23:59:35"},  // month end
        {local(2013, 1, 1, 0, 0, 5), 10.0, "2012-12-31 23:59:55"},  // year end
        {local(2012, 3, 1, 0, 0, 0), 1.0, "2012-02-29 23:59:59"},  // leap day
        {local(2012, 6, 25, 0, 0, 30), 60.5, "2012-06-24 23:59:30"},  // midnight, 60.5 -> 60
        {local(2012, 6, 25, 10, 0, 0), 59.5, "2012-06-25 09:59:00"},  // 59.5 -> 60
        {local(2012, 6, 25, 10, 0, 0), 0.4, "2012-06-25 10:00:00"},  // 0 whole seconds
        {local(2012, 6, 25, 10, 0, 7, 999), 2.0, "2012-06-25 10:00:05"},  // fraction dropped first
        {local(2012, 6, 25, 10, 0, 0), 3600.0, "2012-06-25 09:00:00"},
    };
    for (const Case& c : cases) {
        const auto start = clipStart(c.file, c.length);
        ASSERT_TRUE(start.has_value()) << c.start;
        EXPECT_EQ(*start, QString::fromLatin1(c.start));
    }
}

// No start is given for a zero, infinite, NaN or huge length, or for an invalid file time.
TEST(ClipRules, StartTimeNotGiven)
{
    const QDateTime file = local(2012, 6, 25, 10, 0, 0);
    EXPECT_FALSE(clipStart(file, 0.0).has_value());  // length 0 keeps the earlier value
    EXPECT_FALSE(clipStart(file, std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(clipStart(file, std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(clipStart(file, 1e300).has_value());
    EXPECT_FALSE(clipStart(QDateTime(), 10.0).has_value());
}

// The start text is read as date, space and time, and the seconds are added. The result is written
// with underscores for the space and colons, so 14:29:10 plus 75 gives 14_30_25. Empty text, a "T"
// separator or an impossible date give nothing.
TEST(ClipRules, RecordingTimeName)
{
    struct Case {
        const char* start;
        qint64 seconds;
        const char* name;
    };
    const Case cases[] = {
        {"2012-06-25 14:29:10", 0, "2012-06-25_14_29_10"},
        {"2012-06-25 14:29:10", 75, "2012-06-25_14_30_25"},
        {"2012-12-31 23:59:55", 10, "2013-01-01_00_00_05"},
    };
    for (const Case& c : cases) {
        const auto name = recordingTimeName(QString::fromLatin1(c.start), c.seconds);
        ASSERT_TRUE(name.has_value()) << c.start;
        EXPECT_EQ(*name, QString::fromLatin1(c.name));
    }
    EXPECT_FALSE(recordingTimeName(QString(), 5).has_value());
    EXPECT_FALSE(recordingTimeName(QStringLiteral("2012-06-25T14:29:10"), 5).has_value());
    EXPECT_FALSE(recordingTimeName(QStringLiteral("2012-02-30 14:29:10"), 5).has_value());
}

// Minutes are padded to two digits but not capped, so 6000 gives 100:00 and 32767, that is 546
// times 60 plus 7, gives 546:07. A negative count gets a sign before the same text.
TEST(ClipRules, Sec2TextTable)
{
    struct Case {
        qint16 seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00"},   {5, "00:05"},    {59, "00:59"},   {60, "01:00"},   {75, "01:15"},    {599, "09:59"},
        {600, "10:00"}, {3599, "59:59"}, {3600, "60:00"}, {5999, "99:59"}, {6000, "100:00"}, {32767, "546:07"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sec2Text(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    EXPECT_EQ(Sec2Text(-75), QStringLiteral("-01:15"));
}

}  // namespace
}  // namespace tolvin
