/*
 * keyFrameRule() chooses how walkAviChunks() marks key frames for a codec. addWalkedIndex() then
 * turns the walked chunk lists into FFmpeg index entries, the video entries numbered by frame and
 * the audio entries numbered by byte or chunk.
 */
#include "engine/source/avi_index.h"

#include <algorithm>

namespace tolvin::engine {

KeyFrameRule keyFrameRule(AVCodecID codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    // Intra-only codecs are checked before the codec ids, so every frame of such a codec counts as
    // a key frame.
    if (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) return KeyFrameRule::Every;
    if (codec == AV_CODEC_ID_H264) return KeyFrameRule::H264;
    if (codec == AV_CODEC_ID_MPEG4) return KeyFrameRule::Mpeg4;
    // Any other codec gets only its first chunk marked as a key frame.
    return KeyFrameRule::First;
}

void addWalkedIndex(AVFormatContext* format, int video, int audio, const AviLayout& layout, const AviWalk& walk)
{
    // A stream index outside the walk's lists is skipped.
    if (video >= 0 && size_t(video) < walk.chunks.size()) {
        AVStream* stream = format->streams[video];
        const auto& chunks = walk.chunks[size_t(video)];
        // Each entry's timestamp is the frame number i, and its size is capped at kMaxAviChunk.
        for (size_t i = 0; i < chunks.size(); ++i)
            av_add_index_entry(stream, chunks[i].pos, int64_t(i), int(std::min(chunks[i].size, kMaxAviChunk)), 0,
                               chunks[i].key ? AVINDEX_KEYFRAME : 0);
    }
    if (audio >= 0 && size_t(audio) < walk.chunks.size() && size_t(audio) < layout.streams.size()) {
        AVStream* stream = format->streams[audio];
        const uint32_t sampleSize = layout.streams[size_t(audio)].sampleSize;
        int64_t cumulative = 0;  // FFmpeg's AVI audio index counts bytes (or chunks when unsized)
        for (const AviChunk& chunk : walk.chunks[size_t(audio)]) {
            // Empty chunks get no entry when the stream has a sample size, since they add no
            // bytes. Without one, every chunk is entered, because each counts as one.
            if (chunk.size || !sampleSize)
                av_add_index_entry(stream, chunk.pos, cumulative, int(std::min(chunk.size, kMaxAviChunk)), 0,
                                   AVINDEX_KEYFRAME);
            // With sample size 4 and chunks of 4800 bytes, the timestamps are 0, 4800, 9600;
            // without a sample size they are 0, 1, 2.
            cumulative += sampleSize ? chunk.size : 1;
        }
    }
}

}  // namespace tolvin::engine
