/*
 * Opens the clip without sound under a five-second deadline and returns its duration, or 0 when
 * opening fails.
 */
#include "clip_probe.h"

#include "engine/source/media_source.h"

namespace tolvin {

double probeClipLength(const QString& path, QString* error)
{
    constexpr int kDeadlineMs = 5000;
    const auto source = engine::MediaSource::open(path, /*withAudio=*/false, kDeadlineMs, error);
    return source ? source->duration() : 0.0;
}

}  // namespace tolvin
