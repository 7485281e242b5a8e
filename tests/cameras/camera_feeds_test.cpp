/*
 * Checks cameraFeedsOf against a table of camera lists. The first camera in each list is always
 * left out of the result, and each later one comes back with its own path and stream. Its offset
 * is the recorded one plus the correction the lambda returns for its letter.
 */
#include "camera_feeds.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvin {
namespace {

// What the player is handed for a row's cameras: every camera after the main
// one, at its recording offset plus the folder's correction of its letter.
TEST(CameraFeeds, EveryCameraAfterTheMainOneAtItsOffsetPlusTheCorrection)
{
    const std::map<QChar, double> corrections{{QLatin1Char('R'), 0.25}, {QLatin1Char('I'), -1.0}};
    // The lookup returns 0.0 for any letter missing from the map, so 'F' and 'B' get no
    // correction.
    const auto correction = [&](QChar letter) {
        const auto it = corrections.find(letter);
        return it == corrections.end() ? 0.0 : it->second;
    };
    const Camera front{QLatin1Char('F'), QStringLiteral("/c/00000001F.AVI"), -1, 0};
    // Expected feed offset is 1.5 + 0.25 = 1.75.
    const Camera rear{QLatin1Char('R'), QStringLiteral("/c/00000001R.AVI"), -1, 1.5};
    // The third field is -1 for a whole file; here cabin is stream 2 of the front file, so its
    // feed keeps that path and stream 2, at 0 + -1.0 = -1.0.
    const Camera cabin{QLatin1Char('I'), QStringLiteral("/c/00000001F.AVI"), 2, 0};
    // 'B' has no correction, so -0.4 + 0 stays -0.4.
    const Camera b{QLatin1Char('B'), QStringLiteral("/c/B/00000001.AVI"), -1, -0.4};
    struct Case {
        const char* name;
        std::vector<Camera> cameras;
        CameraFeeds expected;
    };
    const std::vector<Case> cases{
        {"no camera", {}, {}},
        {"the main camera alone: nothing, the control finds its file's streams", {front}, {}},
        {"a rear file 1.5 s late, corrected 0.25 s", {front, rear}, {{QLatin1Char('R'), rear.path, -1, 1.75}}},
        {"a stream of the main file, corrected -1 s",
         {front, rear, cabin},
         {{QLatin1Char('R'), rear.path, -1, 1.75}, {QLatin1Char('I'), cabin.path, 2, -1.0}}},
        {"a letter without a correction", {front, b}, {{QLatin1Char('B'), b.path, -1, -0.4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(cameraFeedsOf(c.cameras, correction), c.expected) << c.name;
}

}  // namespace
}  // namespace tolvin
