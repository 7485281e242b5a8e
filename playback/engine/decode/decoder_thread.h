#pragma once
// The decoder thread: reads and decodes one clip ahead of the display.
//
// It owns the MediaSource and the AudioPipeline. It decodes video frames in
// order, scales each to the picture size the display asked for (except a
// seek's result, which the display scales when it paints it), and queues
// them (at most kCapacity ahead) for the GUI thread; the sound packets it
// meets are decoded at once into the SoundQueue, each block tagged with the
// generation of the seek it follows and the clip time of its first sample.
//
// The sound is decoded ahead on its own terms: while the SoundQueue holds
// less than its low water (the player asks for a second), the thread reads
// the file on for the sound once the picture queue is full, and before any
// picture while it holds less than a quarter of that, leaving the
// pictures' packets undecoded in a queue of their own (MediaSource::
// readAhead), so neither a slow picture nor sound interleaved once a second
// starves the device.
//
// A seek command carries a generation number; taking it drops everything
// queued, and every item queued after it carries that generation, so the
// GUI thread can tell stale items from current ones. Seeks coalesce: a
// newer one cancels the one in progress.
//
// The public functions are for the thread that owns the decoder: the GUI
// thread, or, for a clip opened ahead on a trip, NextClip's opening thread
// until its open has finished (the constructor, setTempo()). The destructor
// may run on a thread of its own (PlayerCore::retire()).
//
// Locks, always taken in this order (never the other way round):
//  1. m_pcmMutex (this decoder's), while it appends to or redirects its
//     SoundQueue;
//  2. SoundQueue's callback lock: the sound thread holds it while it runs
//     the low-water wake-up below, which takes
//  3. m_mutex (this decoder's queue and commands), under which
//     soundShortLocked() asks the SoundQueue how much it holds, taking
//  4. SoundQueue's lock.
// None is held across a read, a decode or a conversion, so the sound
// thread, which waits for 2 to 4, waits only for short stretches.

#include "engine/decode/audio_pipeline.h"
#include "engine/picture/frame_convert.h"
#include "engine/source/media_source.h"
#include "engine/sound/sound_queue.h"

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
        Frame,  // the next frame in order
        SeekResult,  // the frame a seek asked for; null frame when the seek failed
        End,  // no frame follows
    };
    Kind kind = Kind::Frame;
    quint64 generation = 0;
    SharedAvFrame frame;
    QImage picture;  // the frame scaled to the picture size current when it was decoded (null for seek results)
    int64_t index = 0;
    double time = 0;  // seconds from the clip's start
    double duration = 0;  // seconds the frame lasts
};

// The first frame the open of `source` decoded (MediaSource::takeFirstFrame),
// as a queue item of `kind`, without a picture.
QueuedFrame takeFirstFrame(MediaSource& source, QueuedFrame::Kind kind);

class DecoderThread {
public:
    static constexpr size_t kCapacity = 4;  // frames decoded ahead of the display

    // `pcm` may be null when there is no audio; it must outlive the thread
    // (or the next redirectPcm()). Everything it queues before the first
    // seek carries `generation`. `notify` is called on the decoder thread
    // when an item the GUI thread may be waiting for has been queued.
    // `first`, when given, is queued ahead of everything the thread decodes:
    // the clip's first frame, decoded by the open. The thread starts at the
    // tempo `audio` was set to, scaling frames to `pictureSize`.
    DecoderThread(std::unique_ptr<MediaSource> source, std::unique_ptr<AudioPipeline> audio, SoundQueue* pcm,
                  std::function<void()> notify, std::optional<QueuedFrame> first = {}, QSize pictureSize = {},
                  quint64 generation = 0);
    ~DecoderThread();  // stops the thread and joins it
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    // Its frame grid never changes; its length may shorten once (see LengthCheck in media_source.h).
    const MediaSource& source() const { return *m_source; }

    // The picture at `seconds`, and the sound from `soundFrom` on when that
    // is later (the device still plays the sound before it).
    void seek(double seconds, quint64 generation, double soundFrom = -1);
    void setPictureSize(QSize size);
    void setTempo(double tempo);
    // Sends the sound from now on to `pcm`, first moving into it everything
    // the present queue holds (tagged with `pcm`'s generation). Calling it
    // again with the same queue only re-arms its low-water wake-up.
    void redirectPcm(SoundQueue* pcm);
    // True when the thread has read the whole clip after the seek of
    // `generation` (or the load): all its sound is in the SoundQueue.
    bool finished(quint64 generation);
    // Clip seconds up to which sound has been decoded into the PCM buffer
    // (before the tempo); -1 when unknown or without sound.
    double soundDecodedUntil() const;

    // Copies the oldest queued item of `generation` into `out`, and the one
    // after it into `*next` (an End item without frame when none is queued
    // yet), first dropping items of other generations. False when there is none.
    bool front(quint64 generation, QueuedFrame& out, QueuedFrame* next = nullptr);
    // Removes `taken` (from front()) from the head of the queue, unless the
    // thread has dropped it meanwhile (see setPresentationClock()).
    void pop(const QueuedFrame& taken);
    // The presentation's clock while frames of `generation` play at `rate`
    // (>= 0.5, where late frames are dropped): clip time `clip` at the
    // monotonic time `at`. While the queue is full, a frame whose successor
    // is due by this clock (the display would drop it unseen) is dropped
    // here, so the thread decodes on while the display cannot take frames (a
    // busy GUI thread) and has the frame due when it can. `rate` 0: none
    // (paused, stopped, a seek pending, an injected clock).
    void setPresentationClock(double clip, double at, double rate, quint64 generation);
    // Waits at most `timeoutMs` until `count` items of `generation` are
    // queued or the thread has nothing left to do for it. False when the
    // time ran out.
    bool waitForItem(quint64 generation, int timeoutMs, size_t count = 1);
    // Waits at most `timeoutMs` until the thread has nothing left to do: no
    // seek pending, and its queue full or the clip's end reached. False when
    // the time ran out.
    bool waitUntilIdle(int timeoutMs);

private:
    void run();
    void armLowWater();
    void push(QueuedFrame::Kind kind, DecodedFrame&& decoded, quint64 generation);
    void decodeAudio(const AVPacket* packet);
    void endSound();  // the clip's sound has all been decoded
    bool idleLocked() const;
    bool roomLocked() const;
    bool soundShortLocked() const;
    bool soundUrgentLocked() const;
    // Drops frames the display would drop (see setPresentationClock());
    // returns the seconds until the next one may be, or -1 for none.
    double dropOverdueLocked();

    std::unique_ptr<MediaSource> m_source;
    std::unique_ptr<AudioPipeline> m_audio;
    // Guards m_pcm against redirectPcm(); the first lock of the order above
    // (before the SoundQueue's callback lock, m_mutex and the SoundQueue's lock).
    std::mutex m_pcmMutex;
    SoundQueue* m_pcm;
    // Decoder thread only: where the sound decoded since the last seek is.
    double m_soundClip = -1;  // clip time at m_soundBytes (-1: not yet known)
    qint64 m_soundBytes = 0;  // bytes of PCM put out since then
    double m_soundTempo = 1.0;  // the tempo they were made at
    std::function<void()> m_notify;
    FrameConverter m_converter;  // decoder thread only

    // The queue, the commands and m_pcm's replacement: third in the order
    // above (taken inside m_pcmMutex and the SoundQueue's callback lock; the
    // SoundQueue's lock may be taken inside it).
    std::mutex m_mutex;
    std::condition_variable m_wake;  // decoder thread waits: commands, room in the queue
    std::condition_variable m_produced;  // GUI thread waits: new items
    std::deque<QueuedFrame> m_queue;
    quint64 m_generation = 0;  // generation of the seek taken last (or the load)
    bool m_seekPending = false;
    double m_seekSeconds = 0;
    double m_seekSoundFrom = -1;
    quint64 m_seekGeneration = 0;
    bool m_atEnd = false;
    bool m_soundAtEnd = false;  // the sound has been read to the end of the file
    bool m_aheadFull = false;  // as many pictures wait undecoded as MediaSource allows
    bool m_busy = false;  // the thread is working on something
    bool m_quit = false;
    QSize m_pictureSize;
    // setPresentationClock(); m_shownRate 0: none.
    double m_shownClip = 0;
    double m_shownAt = 0;
    double m_shownRate = 0;
    quint64 m_shownGeneration = 0;
    std::atomic<bool> m_cancelSeek{false};
    std::atomic<double> m_tempo{1.0};
    std::thread m_thread;
};

}  // namespace tolvin::engine
