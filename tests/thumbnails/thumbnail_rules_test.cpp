// The pure rules of the thumbnails, as tables.
#include "thumbnail_rules.h"

#include <gtest/gtest.h>

#include <QDir>

namespace tolvin {
namespace {

TEST(ThumbnailRules, ReducedDecodeLevelKeepsThePictureAtLeastAsLargeAsWanted)
{
    struct Case {
        QSize coded, box;
        int maxLevel, level;
    };
    const Case cases[] = {
        {{1920, 1080}, {256, 256}, 3, 2},  // 480x270 >= 256x144; 240x135 would be smaller
        {{1920, 1080}, {240, 240}, 3, 3},  // 240x135 fits exactly
        {{1920, 1080}, {128, 128}, 3, 3}, {{1920, 1080}, {128, 128}, 0, 0},  // codecs without reduced decoding
        {{640, 480}, {256, 256}, 3, 1},  // 320x240 >= 256x192
        {{640, 480}, {128, 128}, 3, 2},   {{320, 240}, {256, 256}, 3, 0},  // already smaller than the box
        {{1280, 720}, {256, 256}, 3, 2},  // 320x180 >= 256x144
        {{0, 0}, {256, 256}, 3, 0},  // size unknown
        {{1920, 1080}, {0, 0}, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reducedDecodeLevel(c.coded, c.box, c.maxLevel), c.level)
            << c.coded.width() << "x" << c.coded.height() << " in " << c.box.width() << " max " << c.maxLevel;
}

TEST(ThumbnailRules, UriAndNameAsTheStandardMakesThem)
{
    // The standard's own example.
    EXPECT_EQ(fileUri(QStringLiteral("/home/jens/photos/me.png")), QStringLiteral("file:///home/jens/photos/me.png"));
    EXPECT_EQ(thumbnailFileName(QStringLiteral("file:///home/jens/photos/me.png")),
              QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
    // Spaces and letters beyond ASCII are escaped as UTF-8.
    EXPECT_EQ(fileUri(QStringLiteral("/media/SD CARD/行車/00000001.AVI")),
              QStringLiteral("file:///media/SD%20CARD/%E8%A1%8C%E8%BB%8A/00000001.AVI"));
    EXPECT_EQ(fileUri(QStringLiteral("/media/card/./DCIM/../00000001.AVI")),
              QStringLiteral("file:///media/card/00000001.AVI"));
}

TEST(ThumbnailRules, StripPicturesEveryTwoSeconds)
{
    struct Case {
        double length;
        int count;
    };
    for (const Case& c :
         {Case{60.0, 31}, Case{61.0, 31}, Case{59.9, 30}, Case{0.4, 1}, Case{2.0, 2}, Case{0, 0}, Case{-1, 0}})
        EXPECT_EQ(stripPictureCount(c.length), c.count) << c.length;

    struct At {
        double seconds, length;
        int index;
    };
    for (const At& a : {At{0, 60, 0}, At{0.9, 60, 0}, At{1.1, 60, 1}, At{3.0, 60, 2}, At{59.5, 60, 30}, At{75, 60, 30},
                        At{-5, 60, 0}, At{10, 0, 0}})
        EXPECT_EQ(stripPictureIndex(a.seconds, a.length), a.index) << a.seconds << " of " << a.length;
    EXPECT_EQ(stripPictureTime(3), 6.0);
}

TEST(ThumbnailRules, StripNamesChangeWithTheClip)
{
    const QString a = stripFileName(QStringLiteral("/c/00000001.AVI"), 100, 5000);
    EXPECT_TRUE(a.endsWith(QStringLiteral(".strip")));
    EXPECT_EQ(a, stripFileName(QStringLiteral("/c/00000001.AVI"), 100, 5000));
    EXPECT_NE(a, stripFileName(QStringLiteral("/c/00000001.AVI"), 101, 5000));
    EXPECT_NE(a, stripFileName(QStringLiteral("/c/00000001.AVI"), 100, 5001));
    EXPECT_NE(a, stripFileName(QStringLiteral("/c/00000002.AVI"), 100, 5000));
}

TEST(ThumbnailRules, TheLeastRecentlyUsedStripsGoFirst)
{
    struct Case {
        std::vector<CachedFile> files;
        qint64 limit;
        QStringList drop;
    };
    const Case cases[] = {
        {{{"a", 10, 1}, {"b", 10, 2}}, 20, {}},
        {{{"a", 10, 3}, {"b", 10, 1}, {"c", 10, 2}}, 20, {"b"}},
        {{{"a", 10, 3}, {"b", 10, 1}, {"c", 10, 2}}, 5, {"b", "c", "a"}},
        {{{"new", 30, 9}, {"old", 5, 1}, {"mid", 5, 5}}, 30, {"old", "mid"}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(filesToDrop(c.files, c.limit), c.drop);
}

}  // namespace
}  // namespace tolvin
