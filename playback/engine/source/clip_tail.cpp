#include "engine/source/clip_tail.h"

#include "engine/decode/picture_size.h"
#include "engine/source/avi_index.h"
#include "input_file.h"

#include <algorithm>
#include <optional>

namespace tolvin::engine {

namespace {

AvCodecContextPtr openDecoder(const AVCodecParameters* params, int lowres, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) return nullptr;
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), params) < 0) return nullptr;
    decoder->thread_count = threads;
    decoder->lowres = std::min(lowres, int(codec->max_lowres));
    limitPictureSize(decoder.get());
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

bool clean(const AVFrame* frame) { return frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT); }

// The chunk's data as a packet stamped with its number `index`; null when it
// cannot be read (the file shrank, a read error) or is no picture's size.
AvPacketPtr readChunk(const InputFile& file, const AviChunk& chunk, int64_t index)
{
    if (chunk.size == 0 || chunk.size > kMaxAviChunk) return nullptr;
    AvPacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), int(chunk.size)) < 0) return nullptr;
    if (!file.readAt(chunk.pos + 8, packet->data, chunk.size)) return nullptr;
    packet->pts = packet->dts = index;
    if (chunk.key) packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

// True when `packet` alone decodes to a picture without errors, at
// 1/2^`lowres` of the size.
bool decodesAlone(const AVPacket* packet, const AVCodecParameters* params, int lowres)
{
    AvCodecContextPtr decoder = openDecoder(params, lowres, 1);
    AvFramePtr frame(av_frame_alloc());
    if (!decoder || !frame || avcodec_send_packet(decoder.get(), packet) < 0) return false;
    avcodec_send_packet(decoder.get(), nullptr);
    return avcodec_receive_frame(decoder.get(), frame.get()) == 0 && clean(frame.get());
}

bool chunkDecodesAlone(const InputFile& file, const AviChunk& chunk, int64_t index, const AVCodecParameters* params)
{
    const AvPacketPtr packet = readChunk(file, chunk, index);
    if (!packet) return false;
    // MJPEG at an eighth of the size parses and checks the same data without
    // the inverse transforms (half the time or less). That scale refuses some
    // pictures the full size takes (lossless JPEG), so only a picture it
    // accepts is taken as decoding; any other is decided at full size.
    if (params->codec_id == AV_CODEC_ID_MJPEG && decodesAlone(packet.get(), params, 3)) return true;
    return decodesAlone(packet.get(), params, 0);
}

enum class Run { Done, Cancelled };

// Decodes chunks [lead, end) in order with one decoder and records, for the
// chunks from `from` on, whether each gave a clean picture (`good`, indexed
// from `from`).
Run decodeRun(const InputFile& file, const std::vector<AviChunk>& chunks, int64_t lead, int64_t from, int64_t end,
              const AVCodecParameters* params, const std::function<bool()>& keepGoing, std::vector<bool>& good)
{
    good.assign(size_t(end - from), false);
    AvCodecContextPtr decoder = openDecoder(params, 0, 0);
    AvFramePtr frame(av_frame_alloc());
    if (!decoder || !frame) return Run::Done;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            // The decoder hands each picture out with its packet's stamp,
            // whatever order it shows them in.
            const int64_t index = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->pkt_dts;
            if (index >= from && index < end) good[size_t(index - from)] = clean(frame.get());
            av_frame_unref(frame.get());
        }
    };
    for (int64_t i = lead; i < end; ++i) {
        if (keepGoing && !keepGoing()) return Run::Cancelled;
        if (chunks[size_t(i)].size == 0) continue;
        const AvPacketPtr packet = readChunk(file, chunks[size_t(i)], i);
        if (!packet) break;  // nothing after an unreadable chunk counts
        avcodec_send_packet(decoder.get(), packet.get());  // a refused packet gives no picture
        drain();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return Run::Done;
}

// The last key frame before `end` (chunk 0 when there is none).
int64_t keyBefore(const std::vector<AviChunk>& chunks, int64_t end)
{
    for (int64_t i = end - 1; i > 0; --i)
        if (chunks[size_t(i)].key && chunks[size_t(i)].size > 0) return i;
    return 0;
}

}  // namespace

bool isIntraOnlyCodec(AVCodecID codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    return descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
}

int64_t decodablePictures(const InputFile& file, const std::vector<AviChunk>& chunks, const AVCodecParameters* params,
                          const std::function<bool()>& keepGoing)
{
    int64_t end = int64_t(chunks.size());
    if (isIntraOnlyCodec(params->codec_id)) {
        for (; end > 0; --end) {
            if (keepGoing && !keepGoing()) return -1;
            if (chunkDecodesAlone(file, chunks[size_t(end - 1)], end - 1, params)) return end;
        }
        return 0;
    }
    // Whether decoding [lead, k) gives a clean picture for every chunk of
    // [key, k); nothing when cancelled. Damage at the end can spoil pictures
    // before it (a garbage slice taken for a new key frame drops those still
    // waiting to be shown), so a shorter stretch is decoded anew, never judged
    // from a longer one. A stretch that decodes cleanly stays clean when
    // shortened: the largest one is searched for.
    std::vector<bool> good;
    auto cleanUpTo = [&](int64_t lead, int64_t key, int64_t k) -> std::optional<bool> {
        if (decodeRun(file, chunks, lead, key, k, params, keepGoing, good) == Run::Cancelled) return std::nullopt;
        for (int64_t i = key; i < k; ++i)
            if (chunks[size_t(i)].size > 0 && !good[size_t(i - key)]) return false;
        return true;
    };
    // The count that ends with the last picture before `k` (empty chunks after it are left out).
    auto endingWithAPicture = [&](int64_t k) {
        while (k > 0 && chunks[size_t(k - 1)].size == 0) --k;
        return k;
    };
    while ((end = endingWithAPicture(end)) > 0) {
        const int64_t key = keyBefore(chunks, end);
        const int64_t lead = key > 0 ? keyBefore(chunks, key) : 0;
        // The whole group, then all but its last chunk (the usual damage: one
        // last chunk), then halving between what is known.
        int64_t clean = key;  // decodes cleanly (no picture of the group yet)
        int64_t spoiled = end;  // does not, or not yet known
        for (const int64_t k : {end, end - 1}) {
            if (k <= clean) break;
            const std::optional<bool> ok = cleanUpTo(lead, key, k);
            if (!ok) return -1;
            if (*ok) return endingWithAPicture(k);
            spoiled = k;
        }
        while (spoiled - clean > 1) {
            const int64_t middle = clean + (spoiled - clean) / 2;
            const std::optional<bool> ok = cleanUpTo(lead, key, middle);
            if (!ok) return -1;
            (*ok ? clean : spoiled) = middle;
        }
        if (clean > key) return endingWithAPicture(clean);
        end = key;  // the key frame itself is damaged: the group before
    }
    return 0;
}

}  // namespace tolvin::engine
