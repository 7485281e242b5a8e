// The recorder's telemetry survives a "原始畫質" export to AVI and a repair:
// the chunks of the stretch are in the output unchanged, after the same
// pictures, ExifTool reads from the output what the player reads, and the
// output's pictures, length and digest file are those of the same work on the
// clip without telemetry. Every layout, from every placement.
#include "../engine/engine_clips.h"
#include "../export/media_check.h"
#include "engine/source/clip_telemetry.h"
#include "exiftool_oracle.h"
#include "export_work.h"
#include "telemetry_fixtures.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <iterator>

namespace tolvin::test {
namespace {

using telemetry::Telemetry;
using telemetry::TelemetryChunk;

const FixtureLayout kLayouts[] = {FixtureLayout::Gps0, FixtureLayout::Gsen, FixtureLayout::Lucas,
                                  FixtureLayout::Sllt, FixtureLayout::Sglt, FixtureLayout::UserText};

QByteArray chunkBytes(const QString& path, const TelemetryChunk& chunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(chunk.pos)) return {};
    // A text stream's chunk may change its stream number: compared from its
    // third letter on.
    return file.read(8 + chunk.size).mid(2);
}

// The digest file beside `path` names it and holds its SHA-256.
void expectDigestFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(readAll(path + ".sha256").trimmed(), hash + "  " + QFileInfo(path).fileName().toUtf8());
}

// What a copy's file holds, beside its telemetry.
struct Media {
    size_t frames = 0;
    double duration = -1;
    QStringList hashes;
};
Media mediaOf(const QString& path)
{
    const DecodedFrames decoded = decodedFrames(path);
    return {decoded.times.size(), probedDuration(path), decoded.hashes};
}

TEST(TelemetryKept, CopyToAviKeepsTheChunksOfTheStretch)
{
    if (!haveExifTool()) TOLVIN_SKIP_OR_FAIL("exiftool is not installed (scripts/deps.sh installs it)");
    const QByteArray source = readAll(EngineClips::get().mjpeg);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    // Chunks follow pictures 10, 20 and 30 (of 30); a copy of [from, to]
    // starts at picture round(from * 10) (every picture is a key frame).
    struct Stretch {
        double from, to;
        int firstPicture, lastPicture;
    };
    const Stretch stretches[] = {{0.0, 2.95, 0, 29}, {1.5, 2.95, 15, 29}, {0.5, 1.95, 5, 19}};
    const Placement placements[] = {Placement::InMovi, Placement::InMoviUnindexed, Placement::AfterIdx1,
                                    Placement::NoIdx1};

    // The same stretches from the clip without telemetry.
    std::vector<Media> plain;
    std::vector<QByteArray> plainBytes;
    for (const Stretch& s : stretches) {
        const QString out = dir.filePath(QStringLiteral("plain_%1.avi").arg(s.firstPicture));
        ASSERT_TRUE(exportStretch({EngineClips::get().mjpeg, s.from, s.to, false, out, {}}).ok());
        plain.push_back(mediaOf(out));
        plainBytes.push_back(readAll(out));
        ASSERT_EQ(plain.back().frames, size_t(s.lastPicture - s.firstPicture + 1));
    }

    for (const FixtureLayout layout : kLayouts) {
        for (const Placement placement : placements) {
            const QString clip = dir.filePath(QStringLiteral("%1_%2.AVI").arg(int(layout)).arg(int(placement)));
            ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(source, telemetryInserts(layout), placement,
                                                         layout == FixtureLayout::UserText)));
            const auto clipTelemetry = engine::readClipTelemetry(clip);
            ASSERT_EQ(clipTelemetry->chunks.size(), 3u);
            for (size_t k = 0; k < std::size(stretches); ++k) {
                const Stretch& s = stretches[k];
                SCOPED_TRACE(std::string(layoutName(layout)) + ", " + placementName(placement) + ", from picture " +
                             std::to_string(s.firstPicture));
                const QString out =
                    dir.filePath(QStringLiteral("%1_%2_%3.avi").arg(int(layout)).arg(int(placement)).arg(k));
                const WorkResult result = exportStretch({clip, s.from, s.to, false, out, {}});
                ASSERT_TRUE(result.ok()) << result.error.toStdString();
                EXPECT_TRUE(result.note.isEmpty()) << result.note.toStdString();

                // The chunks that follow the copied pictures, unchanged, after
                // the same pictures of the copy.
                std::vector<TelemetryChunk> due;
                for (const TelemetryChunk& c : clipTelemetry->chunks)
                    if ((c.picturesBefore > s.firstPicture || s.firstPicture == 0) &&
                        c.picturesBefore <= s.lastPicture + 1)
                        due.push_back(c);
                const auto kept = engine::readClipTelemetry(out);
                ASSERT_EQ(kept->chunks.size(), due.size());
                for (size_t i = 0; i < due.size(); ++i) {
                    EXPECT_EQ(chunkBytes(out, kept->chunks[i]), chunkBytes(clip, due[i]));
                    EXPECT_EQ(kept->chunks[i].picturesBefore,
                              std::min<int64_t>(due[i].picturesBefore, s.lastPicture + 1) - s.firstPicture);
                }

                // ExifTool reads what the player reads.
                Oracle oracle;
                QString error;
                ASSERT_TRUE(runExifTool(out, &oracle, &error)) << error.toStdString();
                EXPECT_EQ(oracle.empty(), due.empty());
                expectSameValues(*kept, oracle);

                // The pictures, the length and the digest file are those of
                // the copy without telemetry; with no chunk in the stretch the
                // file is the same byte for byte.
                const Media media = mediaOf(out);
                EXPECT_EQ(media.frames, plain[k].frames);
                EXPECT_EQ(media.hashes, plain[k].hashes);
                EXPECT_DOUBLE_EQ(media.duration, plain[k].duration);
                expectDigestFile(out);
                if (due.empty()) {
                    EXPECT_EQ(readAll(out), plainBytes[k]);
                }
            }
        }
    }
}

TEST(TelemetryKept, RepairKeepsTheChunksOfTheRecording)
{
    if (!haveExifTool()) TOLVIN_SKIP_OR_FAIL("exiftool is not installed (scripts/deps.sh installs it)");
    const QByteArray source = readAll(EngineClips::get().mjpeg);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    const QString plainClip = dir.filePath(QStringLiteral("plain.AVI"));
    ASSERT_TRUE(writeAll(plainClip, buildTelemetryAvi(source, {}, Placement::NoIdx1)));
    const QString plainOut = dir.filePath(QStringLiteral("plain_fixed.avi"));
    ASSERT_TRUE(repairClip(plainClip, plainOut).ok());
    const Media plain = mediaOf(plainOut);
    ASSERT_EQ(plain.frames, size_t(EngineClips::kFrames));

    for (const FixtureLayout layout : kLayouts) {
        SCOPED_TRACE(layoutName(layout));
        const QString clip = dir.filePath(QStringLiteral("%1.AVI").arg(int(layout)));
        ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(source, telemetryInserts(layout), Placement::NoIdx1,
                                                     layout == FixtureLayout::UserText)));
        Oracle before;
        QString error;
        ASSERT_TRUE(runExifTool(clip, &before, &error)) << error.toStdString();
        ASSERT_FALSE(before.empty());

        const QString out = dir.filePath(QStringLiteral("%1_fixed.avi").arg(int(layout)));
        const WorkResult result = repairClip(clip, out);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        Oracle after;
        ASSERT_TRUE(runExifTool(out, &after, &error)) << error.toStdString();
        const auto kept = engine::readClipTelemetry(out);
        expectSameValues(*kept, before);
        expectSameValues(*kept, after);
        const auto original = engine::readClipTelemetry(clip);
        ASSERT_EQ(kept->chunks.size(), original->chunks.size());
        for (size_t i = 0; i < kept->chunks.size(); ++i) {
            EXPECT_EQ(chunkBytes(out, kept->chunks[i]), chunkBytes(clip, original->chunks[i]));
            EXPECT_EQ(kept->chunks[i].picturesBefore, original->chunks[i].picturesBefore);
        }

        const Media media = mediaOf(out);
        EXPECT_EQ(media.frames, plain.frames);
        EXPECT_EQ(media.hashes, plain.hashes);
        EXPECT_DOUBLE_EQ(media.duration, plain.duration);
        expectDigestFile(out);
    }
}

}  // namespace
}  // namespace tolvin::test
