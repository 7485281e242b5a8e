// The masks' pure rules: which boxes cover a frame, and which masks files
// are refused (damaged, another clip's, nonsense) rather than applied partly.

#include "mask_model.h"
#include "mask_store.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

// The key that sample() and most cases expect. otherClip and changedClip below each differ from it
// in a single field.
const ClipKey kKey{"/clips/00000001.AVI", 1000, 1700000000000};

// One mask on frames 10, 11 and 14 (a gap at 12-13), margin 2, in 320x240.
ClipMasks sample()
{
    ClipMasks m;
    m.clip = kKey;
    m.picture = QSize(320, 240);
    m.margin = 2;
    Mask mask;
    // The box on frame 14 spans x 300..339 and y 220..259, past the 320x240 picture. Tests that
    // need valid masks replace it first.
    mask.boxes = {{10, QRect(10, 10, 20, 20)}, {11, QRect(12, 10, 20, 20)}, {14, QRect(300, 220, 40, 40)}};
    // Frame 11 has a box, so it may be listed as unsure. The "unsure frame without box" case moves
    // it to 12, which has none.
    mask.unsure = {11};
    m.masks.push_back(mask);
    return m;
}

TEST(MaskModel, BoxesAtFramesBeforeDuringGapAndAfter)
{
    ClipMasks m = sample();
    // 300 + 20 = 320 and 220 + 20 = 240, so the box now ends exactly at the picture's edge.
    m.masks[0].boxes[14] = QRect(300, 220, 20, 20);
    const struct {
        int64_t frame;
        std::vector<QRect> boxes;
    } cases[] = {
        {7, {}},  // before the margin
        {8, {QRect(10, 10, 20, 20)}},  // margin before the first frame
        {10, {QRect(10, 10, 20, 20)}},
        {11, {QRect(12, 10, 20, 20)}},
        {12, {QRect(12, 10, 20, 20)}},  // a gap holds the box before
        {13, {QRect(12, 10, 20, 20)}},
        {14, {QRect(300, 220, 20, 20)}},
        {16, {QRect(300, 220, 20, 20)}},  // margin after the last frame
        {17, {}},
    };
    // A margin of 2 widens the covered span from frames 10..14 to 8..16. Frames 7 and 17 get no
    // box, and the gap at 12..13 keeps frame 11's box.
    for (const auto& c : cases) EXPECT_EQ(boxesAt(m, c.frame), c.boxes) << "frame " << c.frame;
}

TEST(MaskModel, JsonRoundTripKeepsEverything)
{
    ClipMasks m = sample();
    // 280 + 40 = 320 and 200 + 40 = 240, which fits the picture exactly.
    m.masks[0].boxes[14] = QRect(280, 200, 40, 40);
    // The second mask copies the first, so the round trip must keep two masks with identical
    // boxes.
    m.masks.push_back(m.masks[0]);
    QString error;
    const std::optional<ClipMasks> back = masksFromJson(masksToJson(m), &kKey, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->clip, m.clip);
    EXPECT_EQ(back->picture, m.picture);
    EXPECT_EQ(back->margin, m.margin);
    ASSERT_EQ(back->masks.size(), 2u);
    EXPECT_EQ(back->masks[1].boxes, m.masks[1].boxes);
    EXPECT_EQ(back->masks[1].unsure, m.masks[1].unsure);
}

TEST(MaskModel, RefusedFilesSayWhyAndGiveNothing)
{
    ClipMasks good = sample();
    good.masks[0].boxes[14] = QRect(280, 200, 40, 40);
    const QByteArray json = masksToJson(good);
    // Each edit first checks that its text is in the JSON. A case whose replacement silently did
    // nothing would otherwise test the good file.
    auto edited = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray copy = json;
        EXPECT_TRUE(copy.contains(from)) << from.constData();
        return copy.replace(from, to);
    };
    const ClipKey otherClip{"/clips/00000002.AVI", 1000, 1700000000000};
    // Same path and same last field as kKey; only the second field differs, 999 instead of 1000.
    const ClipKey changedClip{"/clips/00000001.AVI", 999, 1700000000000};
    const struct {
        const char* what;
        QByteArray json;
        ClipKey key;
        const char* says;
    } cases[] = {
        {"cut short", json.left(json.size() / 2), kKey, "損壞"},
        {"empty", QByteArray(), kKey, "損壞"},
        {"not masks", QByteArray("{\"a\":1}"), kKey, "損壞"},
        {"another clip", json, otherClip, "另一個影片"},
        {"the clip changed", json, changedClip, "改變過"},
        {"newer version", edited("\"version\":1", "\"version\":7"), kKey, "版本"},
        {"box outside the picture", edited("[14,280,200,40,40]", "[14,300,200,40,40]"), kKey, "不在畫面內"},
        {"box of no area", edited("[14,280,200,40,40]", "[14,280,200,0,40]"), kKey, "不在畫面內"},
        {"negative frame", edited("[14,280,200,40,40]", "[-3,280,200,40,40]"), kKey, "負的畫格"},
        {"fractional value", edited("[14,280,200,40,40]", "[14,280.5,200,40,40]"), kKey, "損壞"},
        {"text for a number", edited("[14,280,200,40,40]", "[14,\"280\",200,40,40]"), kKey, "損壞"},
        {"box with four fields", edited("[14,280,200,40,40]", "[14,280,200,40]"), kKey, "損壞"},
        {"same frame twice", edited("[14,280,200,40,40]", "[11,280,200,40,40]"), kKey, "兩個位置"},
        {"unsure frame without box", edited("\"unsure\":[11]", "\"unsure\":[12]"), kKey, "待確認"},
        {"margin out of range", edited("\"margin\":2", "\"margin\":-1"), kKey, "延伸格數"},
        {"picture of no size", edited("\"width\":320", "\"width\":0"), kKey, "畫面大小"},
        {"mask without boxes", edited("{\"boxes\":[[10", "{\"boxes\":[],\"unsure\":[]},{\"boxes\":[[10"), kKey,
         "沒有任何位置"},
    };
    // Every case must give no masks and an error containing its own fragment, so a refusal for the
    // wrong reason still fails.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(masksFromJson(c.json, &c.key, &error)) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << c.what << ": " << error.toStdString();
    }
}

TEST(MaskStore, SavedMasksComeBackForTheSameClipOnly)
{
    // Qt's test mode points standard locations away from the user's real ones.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dir.filePath("00000001.AVI");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    ClipMasks m = sample();
    // The key is taken after the ten bytes are written, so it matches the clip as it stands now.
    m.clip = clipKeyOf(clip);
    m.masks[0].boxes[14] = QRect(280, 200, 40, 40);
    const QString file = masksFileFor(clip);
    EXPECT_EQ(file, masksFileFor(dir.path() + "/./00000001.AVI"));  // the same clip, however named
    EXPECT_NE(file, masksFileFor(dir.filePath("00000002.AVI")));
    QString error;
    ASSERT_TRUE(saveMasks(file, m, &error)) << error.toStdString();
    const std::optional<ClipMasks> back = loadMasks(file, clip, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->masks[0].boxes, m.masks[0].boxes);

    ASSERT_TRUE(f.open(QIODevice::Append));  // the clip changes: its masks no longer fit
    f.write("more");
    f.close();
    // The appended bytes make the clip 14 bytes long, so the saved key no longer matches and the
    // load is refused.
    EXPECT_FALSE(loadMasks(file, clip, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("改變過"))) << error.toStdString();
    // The file's location comes from masksFileFor, not from dir, so it is removed by hand.
    QFile::remove(file);
}

}  // namespace
}  // namespace tolvin
