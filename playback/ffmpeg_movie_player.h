#pragma once
// FfmpegMoviePlayer: the video control, decoding with FFmpeg's libraries.
//
// Design
//  Threads
//   - GUI thread: every public call, both signals, painting, the presentation
//     timer. Opening a clip (demuxer open, length, first frame) runs here,
//     bounded by a 5 s deadline; nothing else here touches the file.
//   - Decoder thread (engine::DecoderThread, one per loaded clip): reads the
//     file, decodes video (FFmpeg frame threads inside the decoder) and audio,
//     scales each frame to the picture size, queues frames and PCM. A seek's
//     frame is queued unscaled; the GUI thread scales that one when it paints.
//   - Opening thread (engine::NextClip, on a trip only): opens the clip set
//     with setNextFileName() while the loaded one plays, then starts that
//     clip's own DecoderThread, which decodes its first frames and holds its
//     sound in a PcmBuffer of its own until handed over (see Trips).
//   - engine::AudioOutput writes PCM from the PcmBuffer (unbuffered, so all
//     not yet taken can be dropped) into Qt Multimedia's sink in push mode:
//     at once when the sink starts, every 10 ms while playing, and when sound
//     comes back to a buffer that ran dry (readyRead).
//  Clocks
//   - Clip time while playing = base position + (clock - clock at base) * rate,
//     re-based on Play, on each seek result and on rate changes. Play after
//     Pause re-bases on the clip time where Pause stopped the clock (the
//     sound the device still holds goes on from there), not on the shown
//     frame's start, so pause/resume cycles add no drift.
//   - The clock is the injected one when given (tests step a ManualClock);
//     otherwise the audio device's processed time while a device plays the
//     clip's sound, else a monotonic wall clock. An audio clock that stops
//     moving for 0.3 s (device failure, sound shorter than the video) is
//     replaced by the wall clock until the next Play or seek. The engine's
//     own wall clock waits for a decoder that falls 0.25 s behind.
//  Length
//   - AVI: the index when it is whole; otherwise the complete chunks found by
//     walking the RIFF headers (engine/avi_scan.h, past damaged chunks), which
//     also become the index FFmpeg seeks with, up to the last picture that
//     decodes where pictures stand alone (engine/clip_tail.h). Frames past
//     that length are never shown.
//  Queues
//   - Video: at most DecoderThread::kCapacity frames ahead, each tagged with
//     the serial of the seek it follows; SetPosition bumps the serial, so
//     stale frames are dropped unseen, and the last of rapid seeks wins.
//   - Audio: PcmBuffer (decoded, resampled, tempo-adjusted s16: up to X2 by
//     engine::TempoStretcher, which keeps short sounds whole and in place);
//     the volume is applied as the device reads it. A seek starts the
//     demuxer half a sound block early where the sound is coded in blocks,
//     so the sound resumes at the target. Every seek (also Stop's, and the re-sync
//     after a rate change) stops the device and restarts the buffer with the
//     seek's serial; PCM is tagged with the serial it was decoded for and
//     other serials' PCM is dropped, so no sound from before a seek reaches
//     the device. The device is suspended before it stops, so the sound
//     server has stopped playing what it held when the seek returns. A load
//     restarts it at serial 0. While the buffer holds less than 250 ms the
//     decoder reads up to DecoderThread::kAudioCapacity frames ahead, so
//     fast rates never starve the device.
//  Presentation
//   - presentDueFrames() shows on the GUI thread the queued frames whose time
//     has come, one PositionChanged per frame shown, in order. A frame late by
//     a whole frame (the next one is due as well) is dropped unseen and
//     unreported, so the picture catches up with the sound; never the last
//     frame, and never below rate 0.5 (the thirty-frame capture plays at 0.3
//     and must see every frame). A single-shot timer calls it near each
//     frame's due time, and the decoder thread pokes it when it queues a seek
//     result. PlaybackEnded comes once the last frame's duration has passed,
//     or at once when a seek while playing finds no frame to show.
//   - CurrentImage()/SaveFrame() during a pending seek wait for the seek's
//     frame (at most the open deadline) and use it.
//   - Zoom (engine::ZoomControl, the widget's event filter): the wheel over
//     the picture zooms 1x..8x about the pointer, a left drag pans; a zoomed
//     picture is drawn from the frame at the clip's own size. Load, Stop and
//     FullScreen return to 1x; CurrentImage and SaveFrame give the whole frame.
//  Trips (setNextFileName; in ffmpeg_movie_player_trip.cpp)
//   - The next clip is opened ahead (NextClip) as soon as it is set, and
//     again after anything that spoils what it decoded ahead (a rate change;
//     a seek, stop or rate change after its sound was handed over).
//   - Sound: once the playing clip's decoder has read to the end (its sound
//     ends at its picture's end; sound short of it by at most 0.5 s is
//     padded with silence), the device's buffer keeps what it holds, takes
//     the next clip's serial (PcmBuffer::follow) and receives the next
//     clip's sound behind it, so the device never runs dry at the boundary.
//   - Picture: when the last frame has had its duration, the next clip's
//     decoder becomes the player's (serial 0), clip time runs on from 0
//     without a re-base, its first frame is shown at once, and ClipAdvanced
//     comes before that frame's PositionChanged; the old clip's decoder is
//     destroyed on a thread of its own meanwhile. A next clip that failed to
//     open ends playback as usual; one still opening is waited for, and a
//     late open re-bases its start (a pause, not dropped frames).
//  Ownership
//   - The player owns the DecoderThread (which owns MediaSource and the
//     AudioPipeline), the AudioOutput (device, PcmBuffer), the full-screen
//     window and the frame now shown (a reference to the decoder's AVFrame
//     plus its scaled picture), and the NextClip. Destroying the player joins
//     the threads first.
//  Memory
//   - Programs using the engine call engine::keepFreedMemoryForReuse() at
//     start-up: pictures freed by one clip's threads are reused by the next
//     clip's in one heap, instead of fresh pages faulted in for each open.

#include "movie_player.h"

#include "engine/clock.h"
#include "engine/decoder_thread.h"
#include "engine/frame_convert.h"
#include "engine/picture_zoom.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace tolvin {

namespace engine {
class AudioOutput;
class FullScreenView;
class NextClip;
class PcmBuffer;
}  // namespace engine

class FfmpegMoviePlayer : public MoviePlayer {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };

    // With no `clock`, timing follows the audio device or the wall clock
    // (see above); tests pass a ManualClock and step it.
    explicit FfmpegMoviePlayer(QWidget* parent = nullptr, std::shared_ptr<Clock> clock = {});
    ~FfmpegMoviePlayer() override;

    void setFileName(const QString& path) override;
    QString FileName() const override { return m_fileName; }
    double Duration() const override;

    void Play() override;
    void Pause() override;
    void Stop() override;

    void SetPosition(double seconds) override;
    // The time of the frame now shown; while a seek is on its way, the time
    // of the frame it will show.
    double CurrentPosition() const override;
    void StepFrames(int frames) override;

    void setNextFileName(const QString& path) override;
    QString NextFileName() const override { return m_nextFileName; }

    void setRate(double rate) override;
    double Rate() const override { return m_rate; }

    void setVolume(qint16 volume) override;
    qint16 Volume() const override { return m_volume; }

    QImage CurrentImage() const override;
    bool SaveFrame(const QString& path, qint16 flags, QString* error = nullptr) override;

    void SetDisplaySize(qint16 width, qint16 height) override;
    void FullScreen(bool on) override;

    // ---- for tests and tools (GUI thread) ----
    // Presents what is due at the clock's present reading: the result of the
    // latest load or SetPosition, then, while playing, every frame whose time
    // has come (one PositionChanged each) and the end of the clip. Waits at
    // most `timeoutMs` for the decoder thread to deliver what is due (and on
    // a trip for the next clip's open); returns false when that wait ran out.
    bool presentDueFrames(int timeoutMs = 0);
    // Waits at most `timeoutMs` until the decoder thread has finished reading
    // ahead (see DecoderThread::waitUntilIdle); true at once with no clip.
    bool waitForDecoderIdle(int timeoutMs);
    // Waits at most `timeoutMs` until the clip set with setNextFileName() has
    // been opened ahead (well or not); true at once with none.
    bool waitForNextClip(int timeoutMs);
    State state() const { return m_state; }
    // Why the last setFileName() left no clip loaded; empty after a good load.
    QString lastError() const { return m_lastError; }
    bool isFullScreenShown() const;
    QWidget* fullScreenWindow() const override;
    // Where the picture is drawn inside this widget (black bars around it).
    QRect pictureRect() const;
    // True when the clip's sound goes to an audio device.
    bool hasAudioOutput() const;
    // The PCM on its way to that device (null without one): tests watch what
    // the device reads from it.
    engine::PcmBuffer* soundBuffer() const;
    // The zoom of the picture in the window (wheel and drag over it).
    const engine::PictureZoom& zoom() const { return m_zoomControl->zoom(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeClip();
    void seekTo(double seconds, bool silent);
    void endPlayback();
    std::function<void()> newsNotifier();
    // Destroys a decoder that is done with on a thread of its own: joining
    // its thread and freeing its decoder take up to tens of ms (H.264 frame
    // threads), which would hold up the next clip's first frame. Waited for
    // before the next one and when the clip closes.
    void retire(std::unique_ptr<engine::DecoderThread> thread);
    void openNextClip();
    void dropNextClip();
    void handOverSound();
    bool advanceToNextClip();
    engine::SharedAvFrame snapshotFrame() const;
    void showFrame(const engine::QueuedFrame& item);
    void rebase(double clipTime);
    double clockSeconds() const;
    double clipNow() const;
    bool usingAudioClock() const;
    void checkAudioClock();
    void schedule();
    void onDecoderNews();
    void endFullScreen();
    void updatePictureSize();
    QSize displayArea() const;
    void paintPicture(QPainter& painter, QSize area);

    std::shared_ptr<Clock> m_injectedClock;
    WallClock m_wallClock;
    std::unique_ptr<engine::AudioOutput> m_audio;
    bool m_audioChecked = false;
    bool m_clipAudio = false;        // the clip's sound goes to m_audio
    bool m_audioHealthy = true;
    bool m_audioStale = false;       // buffered sound was stretched for another rate
    double m_audioLastSeconds = -1;  // audio clock reading at the last check
    double m_audioStallSince = -1;   // wall time since when it has not moved

    std::unique_ptr<engine::DecoderThread> m_thread;
    QString m_fileName;
    QString m_nextFileName;
    std::unique_ptr<engine::NextClip> m_next;  // m_nextFileName opened ahead while a clip is loaded
    std::future<void> m_retiring;              // the previous clip's decoder being destroyed (see retire())
    bool m_soundHandedOver = false;  // the device's buffer holds m_next's first sound behind this clip's last
    QString m_lastError;
    State m_state = State::Stopped;
    quint64 m_serial = 0;
    bool m_seekPending = false;
    bool m_silentSeek = false;       // the pending seek only re-syncs the sound: no report for the same frame
    double m_seekTarget = 0;
    engine::QueuedFrame m_shown;
    mutable QImage m_fullImage;      // m_shown at the clip's own size, made on demand
    // GUI-thread converters, one per use so each keeps its swscale context.
    engine::FrameConverter m_paintConverter;
    mutable engine::FrameConverter m_imageConverter;
    engine::FrameConverter m_bmpConverter;
    std::vector<uint8_t> m_bmpPixels;            // SaveFrame's buffer, kept for the next frame
    double m_resumeAt = -1;          // clip time where Pause stopped the clock; -1 after a seek
    double m_baseClip = 0;
    double m_baseClock = 0;
    double m_rate = 1.0;
    qint16 m_volume = 0;
    QSize m_displaySize;             // from SetDisplaySize; empty: the widget's size
    bool m_presenting = false;
    QTimer m_timer;
    std::shared_ptr<std::atomic<bool>> m_newsPosted = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<engine::FullScreenView> m_fullScreen;
    QPointer<QWidget> m_watchedWindow;
    engine::ZoomControl* m_zoomControl = nullptr;  // a child; reset on load, stop and screen switch
};

}  // namespace tolvin
