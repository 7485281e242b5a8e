/*
 * Gathers the chunks of an AVI clip that may hold telemetry and hands them, with the picture count
 * and frame length, to the telemetry reader. Chunk positions come from idx1 when the caller passes
 * no walk and idx1 is present; otherwise they come from a chunk walk. Top-level chunks of the
 * first RIFF are always added. The path-only overload picks the first video stream and walks only
 * when the index cannot be trusted or idx1 is absent. Every failure or cancel gives an empty
 * Telemetry, never null.
 */
#include "engine/source/clip_telemetry.h"

#include "telemetry_layouts.h"
#include "telemetry_reader.h"

namespace tolvin::engine {

namespace {

// Bit i is set for each 'txts' stream with handler 'USER' among the first 64 streams; later
// streams cannot be marked in 64 bits.
uint64_t userTextStreams(const AviLayout& layout)
{
    uint64_t mask = 0;
    for (size_t i = 0; i < layout.streams.size() && i < 64; ++i) {
        const AviStreamInfo& s = layout.streams[i];
        if (s.type == telemetry::fourcc('t', 'x', 't', 's') && s.handler == telemetry::fourcc('U', 'S', 'E', 'R'))
            mask |= uint64_t(1) << i;
    }
    return mask;
}

}  // namespace

TelemetryPtr readClipTelemetry(const QString& path, const AviLayout& layout, const AviWalk* walk, int videoStream,
                               double frameSeconds, const std::function<bool()>& keepGoing)
{
    auto empty = std::make_shared<const telemetry::Telemetry>();
    // These checks make walk->chunks[videoStream] below a valid index, provided the walk was made
    // from this layout.
    if (!layout.isAvi || layout.moviData < 0 || videoStream < 0 || size_t(videoStream) >= layout.streams.size())
        return empty;
    const uint64_t userText = userTextStreams(layout);
    std::vector<telemetry::TelemetryChunk> chunks;
    int64_t pictures = 0;
    bool found = false;
    if (!walk && layout.hasIdx1) {
        found = telemetry::chunksFromIndex(path, layout.moviData, layout.moviEnd, layout.idx1Pos, videoStream, userText,
                                           &chunks, &pictures);
    }
    AviWalk ownWalk;
    if (!found && !walk) {
        // No usable idx1 (an OpenDML index only, or one that does not fit).
        ownWalk = walkAviChunks(path, layout, videoStream, KeyFrameRule::First, keepGoing);
        walk = &ownWalk;
    }
    if (walk) {
        // Drops anything a failed index read may have put in chunks, so walk and index results
        // never mix.
        chunks.clear();
        pictures = int64_t(walk->chunks[size_t(videoStream)].size());
        for (const AviOtherChunk& c : walk->others)
            if (telemetry::mayHoldTelemetry(c.id, userText))
                chunks.push_back({c.id, c.pos, c.size, c.picturesBefore, 0});
    }
    for (const AviOtherChunk& c : layout.topChunks) {
        if (telemetry::mayHoldTelemetry(c.id, userText))
            chunks.push_back({c.id, c.pos, c.size, c.pos < layout.moviData ? 0 : pictures, 0});
    }
    if (chunks.empty()) return empty;
    telemetry::ChunkFileLayout fileLayout;
    fileLayout.frameSeconds = frameSeconds;
    fileLayout.pictures = pictures;
    fileLayout.userTextStreams = userText;
    if (keepGoing && !keepGoing()) return empty;
    return std::make_shared<const telemetry::Telemetry>(
        telemetry::readTelemetry(path, std::move(chunks), fileLayout, keepGoing));
}

TelemetryPtr readClipTelemetry(const QString& path, const std::function<bool()>& keepGoing)
{
    const AviLayout layout = readAviLayout(path);
    int video = -1;
    for (size_t i = 0; i < layout.streams.size() && video < 0; ++i)
        if (layout.streams[i].isVideo()) video = int(i);
    if (video < 0) return std::make_shared<const telemetry::Telemetry>();
    const AviStreamInfo& s = layout.streams[size_t(video)];
    // For example, scale 1001 and rate 30000 give about 0.0334 seconds; either being 0 gives 0.
    const double frame = s.rate > 0 && s.scale > 0 ? double(s.scale) / double(s.rate) : 0;
    const bool walkNeeded = !layout.indexTrusted() || !layout.hasIdx1;
    if (!walkNeeded) return readClipTelemetry(path, layout, nullptr, video, frame, keepGoing);
    const AviWalk walk = walkAviChunks(path, layout, video, KeyFrameRule::First, keepGoing);
    // A cancelled walk returns a partial list, so it is not read.
    if (keepGoing && !keepGoing()) return std::make_shared<const telemetry::Telemetry>();
    return readClipTelemetry(path, layout, &walk, video, frame, keepGoing);
}

}  // namespace tolvin::engine
