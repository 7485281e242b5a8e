// Telemetry a damaged or made-up file may hold: chunks of millions of records
// stay within the caps per clip, a read stops when asked, and chunks without
// a single valid record are still listed and copied unchanged by an AVI
// export and a repair.
#include "../engine/engine_clips.h"
#include "engine/source/clip_telemetry.h"
#include "export_work.h"
#include "hostile_clips.h"
#include "telemetry_layouts.h"
#include "telemetry_reader.h"

#include <QProcess>

namespace tolvin::test {
namespace {

using telemetry::TelemetryChunk;

QByteArray chunkBytes(const QString& path, const TelemetryChunk& chunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(chunk.pos)) return {};
    // A text stream's chunk may change its stream number: compared from its
    // third letter on.
    return file.read(8 + chunk.size).mid(2);
}

TEST(TelemetryHostile, RecordsOfAClipAreCapped)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("00000001.AVI");
    // 5.6 million readings in one 16 MiB chunk, 300,000 fixes in another.
    const std::vector<TelemetryInsert> inserts = {{10, "gsen", filledChunk(FixtureLayout::Gsen, 16 << 20)},
                                                  {20, "gps0", secondsApartGps0(300000)}};
    ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(readAll(EngineClips::get().mjpeg), inserts, Placement::InMovi)));
    const auto t = engine::readClipTelemetry(clip);
    EXPECT_EQ(t->g.size(), telemetry::kMaxReadings);
    EXPECT_EQ(t->gps.size(), telemetry::kMaxFixes);
    EXPECT_EQ(t->chunks.size(), 2u);  // both listed, for copies
    // The fixes kept are the first ones, in order.
    EXPECT_EQ(t->gps.front().utcMs, telemetry::utcMs(2026, 12, 13, 0, 0, 0));
    EXPECT_EQ(t->gps.back().utcMs - t->gps.front().utcMs, int64_t(telemetry::kMaxFixes - 1) * 1000);
}

TEST(TelemetryHostile, ReadingStopsWhenAsked)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("00000001.AVI");
    ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(readAll(EngineClips::get().mjpeg),
                                                 telemetryInserts(FixtureLayout::Gps0), Placement::NoIdx1)));
    ASSERT_EQ(engine::readClipTelemetry(clip)->gps.size(), 6u);
    // Stopped at once, after the walk, or between the chunks: nothing at all.
    for (int allowed : {0, 1, 2, 3}) {
        int asked = 0;
        const auto t = engine::readClipTelemetry(clip, [&] { return asked++ < allowed; });
        EXPECT_GT(asked, allowed) << allowed;
        EXPECT_TRUE(t->empty()) << allowed;
        EXPECT_TRUE(t->chunks.empty()) << allowed;
    }
}

// The kinds of streams ffprobe finds in `path` ("video", "audio", ...), in order.
QStringList streamKinds(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000)) return {QStringLiteral("(ffprobe did not finish)")};
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(TelemetryHostile, ChunksWithoutAValidRecordAreCopiedUnchanged)
{
    const QByteArray source = readAll(EngineClips::get().mjpeg);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    QByteArray lucasNonsense = lucasFix(QByteArray(400, '7'));  // its one fix is nonsense
    struct Case {
        const char* what;
        std::vector<TelemetryInsert> inserts;
        bool userText;
    };
    const Case cases[] = {
        {"gps0: empty, 71 bytes of nothing, a valid fix",
         {{5, "gps0", {}},
          {12, "gps0", QByteArray(71, '\0')},
          {20, "gps0", gps0Record(2502.5, 12131.25, 10, 40, 30, 45)}},
         false},
        {"gsen and JUNK without a valid value",
         {{5, "gsen", {}}, {12, "gsen", QByteArray(2, '\x01')}, {20, "JUNK", lucasNonsense}},
         false},
        {"USER text stream: only chunks of 0 and 71 bytes",
         {{5, "02tx", {}}, {12, "02tx", QByteArray(71, '\x01')}, {20, "02tx", QByteArray(71, '\0')}},
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const Placement placement : {Placement::InMovi, Placement::NoIdx1}) {
            SCOPED_TRACE(std::string(c.what) + ", " + placementName(placement));
            const QString clip = dir.filePath(QStringLiteral("%1.AVI").arg(++n, 8, 10, QLatin1Char('0')));
            ASSERT_TRUE(writeAll(clip, buildTelemetryAvi(source, c.inserts, placement, c.userText)));
            const auto original = engine::readClipTelemetry(clip);
            ASSERT_EQ(original->chunks.size(), c.inserts.size());
            for (size_t i = 0; i < c.inserts.size(); ++i)
                EXPECT_EQ(chunkBytes(clip, original->chunks[i]).mid(6), c.inserts[i].data) << i;

            // A copy of the whole clip, and a repair where there is no index.
            QStringList outputs;
            const QString copy = dir.filePath(QStringLiteral("%1_copy.avi").arg(n));
            const WorkResult copied = exportStretch({clip, 0.0, 2.95, false, copy, {}});
            ASSERT_TRUE(copied.ok()) << copied.error.toStdString();
            outputs << copy;
            if (placement == Placement::NoIdx1) {
                const QString fixed = dir.filePath(QStringLiteral("%1_fixed.avi").arg(n));
                const WorkResult repaired = repairClip(clip, fixed);
                ASSERT_TRUE(repaired.ok()) << repaired.error.toStdString();
                outputs << fixed;
            }
            for (const QString& out : outputs) {
                SCOPED_TRACE(out.toStdString());
                const auto kept = engine::readClipTelemetry(out);
                ASSERT_EQ(kept->chunks.size(), original->chunks.size());
                for (size_t i = 0; i < kept->chunks.size(); ++i) {
                    EXPECT_EQ(chunkBytes(out, kept->chunks[i]), chunkBytes(clip, original->chunks[i])) << i;
                    EXPECT_EQ(kept->chunks[i].picturesBefore, original->chunks[i].picturesBefore) << i;
                }
                // The text stream stays what it was: not taken for sound.
                EXPECT_EQ(streamKinds(out).count("audio"), streamKinds(clip).count("audio"));
            }
        }
    }
}

}  // namespace
}  // namespace tolvin::test
