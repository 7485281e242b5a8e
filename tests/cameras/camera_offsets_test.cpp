// The per-folder camera offset: its rule as a table, and what the user's
// settings keep of it.
#include "camera_offsets.h"

#include "camera_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace tolvin {
namespace {

// Offsets round to the nearest 0.01 s, negative ones rounding away from zero (-1.236 to -1.24),
// and are clamped to ±5; 1e300 clamps to 5, while NaN and infinity become 0.
TEST(CameraOffset, TenMillisecondStepsWithinFiveSeconds)
{
    struct Case {
        double seconds;
        double kept;
    };
    const Case cases[] = {
        {0, 0},
        {0.004, 0},
        {0.006, 0.01},
        {1.234, 1.23},
        {-1.236, -1.24},
        {4.996, 5.0},
        {5.0, 5.0},
        {5.5, 5.0},
        {-7, -5.0},
        {1e300, 5.0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    // EXPECT_DOUBLE_EQ allows only a few ULPs, so the rounded result must match the literal almost
    // exactly.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(clampCameraOffset(c.seconds), c.kept) << c.seconds;
}

TEST(CameraOffset, KeyedByTheFolderWhateverItsSpelling)
{
    // The letter's case is ignored: 'r' and 'R' give one key.
    const QString key = cameraOffsetKey(QStringLiteral("/media/card/FRONT"), QLatin1Char('r'));
    // The folder is normalised first, so "./", "../" and a trailing slash lead to the same key.
    EXPECT_EQ(cameraOffsetKey(QStringLiteral("/media/card/./REAR/../FRONT/"), QLatin1Char('R')), key);
    EXPECT_NE(cameraOffsetKey(QStringLiteral("/media/card/REAR"), QLatin1Char('R')), key);
    EXPECT_NE(cameraOffsetKey(QStringLiteral("/media/card/FRONT"), QLatin1Char('I')), key);
    // One settings group per camera: the folder's separators are encoded.
    EXPECT_EQ(key.count(QLatin1Char('/')), 3) << key.toStdString();
}

TEST(CameraOffset, RememberedPerFolderAndCamera)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    Environment env;
    env.configDir = config.path();
    const QString front = QStringLiteral("/media/card/FRONT");
    const QString other = QStringLiteral("/media/card/other");
    const QChar R = QLatin1Char('R');
    {
        // This object is gone by the end of the block, so the values read by later must come from
        // what it stored.
        CameraOffsets offsets(env);
        EXPECT_DOUBLE_EQ(offsets.offset(front, R), 0);
        EXPECT_DOUBLE_EQ(offsets.setOffset(front, R, 1.234), 1.23);
        // Nudges move by 0.01 s steps: 1.23 + 3 × 0.01 = 1.26.
        EXPECT_DOUBLE_EQ(offsets.nudge(front, R, 3), 1.26);
        // A folder with nothing stored starts from 0, so two steps down give -0.02.
        EXPECT_DOUBLE_EQ(offsets.nudge(other, R, -2), -0.02);
        // Clamped to the limit of -5 before it is kept.
        EXPECT_DOUBLE_EQ(offsets.setOffset(other, QLatin1Char('I'), -9), -5.0);
    }
    CameraOffsets later(env);  // a later run reads what was kept
    EXPECT_DOUBLE_EQ(later.offset(front, R), 1.26);
    EXPECT_DOUBLE_EQ(later.offset(other, R), -0.02);
    EXPECT_DOUBLE_EQ(later.offset(other, QLatin1Char('I')), -5.0);
    EXPECT_DOUBLE_EQ(later.offset(front, QLatin1Char('I')), 0);
    EXPECT_DOUBLE_EQ(later.nudge(other, QLatin1Char('I'), -1), -5.0);  // held at the limit
    // Setting 0 is kept too and reads back as 0.
    EXPECT_DOUBLE_EQ(later.setOffset(front, R, 0), 0);
    EXPECT_DOUBLE_EQ(later.offset(front, R), 0);

    Environment nowhere;  // no configuration folder: nothing kept, nothing failed
    CameraOffsets none(nowhere);
    // Without a configuration folder setOffset keeps nothing and returns 0 instead of the asked
    // value.
    EXPECT_DOUBLE_EQ(none.setOffset(front, R, 1), 0);
    EXPECT_DOUBLE_EQ(none.offset(front, R), 0);
}

}  // namespace
}  // namespace tolvin
