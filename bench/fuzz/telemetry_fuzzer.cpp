// libFuzzer target: the telemetry reader on hostile bytes.
//
// Each input is (1) decoded directly as the data of a chunk in every layout,
// and (2) written to a temporary file read as a clip would be: the layout,
// then the telemetry through the idx1 path (when the file has one) and
// through the chunk walk. Besides the sanitizers, the run aborts when the
// reader breaks its contract: a value that is not a finite number, a
// position off the globe, clip times outside the clip or going back.
#include "engine/source/avi_scan.h"
#include "engine/source/clip_telemetry.h"
#include "telemetry_layouts.h"
#include "telemetry_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace tolvin;

namespace {

void contract(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "contract broken: %s\n", what);
    std::abort();
}

void check(const telemetry::Telemetry& t, double end)
{
    double last = -1;
    for (const auto& fix : t.gps) {
        contract(std::isfinite(fix.latitude) && std::abs(fix.latitude) <= 90, "latitude");
        contract(std::isfinite(fix.longitude) && std::abs(fix.longitude) <= 180, "longitude");
        contract(fix.clipTime >= 0 && fix.clipTime <= end, "fix clip time inside the clip");
        contract(fix.clipTime >= last, "fix clip times never go back");
        last = fix.clipTime;
    }
    last = -1;
    for (const auto& s : t.g) {
        contract(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z), "finite g");
        contract(s.clipTime >= 0 && s.clipTime <= end && s.clipTime >= last, "reading clip times");
        last = s.clipTime;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "telemetry_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    for (auto layout : {telemetry::Layout::Gps0, telemetry::Layout::Gsen, telemetry::Layout::Lucas,
                        telemetry::Layout::Sllt, telemetry::Layout::Sglt, telemetry::Layout::UserText}) {
        telemetry::Records records;
        telemetry::decode(layout, data, size, records);
        telemetry::Telemetry t;
        t.gps = records.gps;
        t.g = records.g;
        telemetry::tidy(t);
        check(t, 0);
    }

    const QString path = dir.filePath(QStringLiteral("00000001.AVI"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const engine::AviLayout layout = engine::readAviLayout(path);
    if (!layout.isAvi || layout.streams.empty()) return 0;
    for (int video = 0; video < int(layout.streams.size()) && video < 2; ++video) {
        const double frame = 0.04;
        const engine::AviWalk walk = engine::walkAviChunks(path, layout, video, engine::KeyFrameRule::First);
        const double walkEnd = double(walk.chunks[size_t(video)].size()) * frame;
        check(*engine::readClipTelemetry(path, layout, &walk, video, frame), walkEnd);
        // The idx1 path counts the pictures its index lists.
        const auto indexed = engine::readClipTelemetry(path, layout, nullptr, video, frame);
        check(*indexed, 1e12);
    }
    check(*engine::readClipTelemetry(path), 1e12);
    return 0;
}
