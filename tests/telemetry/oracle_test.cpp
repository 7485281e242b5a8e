// Every value the telemetry reader takes from a file equals ExifTool's
// (`exiftool -ee -n -G3 -j`) on the same file, for every layout placed among
// the pictures (indexed or not), after idx1 and in a recording without idx1;
// through the engine's own open and through the reader the command line uses.
#include "../engine/engine_clips.h"
#include "engine/source/clip_telemetry.h"
#include "engine/source/media_source.h"
#include "exiftool_oracle.h"
#include "telemetry_fixtures.h"

namespace tolvin::test {
namespace {

using telemetry::Telemetry;

const FixtureLayout kLayouts[] = {FixtureLayout::Gps0, FixtureLayout::Gsen, FixtureLayout::Lucas,
                                  FixtureLayout::Sllt, FixtureLayout::Sglt, FixtureLayout::UserText};
const Placement kPlacements[] = {Placement::InMovi, Placement::InMoviUnindexed, Placement::AfterIdx1,
                                 Placement::NoIdx1};

TEST(TelemetryOracle, EveryLayoutAndPlacementReadsAsExifToolReadsIt)
{
    if (!haveExifTool()) TOLVIN_SKIP_OR_FAIL("exiftool is not installed (scripts/deps.sh installs it)");
    const QByteArray source = readAll(EngineClips::get().mjpeg);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    for (const FixtureLayout layout : kLayouts) {
        for (const Placement placement : kPlacements) {
            SCOPED_TRACE(std::string(layoutName(layout)) + ", " + placementName(placement));
            const QString path = dir.filePath(QStringLiteral("%1_%2.AVI").arg(int(layout)).arg(int(placement)));
            ASSERT_TRUE(writeAll(path, buildTelemetryAvi(source, telemetryInserts(layout), placement,
                                                         layout == FixtureLayout::UserText)));
            Oracle oracle;
            QString error;
            ASSERT_TRUE(runExifTool(path, &oracle, &error)) << error.toStdString();
            ASSERT_FALSE(oracle.gps.empty() && oracle.g.empty()) << "ExifTool found nothing";

            // The engine's open, as the player does it.
            const auto opened = engine::MediaSource::open(path, true, 5000, &error);
            ASSERT_TRUE(opened) << error.toStdString();
            EXPECT_NEAR(opened->duration(), 3.0, 1e-9);
            expectSameValues(*opened->telemetry(), oracle);
            // The command line's reader, without an open.
            expectSameValues(*engine::readClipTelemetry(path), oracle);

            // Clip times: each chunk's records end on the picture it follows.
            const Telemetry& t = *opened->telemetry();
            ASSERT_FALSE(t.chunks.empty());
            for (const auto& chunk : t.chunks)
                EXPECT_DOUBLE_EQ(chunk.clipTime, placement == Placement::AfterIdx1 ? 3.0 : chunk.picturesBefore / 10.0);
            if (!t.gps.empty()) {
                EXPECT_DOUBLE_EQ(t.gps.back().clipTime, 3.0);
            }
            if (!t.g.empty()) {
                EXPECT_DOUBLE_EQ(t.g.back().clipTime, 3.0);
            }
            if (placement != Placement::AfterIdx1 && t.gps.size() == 3) {
                EXPECT_DOUBLE_EQ(t.gps[0].clipTime, 1.0);
                EXPECT_DOUBLE_EQ(t.gps[1].clipTime, 2.0);
            }
        }
    }
}

}  // namespace
}  // namespace tolvin::test
