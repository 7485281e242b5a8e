// The RIFF walker finds the complete chunks of whole and cut recordings.
#include "engine/source/avi_scan.h"

#include "engine_clips.h"

using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

// Writes `value` little-endian into the four bytes starting at `at`, in place. For example,
// 0x01020304 becomes 04 03 02 01. `data` must already hold at + 4 bytes.
void putLe32(QByteArray& data, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) data[at + i] = char((value >> (8 * i)) & 0xff);
}

}  // namespace

TEST(AviScan, WholeClipHasTrustedIndexAndEveryFrame)
{
    for (VideoCodec codec : {VideoCodec::Mjpeg, VideoCodec::H264}) {
        const QString path = EngineClips::get().path(codec);
        const AviLayout layout = readAviLayout(path);
        ASSERT_TRUE(layout.isAvi) << codecName(codec);
        EXPECT_TRUE(layout.hasIdx1);
        EXPECT_TRUE(layout.indexTrusted());
        ASSERT_EQ(layout.streams.size(), 2u);
        EXPECT_TRUE(layout.streams[0].isVideo());
        EXPECT_TRUE(layout.streams[1].isAudio());
        EXPECT_EQ(layout.streams[1].sampleSize, 2u);  // s16 mono

        // MJPEG frames are all judged key frames. H.264 chunks are judged by the H.264 rule, which
        // should find only the clip's real key frames.
        const KeyFrameRule rule = codec == VideoCodec::Mjpeg ? KeyFrameRule::Every : KeyFrameRule::H264;
        const AviWalk walk = walkAviChunks(path, layout, 0, rule);
        EXPECT_TRUE(walk.reachedFileEnd);
        // `chunks` is indexed by stream number, so 0 is the video stream and 1 the sound stream.
        ASSERT_EQ(walk.chunks[0].size(), size_t(EngineClips::kFrames)) << codecName(codec);
        EXPECT_FALSE(walk.chunks[1].empty());
        for (size_t i = 0; i < walk.chunks[0].size(); ++i) {
            // One key frame per second (10 frames) in the H.264 clip.
            const bool key = codec == VideoCodec::Mjpeg || i % EngineClips::kFps == 0;
            EXPECT_EQ(walk.chunks[0][i].key, key) << codecName(codec) << " chunk " << i;
        }
    }
}

TEST(AviScan, CutClipListsOnlyCompleteChunks)
{
    QTemporaryDir dir;
    const QString whole = EngineClips::get().mjpeg;
    const QByteArray data = readAll(whole);
    const AviLayout layout = readAviLayout(whole);
    // Positions taken from the whole file's walk are where the cuts below are made. Each `pos`
    // points at an 8-byte chunk header (id and size), so pos + 8 is where the data starts.
    const std::vector<AviChunk> frames = walkAviChunks(whole, layout, 0, KeyFrameRule::Every).chunks[0];
    ASSERT_EQ(frames.size(), size_t(EngineClips::kFrames));

    // Cut inside frame k's data, right after its header, and just past it.
    struct Cut {
        int64_t at;
        size_t complete;
    };
    // A cut halfway through frame 12's data leaves frames 0 to 11, which is 12 frames. A cut right
    // after frame 20's header leaves 20. A cut exactly at the end of frame 5's data leaves 0 to 5,
    // which is 6. A cut three bytes into frame 0's header leaves none.
    const std::vector<Cut> cuts = {
        {frames[12].pos + 8 + frames[12].size / 2, 12},
        {frames[20].pos + 8, 20},
        {frames[5].pos + 8 + frames[5].size, 6},
        {frames[0].pos + 3, 0},
    };
    for (const Cut& cut : cuts) {
        const QString path = dir.filePath("cut.AVI");
        ASSERT_TRUE(writeAll(path, data.left(cut.at)));
        const AviLayout cutLayout = readAviLayout(path);
        EXPECT_TRUE(cutLayout.isAvi);
        // idx1 follows the movi data in the file, so no cut made inside the frames keeps it.
        EXPECT_FALSE(cutLayout.hasIdx1);
        EXPECT_FALSE(cutLayout.indexTrusted());
        EXPECT_EQ(walkAviChunks(path, cutLayout, 0, KeyFrameRule::Every).chunks[0].size(), cut.complete)
            << "cut at " << cut.at;
    }
}

TEST(AviScan, NeverFinishedHeaderIsWalkedToTheEnd)
{
    // What a recorder leaves when power fails before it writes any size.
    QTemporaryDir dir;
    const QString whole = EngineClips::get().mjpeg;
    const AviLayout layout = readAviLayout(whole);
    const std::vector<AviChunk> frames = walkAviChunks(whole, layout, 0, KeyFrameRule::Every).chunks[0];
    // Keeping 100 bytes past the start of frame 17's chunk leaves frames 0 to 16 complete, so 17
    // are expected.
    QByteArray data = readAll(whole).left(frames[17].pos + 100);
    putLe32(data, 4, 0);  // RIFF size
    // The movi LIST's size field sits 8 bytes before `moviData`. With it and the RIFF size zeroed,
    // the walk can only stop at the end of the file.
    putLe32(data, int(layout.moviData - 8), 0);  // movi size
    const QString path = dir.filePath("00000004.AVI");
    ASSERT_TRUE(writeAll(path, data));
    const AviLayout cut = readAviLayout(path);
    EXPECT_FALSE(cut.indexTrusted());
    EXPECT_EQ(cut.moviData, layout.moviData);
    EXPECT_EQ(walkAviChunks(path, cut, 0, KeyFrameRule::Every).chunks[0].size(), 17u);
}

TEST(AviScan, NotAnAvi)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("random.AVI");
    // Bytes of one repeated value with no RIFF header, then a path that does not exist: neither
    // should be taken as an AVI.
    ASSERT_TRUE(writeAll(path, QByteArray(4096, '\x5a')));
    EXPECT_FALSE(readAviLayout(path).isAvi);
    EXPECT_FALSE(readAviLayout(dir.filePath("missing.AVI")).isAvi);
    const AviWalk walk = walkAviChunks(path, readAviLayout(path), 0, KeyFrameRule::Every);
    // A layout that is not an AVI gives no per-stream lists at all, not a set of empty ones.
    EXPECT_TRUE(walk.chunks.empty());
}
