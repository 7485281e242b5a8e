#pragma once
// The decoder thread: reads and decodes one clip ahead of the display.
//
// It owns the MediaSource and the AudioPipeline. It decodes video frames in
// order, scales each to the picture size the display asked for (except a
// seek's result, which the display scales when it paints it), and queues
// them (at most kCapacity ahead, kAudioCapacity while the sound device runs
// short) for the GUI thread; the audio packets it meets are decoded into the
// PcmBuffer, tagged with the serial of the seek they follow. A seek command carries a serial
// number; taking it drops everything queued, and every item queued after it
// carries its serial, so the GUI thread can tell stale items from current
// ones. Seeks coalesce: a newer one cancels the one in progress.
//
// All public functions are for the GUI thread.

#include "audio.h"
#include "frame_convert.h"
#include "media_source.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvin::engine {

struct QueuedFrame {
    enum class Kind {
        Frame,       // the next frame in order
        SeekResult,  // the frame a seek asked for; null frame when the seek failed
        End,         // no frame follows
    };
    Kind kind = Kind::Frame;
    quint64 serial = 0;
    SharedAvFrame frame;
    QImage picture;         // the frame scaled to the picture size current when it was decoded (null for seek results)
    int64_t index = 0;
    double time = 0;        // seconds from the clip's start
    double duration = 0;    // seconds the frame lasts
};

class DecoderThread {
public:
    static constexpr size_t kCapacity = 4;        // frames decoded ahead of the display
    static constexpr size_t kAudioCapacity = 16;  // ... while the sound device runs short

    // `pcm` may be null when there is no audio; it must outlive the thread
    // (or the next redirectPcm()). `notify` is called on the decoder thread
    // when an item the GUI thread may be waiting for has been queued.
    // `first`, when given, is queued (serial 0) ahead of everything the
    // thread decodes: the clip's first frame, decoded by the open. The thread
    // starts at the tempo `audio` was set to, scaling frames to `pictureSize`.
    DecoderThread(std::unique_ptr<MediaSource> source, std::unique_ptr<AudioPipeline> audio, PcmBuffer* pcm,
                  std::function<void()> notify, std::optional<QueuedFrame> first = {}, QSize pictureSize = {});
    ~DecoderThread();  // stops the thread and joins it
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    const MediaSource& source() const { return *m_source; }  // its length and frame grid never change

    void seek(double seconds, quint64 serial);
    void setPictureSize(QSize size);
    void setTempo(double tempo);
    // Sends the sound from now on to `pcm`, first moving into it (tagged with
    // the thread's serial) everything the present buffer holds. Calling it
    // again with the same buffer only re-arms its low-water wake-up.
    void redirectPcm(PcmBuffer* pcm);
    // True when the thread has read the whole clip after the seek of
    // `serial` (or the load): all its sound is in the PCM buffer.
    bool finished(quint64 serial);
    // Clip seconds up to which sound has been decoded into the PCM buffer
    // (before the tempo); -1 when unknown or without sound.
    double soundDecodedUntil() const;

    // Copies the oldest queued item of `serial` into `out`, and the one after
    // it into `*next` (an End item without frame when none is queued yet),
    // first dropping items of older serials. False when there is none.
    bool front(quint64 serial, QueuedFrame& out, QueuedFrame* next = nullptr);
    void pop();
    // Waits at most `timeoutMs` until `count` items of `serial` are queued or
    // the thread has nothing left to do for it. False when the time ran out.
    bool waitForItem(quint64 serial, int timeoutMs, size_t count = 1);
    // Waits at most `timeoutMs` until the thread has nothing left to do: no
    // seek pending, and its queue full or the clip's end reached. False when
    // the time ran out.
    bool waitUntilIdle(int timeoutMs);

private:
    void run();
    void armLowWater();
    void push(QueuedFrame::Kind kind, DecodedFrame&& decoded, quint64 serial);
    void decodeAudio(const AVPacket* packet);
    bool idleLocked() const;
    bool roomLocked() const;

    std::unique_ptr<MediaSource> m_source;
    std::unique_ptr<AudioPipeline> m_audio;
    std::mutex m_pcmMutex;       // guards m_pcm against redirectPcm(); taken before m_mutex
    PcmBuffer* m_pcm;
    std::function<void()> m_notify;
    FrameConverter m_converter;  // decoder thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;      // decoder thread waits: commands, room in the queue
    std::condition_variable m_produced;  // GUI thread waits: new items
    std::deque<QueuedFrame> m_queue;
    quint64 m_serial = 0;        // serial of the seek taken last
    bool m_seekPending = false;
    double m_seekSeconds = 0;
    quint64 m_seekSerial = 0;
    bool m_atEnd = false;
    bool m_busy = false;         // the thread is working on something
    bool m_quit = false;
    QSize m_pictureSize;
    std::atomic<bool> m_cancelSeek{false};
    std::atomic<double> m_tempo{1.0};
    std::thread m_thread;
};

}  // namespace tolvin::engine
