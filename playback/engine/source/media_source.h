#pragma once
// One opened clip: demuxer, video decoder and the clip's true length.
//
// open() runs on the caller's thread and is bounded by a deadline (FFmpeg's
// interrupt callback). Threads after it:
//  - The length, frame grid, display size and telemetry (duration(),
//    displaySize(), timeOf(), indexAt(), stepFrom(), telemetry()) are set by
//    open(), so any thread may read them while another uses the source: the
//    GUI thread does, while the decoder thread reads and decodes. Only the
//    length may change after it, once, and only shorter: where the open left
//    the check of a cut clip's last pictures to a thread of its own
//    (LengthCheck::inBackground), that thread sets it when the check ends.
//  - Everything else is for one thread at a time: the thread that opened
//    the source until it hands it to a DecoderThread (takeFirstFrame(),
//    takeEarlyAudio(), audioStream()), then that decoder thread.
//  - abort() may be called from any thread to make a blocked read give up.
//
// Frame indices: a frame's index is its presentation time in the video
// stream's time base counted from the clip's first frame; time = index * tb.
// In AVI files the time base is one frame, so indices are frame numbers.

#include "engine/av_util.h"
#include "engine/source/clip_telemetry.h"
#include "engine/source/last_picture_check.h"
#include "input_file.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace tolvin::engine {

struct DecodedFrame {
    AvFramePtr frame;
    int64_t index = 0;  // see above
    int64_t duration = 1;  // in time-base units
};

// A cut AVI whose pictures stand alone ends at its last picture that
// decodes (clip_tail.h); `lengthCheck` says when that is checked.
struct LengthCheck {
    // False: before open() returns (the length is final). True: on a
    // thread of its own; open() returns with the length the complete
    // chunks give, and the check shortens it when it ends (lengthFinal()).
    bool inBackground = false;
    // Called on the check's thread once its result is in duration();
    // never after the source is gone.
    std::function<void()> finished;
};

class MediaSource {
public:
    // Receives every packet of the audio stream met while reading (decoder thread).
    using AudioPacketSink = std::function<void(const AVPacket*)>;

    // Opens `path`, finds its length and decodes its first frame, giving up
    // after `deadlineMs`. `withAudio` opens the audio stream's packets for
    // reading (otherwise FFmpeg discards them). Returns null and fills `error`
    // (Traditional Chinese) when the clip cannot be played (missing, not a
    // regular file, not a video, nothing decodes); a FIFO or a device is
    // refused without being waited on.
    // `cancel`, when given, makes the open give up as soon as it turns true
    // (set from any thread); it is read only while open() runs.
    // `lengthCheck`: when a cut clip's last pictures are checked (see LengthCheck).
    // `videoStream` picks the pictures of that stream (another camera of a
    // clip with several); -1: FFmpeg's best video stream.
    static std::unique_ptr<MediaSource> open(const QString& path, bool withAudio, int deadlineMs, QString* error,
                                             const std::atomic<bool>* cancel = nullptr, LengthCheck lengthCheck = {},
                                             int videoStream = -1);
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Seconds, > 0; see LengthCheck for when it may still shorten.
    double duration() const { return m_lengthInFrames ? double(m_lastIndex.load() + 1) * m_timeBase : m_duration; }
    // The last frame's index (any thread; see duration()).
    int64_t lastIndex() const { return m_lastIndex.load(); }
    // True once duration() can no longer change (any thread).
    bool lengthFinal() const { return m_lengthFinal.load(); }
    int videoStream() const { return m_video; }  // the stream whose pictures are read
    // The file's other video streams (other cameras), in stream order; set by open().
    const std::vector<int>& otherVideoStreams() const { return m_otherVideo; }
    QSize displaySize() const { return m_displaySize; }  // frame size corrected by the pixel aspect
    double timeOf(int64_t index) const { return double(index) * m_timeBase; }
    // The index of the last frame whose time is not after `seconds`, on the
    // nominal frame grid, clamped to the clip.
    int64_t indexAt(double seconds) const;
    // The time of the frame `frames` grid frames after (negative: before) the
    // one shown at `seconds`, clamped to the clip.
    double stepFrom(double seconds, int frames) const;

    // The first frame, decoded by open(); null once taken.
    DecodedFrame takeFirstFrame() { return std::move(m_first); }
    // Audio packets read by open() while it looked for the first frame.
    std::vector<AvPacketPtr> takeEarlyAudio() { return std::move(m_earlyAudio); }
    AVStream* audioStream() const;
    // What the recorder wrote beside the pictures (GPS, G-sensor), from the
    // chunks open()'s length search found. open() only starts the read, on a
    // thread of its own: telemetry() waits for it (never null; not for the
    // GUI thread), telemetryIfRead() does not (null while the read runs).
    TelemetryPtr telemetry() const { return m_telemetry.get(); }
    TelemetryPtr telemetryIfRead() const;

    // Decodes the next frame in presentation order. Audio packets met on the
    // way go to `audio`. False at the end of the clip (or after abort()).
    bool next(DecodedFrame& out, const AudioPacketSink& audio);
    // Reads the file on for the sound without decoding pictures: the next
    // packet goes to `audio` if it is sound, else waits (undecoded) for
    // next(), which takes such packets first. False at the end of the file,
    // or when kMaxPacketsAhead pictures already wait. A seek drops them.
    bool readAhead(const AudioPacketSink& audio);
    static constexpr size_t kMaxPacketsAhead = 256;
    size_t packetsAhead() const { return m_packetsAhead.size(); }
    // Positions the source on the frame shown at `seconds` (clamped to the
    // clip) and decodes it into `out`; next() then continues after it.
    // `cancelled` is polled between frames; returns false when cancelled or
    // when nothing could be decoded there.
    bool seek(double seconds, DecodedFrame& out, const AudioPacketSink& audio, const std::function<bool()>& cancelled);

    // Makes blocked or future reads fail at once (any thread).
    void abort() { m_abort.store(true); }

    // True once reading ended early: a read failed (a pulled card) or the
    // file was found shorter than at the open. next() then returns false as
    // at the end of the clip; a caller that wanted frames beyond the last one
    // it got asks this to tell the two apart.
    bool inputFailed() const { return m_inputFailed; }

private:
    MediaSource() = default;
    bool openImpl(const QString& path, bool withAudio, int deadlineMs, QString* error, int videoStream);
    bool findLength(const QString& path, QString* error);
    // The check's result (check thread): the clip ends at the `pictures`th chunk.
    void applyLastPictures(int64_t pictures);
    bool receive(DecodedFrame& out);
    int readPacket(AVPacket* packet);  // the next packet: one read ahead, else from the demuxer
    static int interrupted(void* opaque);

    InputFile m_input;  // the clip, open for the source's life
    AvFormatContextPtr m_format;
    AvCodecContextPtr m_decoder;
    AvPacketPtr m_packet;
    int m_video = -1;
    std::vector<int> m_otherVideo;
    int m_audio = -1;
    double m_duration = 0;
    double m_timeBase = 0;
    int64_t m_frameTicks = 1;
    // The last frame's index: set by the open, lowered once by a check of the
    // last pictures left to a thread of its own (see LengthCheck).
    std::atomic<int64_t> m_lastIndex{INT64_MAX};
    bool m_lengthInFrames = false;  // an AVI: duration() is m_lastIndex + 1 frames, else m_duration
    std::atomic<bool> m_lengthFinal{true};
    int64_t m_origin = 0;  // timestamp of index 0
    int64_t m_seekBase = 0;  // demuxer timestamp of index 0, for seeking
    int64_t m_lastTimestamp = AV_NOPTS_VALUE;
    int64_t m_lastOut = -1;  // index of the last frame handed out
    int64_t m_resumeIndex = INT64_MIN;  // index of the key frame the last seek resumed from
    int64_t m_skipBefore = INT64_MIN;  // while a seek decodes: intra-only pictures ending by this index are not decoded
    AvPacketPtr m_skipped;  // the last picture not decoded, sent if the next starts after the target
    int64_t m_firstDts = 0;  // decode time of the clip's first video packet
    bool m_packetsLackPts = false;
    bool m_sawVideoPacket = false;
    bool m_inputEnded = false;
    bool m_inputFailed = false;
    bool m_ended = false;
    QSize m_displaySize;
    DecodedFrame m_first;
    std::vector<AvPacketPtr> m_earlyAudio;
    std::deque<AvPacketPtr> m_packetsAhead;  // pictures read ahead for the sound (readAhead())
    bool m_readAheadEnded = false;  // readAhead() met the end of the file
    DecodedFrame m_pending;  // decoded past a seek target, handed out next
    bool m_hasPending = false;
    std::atomic<bool> m_abort{false};
    const std::atomic<bool>* m_cancel = nullptr;  // the caller's, while open() runs
    ReadDeadline m_deadline;  // for reads while opening
    // The telemetry read (see telemetry()); it uses copies of what it needs
    // and m_input's file (declared before m_telemetry, so closed only after
    // the read ended); `m_telemetryStop` ends it early when the source goes.
    void startTelemetryRead(const AviLayout& layout, const AviWalk* walk);
    std::shared_future<TelemetryPtr> m_telemetry;
    std::shared_ptr<std::atomic<bool>> m_telemetryStop = std::make_shared<std::atomic<bool>>(false);
    // The check of the last pictures left to a thread of its own: it reads
    // m_input (declared before it) and sets m_lastIndex; destroyed first.
    LengthCheck m_lengthCheck;
    std::vector<AviChunk> m_lastPicturesToCheck;  // the open's, until it starts the check
    std::unique_ptr<LastPictureCheck> m_lastPictureCheck;
};

}  // namespace tolvin::engine
