#pragma once
// Owning wrappers for FFmpeg objects and small shared helpers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tolvin::engine {

struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFormatContextClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SwsContextFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrContextFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct AvFilterGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatContextClose>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
using AvFilterGraphPtr = std::unique_ptr<AVFilterGraph, AvFilterGraphFree>;

// A decoded picture shared read-only between threads.
using SharedAvFrame = std::shared_ptr<const AVFrame>;
// Takes a new reference to `frame`'s buffers; null when `frame` is null or empty.
SharedAvFrame shareFrame(const AVFrame* frame);

// What an FFmpeg error code means, for the user: Traditional Chinese only
// (FFmpeg's own words are English and never shown); the system's errors as
// error_texts.h words them, without the system's English words.
QString avErrorText(int code);

// A deadline for FFmpeg's reads, by the steady clock. Set and cleared by the
// thread that reads; passed() may be asked from any thread (FFmpeg's interrupt
// callback asks it on the reading thread).
class ReadDeadline {
public:
    void start(int ms);  // reads give up `ms` milliseconds from now
    void clear();  // no deadline
    bool passed() const;

private:
    std::atomic<int64_t> m_ns{0};  // steady-clock nanoseconds; 0: none
};

// Routes FFmpeg's log into the Qt logging category "tolvin.ffmpeg" (off by
// default; QT_LOGGING_RULES="tolvin.ffmpeg.debug=true" shows it) and drops
// messages below warnings. Safe to call more than once, from any thread.
void installFfmpegLogRouting();

}  // namespace tolvin::engine
