#pragma once
// CameraStream: one more camera of the loaded clip, played in step with the
// main camera, whose sound drives the one clock they are all shown by.
//
// Its open (demuxer, length, first frame) runs on a thread of its own, then a
// DecoderThread of its own reads and decodes its pictures (no sound) ahead,
// as the main camera's does. The main camera's time line is the reference:
// the camera's frame at its own time t shows the moment the main camera shows
// at t + offset (CameraFeed::offsetSeconds). At each presentation the camera
// shows its latest frame whose time plus offset is not after the main
// camera's clock; before its recording starts and after it ends it shows
// nothing. A camera that fails to open, or whose file is cut short or
// damaged, only stops showing pictures: nothing here holds up the main camera.
// One whose decoder falls behind the clock (a busy machine) seeks ahead to
// catch up rather than showing its pictures ever later.
//
// Generations: the camera counts its own (1 for the open, one more per seek);
// they tag its queued frames as the main camera's tag the main ones.
//
// Threads: every public function on the GUI thread; `notify` is called on the
// opening thread when the open has finished, then on the decoder thread as
// DecoderThread calls it.

#include "camera_feed.h"
#include "engine/decode/decoder_thread.h"

#include <QDeadlineTimer>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvin::engine {

class CameraStream {
public:
    // Starts opening `feed`; the frame wanted first is the one shown at the
    // main camera's time `mainTime`, fitted into `area` (empty: unscaled).
    CameraStream(CameraFeed feed, double mainTime, QSize area, std::function<void()> notify);
    ~CameraStream();  // cancels the open, stops the decoder and joins both
    CameraStream(const CameraStream&) = delete;
    CameraStream& operator=(const CameraStream&) = delete;

    const CameraFeed& feed() const { return m_feed; }
    // The letter changes, nothing else (a listing that named a camera found by itself).
    void setLetter(QChar letter) { m_feed.letter = letter; }
    // Moves the camera on the main time line; it seeks to the frame shown
    // at the main camera's time `mainTime`.
    void setOffset(double offsetSeconds, double mainTime);

    // True once the open has finished and the camera plays.
    bool opened() const { return m_thread != nullptr; }
    // True once the open has finished and nothing there can be played.
    bool failed() const { return m_failed; }
    // Why the open failed (Traditional Chinese); empty otherwise.
    QString error() const { return m_error; }
    // The camera's own length in seconds (0 until opened).
    double duration() const { return m_duration; }
    // The size its frames are shown at (aspect applied); empty until opened.
    QSize displaySize() const;

    // The main camera seeks (or steps, or stops): the next frame shown is
    // the one for the main camera's time `mainTime`.
    void seek(double mainTime);
    // Shows what is due at the main camera's time `mainTime`: a seek's frame
    // once due, and while `playing` each queued frame whose time plus offset
    // is not after it (the latest of them; those passed over are dropped
    // unseen). Outside the camera's recording nothing is shown. Never waits
    // when `timeoutMs` is 0; else waits at most that long for the open and
    // for the decoder to deliver what is due. Sets `*changed` when the frame
    // shown changed; returns false when a wait ran out.
    bool present(double mainTime, bool playing, int timeoutMs, bool* changed);
    // The frame shown (null frame: none).
    const QueuedFrame& shown() const { return m_shown; }
    // Frames passed over unseen while playing (late), since the open.
    int droppedFrames() const { return m_dropped; }
    // The main camera's time at which the next queued frame is due; -1 when
    // none is queued.
    double nextDue();

    // Frames are fitted into `area`, or made at the camera's own size when
    // `clipSize` (a zoomed picture).
    void setPictureArea(QSize area, bool clipSize);
    // The clock frames are presented by (see DecoderThread::setPresentationClock),
    // in the main camera's time; `rate` 0: none.
    void setPresentationClock(double mainTime, double at, double rate);
    // Waits at most `timeoutMs` until the open has finished and the decoder
    // has read ahead; true when it has.
    bool waitUntilIdle(int timeoutMs);

private:
    void open();
    // Takes the decoder over once the open has finished (waiting until
    // `deadline` when `wait`); true when the camera plays.
    bool adopt(bool wait, const QDeadlineTimer& deadline);
    bool waitOpened(int timeoutMs);
    void clearShown(bool* changed);
    void updatePictureSize();

    CameraFeed m_feed;
    std::function<void()> m_notify;
    QSize m_area;  // from setPictureArea
    bool m_atClipSize = false;
    std::unique_ptr<DecoderThread> m_thread;  // GUI thread's, once adopted
    QString m_error;
    bool m_failed = false;
    double m_duration = 0;
    quint64 m_generation = 1;
    bool m_seekPending = true;  // the open's first frame (or a seek's) is still to come
    double m_target = 0;  // the camera's time the pending seek shows
    bool m_seekWanted = false;  // a seek asked before the open finished
    QueuedFrame m_shown;
    double m_shownEnd = 0;  // camera time at which the last frame taken ends
    int m_dropped = 0;
    bool m_catchingUp = false;
    bool m_ended =
        false;  // its decoder has nothing after the frames queued (since the last seek)  // sought ahead after falling behind; until a frame is taken

    // The opening thread's results, handed over under m_openMutex.
    std::unique_ptr<DecoderThread> m_opened;
    QString m_openError;
    std::atomic<bool> m_ready{false};
    std::mutex m_openMutex;
    std::condition_variable m_openDone;
    std::atomic<bool> m_cancel{false};
    std::thread m_opener;
};

}  // namespace tolvin::engine
