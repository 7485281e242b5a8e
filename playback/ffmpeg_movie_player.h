#pragma once
// FfmpegMoviePlayer: the video control, decoding with FFmpeg's libraries.
// This header holds the design of the whole engine.
//
// Design
//  Rooms (folders of engine/, each file one job)
//   - core/     PlayerCore: the state machine and the presentation (which
//               frame is shown when), no widget; its part on a trip
//               (player_core_trip.cpp) and in snapshots
//               (player_core_pictures.cpp); the timing limits.
//   - this widget (ffmpeg_movie_player.*): paints the frames the core shows,
//               each camera in its cell of the view (camera_view.h: the
//               views' geometry, a pure function; views/: the clicks and
//               drags on the picture-in-picture), zoom (of the large
//               camera) and full screen (picture/), and forwards the calls
//               of the MoviePlayer interface to the core.
//   - source/   MediaSource: the demuxer, the length, the walk of a damaged
//               AVI's chunks, the telemetry read while opening, the check of
//               a cut clip's last pictures after it (LastPictureCheck).
//   - decode/   DecoderThread: reading and decoding on the clip's thread; the
//               sound pipeline (AudioPipeline) and its tempo.
//   - sound/    SoundOutput (the device, on the sound thread), SoundQueue
//               (decoded sound on its way there), the volume curve.
//   - clock/    PlaybackClock (the clip time), AudioClock (what the device
//               plays, published lock-free), Clock (wall or injected).
//   - trip/     NextClip: the clip that follows, opened ahead.
//   - cameras/  CameraStream: one more camera of the clip (another video
//               stream of its file, or a file of its own), opened and decoded
//               on threads of its own, and which of its frames is due;
//               CameraSet: a clip's cameras, moved together. The core's part
//               is core/player_core_cameras.cpp.
//   - picture/  frame conversion, frame references for snapshots, zoom,
//               the full-screen window.
//   The program's other rooms (thumbnails, export and repair, the timeline)
//   use the engine through engine_public.h only.
//  Threads
//   - GUI thread: every public call, the five signals (PositionChanged,
//     PlaybackEnded, ClipAdvanced, NextClipFailed, DurationChanged),
//     painting, the core's presentation timer. It waits only here, each wait bounded:
//      - setFileName(): the first load waits up to 5 s (kOpenDeadlineMs) for
//        the sound thread to connect to the sound server (no wait where
//        there is no server); then every load opens the clip here (demuxer
//        open, length, first frame; not the check of a cut clip's last
//        pictures, see Length) within a deadline of its own, another 5 s:
//        up to 10 s for the first load. No other call waits on the sound
//        server.
//      - CurrentImage()/SaveFrame() while a seek is pending: up to 5 s for
//        the seek's frame (PlayerCore::snapshotFrame()); SaveFrame() writes
//        its BMP here too. The window uses neither (see Presentation).
//      - Ending a clip's threads joins them: a load, and the player's end,
//        join the decoder thread and wait for one being destroyed (see
//        Trips; a trip's advance waits for the one before, should that
//        still be going); dropping the clip opened ahead (setNextFileName(),
//        setRate() and a seek after its sound was handed over) joins its
//        opening and decoder threads. Each stops at its next read; an
//        H.264 decoder's frame threads take tens of ms to end. The same for
//        the extra cameras' threads (a load, the player's end, and those
//        setCameras() drops); a trip's advance closes the old clip's
//        cameras on a thread of its own.
//      - The tests' and tools' calls with a timeout (presentDueFrames(),
//        waitForDecoderIdle(), waitForNextClip()).
//     Nothing else here reads the clip.
//   - Decoder thread (engine::DecoderThread, one per loaded clip): reads the
//     file, decodes video (FFmpeg frame threads inside the decoder) and the
//     sound (engine::AudioPipeline), scales each frame to the picture size,
//     queues frames and puts the sound in the SoundQueue. It keeps a second
//     of sound decoded ahead whatever the picture queue holds, reading on for
//     the sound and leaving the pictures' packets undecoded in a queue of
//     their own. A seek's frame is queued unscaled; the GUI thread scales
//     that one when it paints.
//   - Check thread (engine::LastPictureCheck, one per cut clip whose
//     pictures stand alone, from its open until the check ends): decodes
//     the clip's last complete chunks to find its last picture that decodes
//     (see Length); its own file reads and decoder, nothing shared but the
//     clip's length, which it sets once.
//   - Camera threads (engine::CameraStream, two per extra camera): one
//     opens the camera (demuxer, length, first frame), then a DecoderThread
//     of its own reads and decodes its pictures, without sound, four ahead
//     as the main camera's does. The GUI thread never waits for them (but
//     in the tests' calls with a timeout, and when joining them).
//   - Opening thread (engine::NextClip, on a trip only): opens the clip set
//     with setNextFileName() while the loaded one plays, then starts that
//     clip's own DecoderThread, which decodes its first frames and holds its
//     sound in a SoundQueue of its own until handed over (see Trips).
//   - Sound thread (engine::SoundOutput, one per player, made at the first
//     load): owns the sound device, a PulseAudio stream driven through
//     PulseAudio's client library (Qt 6.4's sink waits on the server inside
//     its calls and can keep its lock after a failed write), open from the
//     first load to the player's end across seeks and a trip's clips. It
//     alone writes (0.2 s ahead), corks (Pause; a Play within 5 ms cancels
//     it), flushes (seeks, Stop, loads) and asks the server every 20 ms what
//     it is playing; it publishes that as the engine::AudioClock (lock-free),
//     and connects again by itself after a failure. The GUI thread only sends
//     it commands, which return at once.
//   - Locks shared by these threads, always taken in this order: a
//     decoder's PCM lock, the SoundQueue's callback lock, a decoder's queue
//     lock, the SoundQueue's lock (written where each is declared, in
//     engine/decode/decoder_thread.h and engine/sound/sound_queue.h). None
//     is held across a read, a decode or a wait for the sound server.
//  Clocks (engine::PlaybackClock)
//   - While the clip's sound plays on the device, the clip time is that of
//     the sample being heard (the AudioClock, carried on between readings):
//     the picture waits for the sound, or drops frames to catch up. A sound
//     that does not move for 0.3 s (a stalled or failed device, sound shorter
//     than the picture) hands over to the wall clock from where it stood, and
//     the clock follows the sound again as soon as it moves; a Pause taken
//     meanwhile makes the next Play start the sound afresh from the picture.
//   - Otherwise clip time = base + (clock - clock at base) * rate on a
//     monotonic wall clock, or on the injected clock when given (tests step a
//     ManualClock; the sound then never leads). Play after Pause starts from
//     the clip time where Pause stopped the clock, not from the shown frame's
//     start, so pause/resume cycles add no drift. The wall clock waits for a
//     decoder that falls 0.25 s behind.
//  Length
//   - AVI: the index when it is whole; otherwise the complete chunks found by
//     walking the RIFF headers (engine/source/avi_scan.h, past damaged chunks), which
//     also become the index FFmpeg seeks with, up to the last picture that
//     decodes where pictures stand alone (engine/source/clip_tail.h).
//   - That last check is not part of the open: the open returns with the
//     complete chunks' length and the first frame, and the check starts on
//     the check thread once that frame is decoded
//     (engine/source/last_picture_check.h). Its result lowers
//     the source's last frame index (an atomic, read by the GUI and decoder
//     threads; never raised) and pokes the GUI thread as decoder news do; the
//     core then emits durationChanged (DurationChanged) once. From then on
//     the decoder stops at the new end, the sound ends there, frames queued
//     past it are dropped unseen, seeks and steps are clamped to it. Closing
//     or replacing the clip (a load, a trip's advance, the player's end)
//     destroys its source, which stops the check at its next chunk (one
//     picture decoded) and joins it; a result that comes after that is
//     never applied, and one on its way to the GUI thread applies to
//     nothing (the news compares the loaded clip's own length). Until the
//     check ends (a few ms for one damaged chunk), a damaged last chunk can
//     still be decoded and shown.
//   - Telemetry (ClipTelemetry): the open starts a thread that reads the
//     recorder's GPS and G-sensor chunks that walk found, or those idx1 and
//     its gaps list on a whole clip (engine/source/clip_telemetry.h); the GUI
//     thread never waits for it. Nothing else in the player reads them.
//     Outside it, the export, the repair, `--telemetry` and the timeline's
//     G-force strip read a clip's with the same reader.
//  Queues
//   - Generations: one 64-bit number for each load, seek and clip of a trip,
//     counted up and never reset, tags every queued picture and block of
//     sound; items of another generation are dropped unseen and unheard, so
//     the last of rapid seeks wins.
//   - Video: at most DecoderThread::kCapacity frames ahead.
//   - Sound: SoundQueue (decoded, resampled to 48 kHz stereo, mono at full
//     level on both channels, tempo-adjusted s16: up to X2 by
//     engine::TempoStretcher, which keeps short sounds whole and in place),
//     each block with its clip time and tempo; the volume is applied as the
//     sound thread takes it. A seek starts the demuxer half a sound block
//     early where the sound is coded in blocks, so the sound resumes at the
//     target. Every seek (also Stop's) flushes the device: the queue restarts
//     with the seek's generation and the server drops what it holds, so no
//     sound from before a seek is heard. A tempo change (setRate while the
//     sound leads, or Play after a rate set while paused) does not: the device
//     keeps what it holds and the first quarter second queued, the decoder
//     goes back to the shown frame for the picture and decodes the sound at the
//     new tempo from where the kept sound ends, and the clock counts the kept
//     sound's generation as its own (PlaybackClock::carry), so it goes on
//     without a gap.
//   - The decoder reads on for the sound before decoding more pictures while
//     the SoundQueue holds less than a quarter second (after a seek), and
//     once the picture queue is full while it holds less than a second.
//  Presentation
//   - PlayerCore::presentDueFrames() shows on the GUI thread the queued
//     frames whose time has come, one PositionChanged per frame shown, in
//     order. A frame late by a whole frame is dropped unseen and unreported
//     when the next one is due as well, or when it is more than 80 ms (of
//     real time) late with none queued behind it, unless the picture shown
//     has stood for a quarter second (engine/core/frame_pick.h): the picture
//     catches up with the sound by dropping frames, never by showing the
//     frames a slow decoder hands over one by one back to back. Never the
//     last frame, and never below rate 0.5 (the thirty-frame capture plays
//     at 0.3 and must see every frame). A single-shot timer
//     calls it near each frame's due time, and the decoder thread pokes it
//     when it queues a seek's result, the end, or a frame into an empty
//     queue (NextClip's opening thread too, when its open has finished). PlaybackEnded comes once the last frame's
//     duration has passed, or at once when a seek while playing finds no
//     frame to show.
//   - The core publishes the clock it presents by to the decoder thread
//     (DecoderThread::setPresentationClock: clip time, monotonic time, rate,
//     generation; not with an injected clock, nor while paused, seeking or
//     below rate 0.5). While the GUI thread is held up and the queue is full,
//     the decoder thread drops the frames the presentation would drop (20 ms
//     past their successor's time) and decodes on, so the frame due is
//     queued when the GUI thread comes back.
//   - CurrentImage()/SaveFrame() during a pending seek wait for the seek's
//     frame (at most the open deadline) and use it; the window uses neither.
//   - Extra cameras (engine::CameraSet): the main camera's clock is theirs.
//     At each presentation (the same timer, which also wakes for their
//     frames; their decoder threads poke it too) each camera shows its
//     latest frame whose time plus its offset (CameraFeed) is not after the
//     clip time: the clock while playing, else the main camera's frame
//     (shown, or to come from a pending seek). Every seek of the main camera
//     (SetPosition, steps, Stop; not the silent re-sync of a tempo change)
//     seeks each camera to the main camera's frame less its offset; a
//     camera's seek result waits until it is due (a camera that started
//     later shows nothing before its start). A camera whose decoder falls
//     0.3 s behind the clock (nothing waits for it) seeks ahead to catch up.
//     While the main camera's decoder is late, the cameras are shown by the
//     end of its shown frame rather than the clock. Outside its recording, and when
//     it cannot be opened, a camera shows nothing; a damaged one keeps its
//     last picture until its end. Nothing of a camera holds up the main one.
//     A load plays the other video streams of the clip's file
//     (MediaSource::otherVideoStreams); setCameras() replaces them.
//   - Snapshots and capture frames (CurrentFrame(), engine/picture/frame_reference.h)
//     are references to the decoded frame, taken on the GUI thread without a
//     wait or a conversion; the window's writer thread converts and writes
//     them. One taken during a pending seek is settled with the seek's frame
//     when that is shown; the writer thread waits for it (at most the open
//     deadline), the GUI thread never.
//   - Zoom (engine::ZoomControl, the widget's event filter): the wheel over
//     the picture zooms 1x..8x about the pointer, a left drag pans; a zoomed
//     picture is drawn from the frame at the clip's own size, which the
//     decoder thread makes in place of the fitted picture while zoomed (a
//     frame decoded before the zoom is converted once, on its first paint).
//     Load, Stop and FullScreen return to 1x; CurrentImage and SaveFrame give
//     the whole frame. With several cameras in view the zoom is the large
//     (first) one's, and another view or large camera returns to 1x.
//   - Views (CameraView): each camera's decoder makes its pictures at the
//     size of its cell (a camera out of view at a small size); a frame that
//     came at another size (a seek's, a view just changed) is converted once
//     on the GUI thread for the area shown.
//  Trips (setNextFileName; in core/player_core_trip.cpp)
//   - The next clip's cameras (setNextCameras(), or its file's other video
//     streams) are opened ahead once the next clip has opened, and take over
//     with it.
//   - The next clip is opened ahead (NextClip) as soon as it is set, and
//     again after anything that spoils what it decoded ahead (a rate change;
//     a seek, stop or rate change after its sound was handed over).
//   - Sound: once the playing clip's decoder has read to the end (its sound
//     ends at its picture's end; sound short of it by at most 0.5 s is
//     padded with silence), the device's buffer keeps what it holds, takes
//     the next clip's generation (SoundQueue::follow) and receives the next
//     clip's sound behind it, so the device never runs dry at the boundary.
//   - Picture: when the last frame has had its duration, the next clip's
//     decoder becomes the player's (its generation), clip time runs on from 0
//     without a re-base, its first frame is shown at once, and ClipAdvanced
//     comes before that frame's PositionChanged; the old clip's decoder is
//     destroyed on a thread of its own meanwhile. A next clip that failed to
//     open is dropped and told (NextClipFailed) as soon as the presentation
//     sees it, while the loaded clip plays; a clip set in its place is opened
//     ahead as usual, and without one the end ends playback. One still
//     opening is waited for (the presentation looks again at its next turn;
//     the GUI thread does not block on it), and a late open re-bases its
//     start (a pause, not dropped frames).
//  Background work
//   - The program's background threads (thumbnails and strips, the listed
//     clips' lengths, telemetry reads, export digests) step back while a
//     player is behind: the core reports it (app/player_behind.h) from the
//     signs the presentation sees: frames dropped or shown late, the sound
//     queue about to run dry; it stays behind for a second after the last
//     sign (engine/core/behind_rule.h), and never while not playing. Those
//     threads also run at a low priority (nice 19) where they can
//     (app/background_priority.h). The engine's own threads keep normal
//     priority. The report is one atomic word; its signs cost the GUI thread
//     one look at the SoundQueue (its lock, which the sound and decoder
//     threads hold only for copies), never a lock a background thread takes.
//  Ownership
//   - The widget owns the PlayerCore, the full-screen window and what it
//     converted for painting. The core owns the DecoderThread (which owns
//     MediaSource, with its LastPictureCheck, and the AudioPipeline), the SoundOutput (device,
//     SoundQueue), the frame now shown (a reference to the decoder's AVFrame
//     plus its scaled picture), the NextClip and the CameraSets (the loaded
//     clip's, the next clip's). Destroying the core joins the threads first.
//  Memory
//   - Programs using the engine call engine::keepFreedMemoryForReuse() at
//     start-up: pictures freed by one clip's threads are reused by the next
//     clip's in one heap, instead of fresh pages faulted in for each open.

#include "camera_view.h"
#include "movie_player.h"

#include "engine/clock/clock.h"
#include "engine/core/player_core.h"
#include "engine/picture/frame_convert.h"
#include "engine/picture/picture_zoom.h"

#include <QPointer>

#include <memory>

namespace tolvin {

namespace engine {
class CameraSet;
class FullScreenView;
class ViewControl;
class SoundOutput;
class SoundQueue;
}  // namespace engine

class FfmpegMoviePlayer : public MoviePlayer {
    Q_OBJECT
public:
    using State = engine::PlayerCore::State;

    // With no `clock`, timing follows the audio device or the wall clock
    // (see above); tests pass a ManualClock and step it.
    explicit FfmpegMoviePlayer(QWidget* parent = nullptr, std::shared_ptr<Clock> clock = {});
    ~FfmpegMoviePlayer() override;

    void setFileName(const QString& path) override;
    QString FileName() const override { return m_core.fileName(); }
    std::shared_ptr<const telemetry::Telemetry> ClipTelemetry() const override { return m_core.telemetry(); }
    double Duration() const override { return m_core.duration(); }

    void Play() override { m_core.play(); }
    void Pause() override { m_core.pause(); }
    void Stop() override;

    void SetPosition(double seconds) override { m_core.seek(seconds); }
    // The time of the frame now shown; while a seek is on its way, the time
    // of the frame it will show.
    double CurrentPosition() const override { return m_core.currentPosition(); }
    void StepFrames(int frames) override { m_core.stepFrames(frames); }

    void setNextFileName(const QString& path) override { m_core.setNextFileName(path); }
    QString NextFileName() const override { return m_core.nextFileName(); }

    void setRate(double rate) override { m_core.setRate(rate); }
    double Rate() const override { return m_core.rate(); }

    void setVolume(qint16 volume) override { m_core.setVolume(volume); }
    qint16 Volume() const override { return m_core.volume(); }

    QImage CurrentImage() const override;
    bool SaveFrame(const QString& path, qint16 flags, QString* error = nullptr) override;
    std::shared_ptr<const FrameReference> CurrentFrame() const override { return m_core.currentFrame(); }

    void setCameras(const CameraFeeds& cameras) override { m_core.setCameras(cameras); }
    CameraFeeds Cameras() const override;
    void setNextCameras(const CameraFeeds& cameras) override { m_core.setNextCameras(cameras); }
    int CameraCount() const override;
    void setCameraView(const CameraView& view) override;
    CameraView cameraView() const override { return m_view; }

    void SetDisplaySize(qint16 width, qint16 height) override;
    void FullScreen(bool on) override;

    // ---- for tests and tools (GUI thread) ----
    // Presents what is due at the clock's present reading: the result of the
    // latest load or SetPosition, then, while playing, every frame whose time
    // has come (one PositionChanged each) and the end of the clip. Waits at
    // most `timeoutMs` for the decoder thread to deliver what is due (and on
    // a trip for the next clip's open); returns false when that wait ran out.
    bool presentDueFrames(int timeoutMs = 0) { return m_core.presentDueFrames(timeoutMs); }
    // Waits at most `timeoutMs` until the decoder thread has finished reading
    // ahead (see DecoderThread::waitUntilIdle); true at once with no clip.
    bool waitForDecoderIdle(int timeoutMs) { return m_core.waitForDecoderIdle(timeoutMs); }
    // Waits at most `timeoutMs` until the clip set with setNextFileName() has
    // been opened ahead (well or not); true at once with none.
    bool waitForNextClip(int timeoutMs) { return m_core.waitForNextClip(timeoutMs); }
    State state() const { return m_core.state(); }
    // Why the last setFileName() left no clip loaded; empty after a good load.
    QString lastError() const { return m_core.lastError(); }
    bool isFullScreenShown() const;
    QWidget* fullScreenWindow() const override;
    ShownPicture shownPicture() const override;
    // Where the picture is drawn inside this widget (black bars around it);
    // with several cameras in view, the large (first) one's.
    QRect pictureRect() const;
    // Where each camera is drawn inside this widget, in drawing order.
    std::vector<CameraPlacement> cameraPlacements() const { return placementsIn(displayArea()); }
    // True when the clip's sound goes to an audio device.
    bool hasAudioOutput() const { return m_core.hasAudioOutput(); }
    // The sound on its way to that device (null without one): tests watch
    // what the sound thread takes from it.
    engine::SoundQueue* soundBuffer() const { return m_core.soundBuffer(); }
    // The sound device (null without one).
    engine::SoundOutput* soundOutput() const { return m_core.soundOutput(); }
    // True while the clock follows the sound being heard.
    bool clockFollowsSound() const { return m_core.clockFollowsSound(); }
    // True while the device holds the next clip's first sound behind this clip's.
    bool nextSoundQueued() const { return m_core.nextSoundQueued(); }
    // The picture extra camera `index` (0: the first after the main one)
    // shows, at its own size; null when it shows none.
    QImage cameraImage(int index) const;
    // The other cameras (null without a clip).
    const engine::CameraSet* cameraSet() const { return m_core.cameras(); }
    // The zoom of the picture in the window (wheel and drag over it).
    const engine::PictureZoom& zoom() const { return m_zoomControl->zoom(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFrameShown();
    void endFullScreen();
    // Back to the whole frame (load, stop, screen switch, a trip's next clip).
    void resetZoom();
    // Tells the core where pictures are shown: at the clip's own size while
    // zoomed in the window, else fitted to the area shown.
    void updatePictureArea();
    QSize displayedArea() const;  // the full screen's, or the window's display area
    bool zoomedInWindow() const;
    QSize frameSize() const;  // the shown frame's own size; empty without one
    QSize displayArea() const;
    // The shown frame at the clip's own size, converted once per frame.
    const QImage& fullImage() const;
    void paintPicture(QPainter& painter, QSize area);
    // Camera `place.camera` in `place.rect`: `displayed` when `area` is the
    // one shown (the window's or the full screen's), `zoomed` when it is
    // the zoomed one.
    void paintCamera(QPainter& painter, const CameraPlacement& place, bool displayed, bool zoomed);
    void paintMainCamera(QPainter& painter, const QRect& target, bool displayed, bool zoomed);
    void paintOtherCamera(QPainter& painter, int camera, const QRect& target, bool displayed, bool zoomed);
    // The display sizes of the cameras (0 the main one; empty: not known yet).
    std::vector<QSize> cameraSizes() const;
    std::vector<CameraPlacement> placementsIn(QSize area) const;
    void onCamerasShown();
    void drawZoomed(QPainter& painter, const QRect& target, const QImage& full) const;
    static void drawFitted(QPainter& painter, const QRect& target, const QImage& image);

    engine::PlayerCore m_core;
    // Conversions of the shown frame made here (a seek's frame comes
    // unscaled; a resize or zoom outruns the decoder): kept until another
    // frame is shown.
    mutable QImage m_fullImage;  // at the clip's own size
    QImage m_fitted;  // fitted to the display area
    // GUI-thread converters, one per use so each keeps its swscale context.
    engine::FrameConverter m_paintConverter;
    mutable engine::FrameConverter m_imageConverter;
    engine::FrameConverter m_bmpConverter;
    std::vector<uint8_t> m_bmpPixels;  // SaveFrame's buffer, kept for the next frame
    QSize m_displaySize;  // from SetDisplaySize; empty: the widget's size
    std::unique_ptr<engine::FullScreenView> m_fullScreen;
    QPointer<QWidget> m_watchedWindow;
    engine::ZoomControl* m_zoomControl = nullptr;  // a child
    engine::ViewControl* m_viewControl = nullptr;  // a child
    CameraView m_view;
    // The other cameras' frames converted here (a seek's comes unscaled, a
    // zoomed one at its own size), per camera, kept until another is shown.
    struct Converted {
        engine::SharedAvFrame frame;
        QImage image;
    };
    std::vector<Converted> m_otherImages;
    std::vector<QSize> m_cameraSizes;  // cameraSizes() when the view's cells were last set
    engine::FrameConverter m_otherConverter;
};

}  // namespace tolvin
