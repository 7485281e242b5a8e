// Damaged telemetry never costs a picture: a record cut short, a size field
// that lies and a "GPS " marker with no length play (length, every frame, a
// seek) and repair exactly as the same recording without the telemetry does,
// through the real engine and repair code.
#include "../engine/engine_clips.h"
#include "engine/source/media_source.h"
#include "export_work.h"
#include "telemetry_fixtures.h"

namespace tolvin::test {
namespace {

struct Played {
    double duration = 0;
    int frames = 0;
    bool seekOk = false;
    size_t fixes = 0;
};

Played play(const QString& path)
{
    Played out;
    QString error;
    auto source = engine::MediaSource::open(path, true, 5000, &error);
    if (!source) return out;
    out.duration = source->duration();
    out.fixes = source->telemetry()->gps.size();
    engine::DecodedFrame frame = source->takeFirstFrame();
    out.frames = frame.frame ? 1 : 0;
    while (source->next(frame, [](const AVPacket*) {})) ++out.frames;
    out.seekOk = source->seek(1.55, frame, {}, {}) && frame.index == source->indexAt(1.55);
    return out;
}

// Frames of a repaired copy, or -1 when the repair refused or failed.
int repairedFrames(const QString& clip, const QString& out)
{
    if (!clipNeedsRepair(clip)) return -2;
    if (!repairClip(clip, out).ok()) return -1;
    auto source = engine::MediaSource::open(out, false, 5000, nullptr);
    if (!source) return -1;
    engine::DecodedFrame frame = source->takeFirstFrame();
    int frames = 1;
    while (source->next(frame, {})) ++frames;
    return frames;
}

TEST(TelemetryDamage, DamagedTelemetryPlaysAndRepairsAsTheClipWithout)
{
    const QByteArray source = readAll(EngineClips::get().mjpeg);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    const QByteArray good = gps0Record(2502.5, 12131.25, 10, 40, 30, 45);
    const QByteArray later = gps0Record(2503.5, 12131.75, 11, 42, 31, 46);

    struct Case {
        const char* what;
        Placement placement;
        std::vector<TelemetryInsert> inserts;
        QByteArray tail;  // appended to the file
        qsizetype lieAt = -1;  // the chunk with these first data bytes gets a size past the file's end
        size_t fixes;
    };
    const QByteArray cut = good + good.left(20);  // a second record cut short
    const std::vector<Case> cases = {
        {"record cut short, indexed", Placement::InMovi, {{10, "gps0", cut}}, {}, -1, 1},
        {"record cut short, without idx1", Placement::NoIdx1, {{10, "gps0", cut}}, {}, -1, 1},
        {"size that lies, indexed", Placement::InMovi, {{10, "gps0", good}, {20, "gps0", later}}, {}, 10, 1},
        {"size that lies at the end, without idx1", Placement::NoIdx1, {{30, "gps0", good}}, {}, 30, 0},
        {"size that lies after idx1", Placement::AfterIdx1, {{0, "gps0", good}}, {}, 0, 0},
        {"GPS marker with no length, without idx1", Placement::NoIdx1, {{10, "gps0", good}}, "GPS ", -1, 1},
        {"GPS marker with no length after idx1", Placement::AfterIdx1, {{0, "gps0", good}}, "GPS ", -1, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = buildTelemetryAvi(source, c.inserts, c.placement);
        if (c.lieAt >= 0) {
            // The first telemetry chunk: its size field claims 1 GiB.
            const qsizetype at = damaged.indexOf("gps0");
            ASSERT_GT(at, 0);
            damaged[at + 7] = char(0x40);
        }
        damaged += c.tail;
        QByteArray plain = buildTelemetryAvi(source, {}, c.placement);
        const QString damagedPath = dir.filePath(QStringLiteral("d%1.AVI").arg(n));
        const QString plainPath = dir.filePath(QStringLiteral("p%1.AVI").arg(n));
        ++n;
        ASSERT_TRUE(writeAll(damagedPath, damaged));
        ASSERT_TRUE(writeAll(plainPath, plain));

        const Played a = play(damagedPath);
        const Played b = play(plainPath);
        EXPECT_EQ(a.duration, b.duration);
        EXPECT_NEAR(a.duration, 3.0, 1e-9);
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.frames, 30);
        EXPECT_TRUE(a.seekOk);
        EXPECT_EQ(a.fixes, c.fixes);
        EXPECT_EQ(repairedFrames(damagedPath, damagedPath + ".fixed.avi"),
                  repairedFrames(plainPath, plainPath + ".fixed.avi"));
    }
}

}  // namespace
}  // namespace tolvin::test
