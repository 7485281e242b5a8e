#pragma once
// PlayerCore: the player's state machine and presentation, without a widget.
// It loads a clip, owns the threads that read, decode and sound it, keeps the
// clip clock, and decides which decoded frame is shown when; the video widget
// (FfmpegMoviePlayer) paints what it shows and forwards the user's calls.
// The threads and clocks it runs are told in ffmpeg_movie_player.h.
//
// Threads: every public call and every signal on the GUI thread; the timer
// that presents frames near their time is the core's own.

#include "camera_feed.h"
#include "engine/clock/clock.h"
#include "engine/core/behind_rule.h"
#include "engine/clock/playback_clock.h"
#include "engine/decode/decoder_thread.h"
#include "player_behind.h"
#include "telemetry.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tolvin {
class FrameReference;
}

namespace tolvin::engine {

class CameraSet;
class NextClip;
class PendingFrame;
class SoundOutput;
class SoundQueue;

class PlayerCore : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };

    // With no `clock`, timing follows the sound device or the wall clock;
    // tests pass a ManualClock and step it.
    explicit PlayerCore(std::shared_ptr<Clock> clock = {}, QObject* parent = nullptr);
    ~PlayerCore() override;  // joins every thread of the player

    // ---- the clip ----
    // Loads `path` and shows its first frame (frameShown); empty or unreadable
    // leaves no clip loaded and says why in lastError().
    void load(const QString& path);
    bool isLoaded() const { return m_thread != nullptr; }
    QString fileName() const { return m_fileName; }
    QString lastError() const { return m_lastError; }
    // The loaded clip's length; a cut clip's may shorten once after load()
    // (durationChanged).
    double duration() const;
    // Null without a clip, and while the clip's telemetry is being read (on
    // a thread of its own: a few milliseconds after load()).
    std::shared_ptr<const telemetry::Telemetry> telemetry() const;
    // The clip's display size (aspect applied); empty without a clip.
    QSize displaySize() const;
    // Seconds per frame index (time = index * this); 0 without a clip.
    double secondsPerIndex() const;

    // ---- transport (see MoviePlayer for each call's contract) ----
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    void stepFrames(int frames);
    double currentPosition() const;
    void setRate(double rate);  // clamped to 0.25 .. 4; not finite: ignored
    double rate() const { return m_rate; }
    void setVolume(qint16 volume);
    qint16 volume() const { return m_volume; }
    State state() const { return m_state; }

    // ---- trips (player_core_trip.cpp) ----
    void setNextFileName(const QString& path);
    QString nextFileName() const { return m_nextFileName; }
    bool waitForNextClip(int timeoutMs);

    // ---- more cameras (player_core_cameras.cpp) ----
    // The loaded clip's extra cameras, in place of those load() found (the
    // file's other video streams); cleared by the next load.
    void setCameras(const CameraFeeds& feeds);
    // The extra cameras of the clip set with setNextFileName(), which clears
    // them (then that file's other video streams are played).
    void setNextCameras(const CameraFeeds& feeds);
    // The loaded clip's extra cameras; null without a clip.
    const CameraSet* cameras() const { return m_cameras.get(); }
    // Where extra camera `index`'s pictures are shown (see setPictureArea).
    void setCameraPictureArea(int index, QSize area, bool clipSize);

    // ---- the picture (player_core_pictures.cpp) ----
    // The frame now shown (null frame: none).
    const QueuedFrame& shown() const { return m_shown; }
    // Where pictures are shown: the decoder fits its frames into `area`, or
    // makes them at the clip's own size when `clipSize` (a zoomed picture).
    // Kept for the clips that follow.
    void setPictureArea(QSize area, bool clipSize);
    // The frame a snapshot names: the shown one, or during a pending seek the
    // seek's (waited for, at most the open deadline).
    SharedAvFrame snapshotFrame() const;
    // The same by reference, without a wait (settled when the seek's frame comes).
    std::shared_ptr<const FrameReference> currentFrame() const;

    // ---- for the widget's tests and tools ----
    bool presentDueFrames(int timeoutMs = 0);
    bool waitForDecoderIdle(int timeoutMs);
    bool hasAudioOutput() const { return m_clipAudio; }
    SoundQueue* soundBuffer() const;
    SoundOutput* soundOutput() const { return m_audio.get(); }
    bool clockFollowsSound() const { return m_clock.followsSound(); }
    bool nextSoundQueued() const { return m_soundHandedOver; }

signals:
    // Another frame is shown (or none, after a failed load): paint it.
    void frameShown();
    // A frame shown while playing (or a seek's while playing), with its time.
    void positionChanged(double position);
    void playbackEnded();
    void clipAdvanced(const QString& path);
    void nextClipFailed(const QString& path);
    // The loaded clip turned out shorter than load() or a trip's advance
    // found: the check of a cut clip's last pictures ended.
    void durationChanged(double seconds);
    // Another frame of an extra camera is shown (or none): paint it. Also
    // when the cameras changed (a load, setCameras, a trip's next clip).
    void camerasShown();

private:
    void closeClip();
    // `keepHeard`: the device keeps the sound it was given and the new
    // position's sound follows it (a tempo change), instead of a flush.
    // Returns true when the device kept its sound.
    bool seekTo(double seconds, bool silent, bool keepHeard = false);
    void endPlayback();
    std::function<void()> newsNotifier();
    // Destroys a decoder that is done with on a thread of its own: joining
    // its thread and freeing its decoder take up to tens of ms (H.264 frame
    // threads), which would hold up the next clip's first frame. Waited for
    // before the next one and when the clip closes.
    void retire(std::unique_ptr<DecoderThread> thread);
    void openNextClip();
    void dropNextClip();
    // Drops the clip opened ahead when it failed to open and emits
    // nextClipFailed (its handler may set another); true when it did.
    bool dropFailedNextClip();
    void handOverSound();
    // Makes the clip opened ahead (ready, playable) the loaded one.
    void advanceToNextClip();
    // The frame a pending seek shows comes: references taken meanwhile get
    // it (null: none will come).
    void settlePendingFrame(const SharedAvFrame& frame);
    void showFrame(const QueuedFrame& item);
    void reportPosition(double time) { emit positionChanged(time); }
    double clipNow() { return m_clock.now(); }
    void startClock(double clipTime);
    quint64 newGeneration() { return ++m_lastGeneration; }
    void schedule();
    // Tells the decoder thread the clock frames are shown by (see
    // DecoderThread::setPresentationClock()).
    void publishClock();
    // Tells background work whether this player is behind (behind_rule.h),
    // from the signs the presentation has seen since the last look.
    void reportBehind();
    void onDecoderNews();
    void updatePictureSize();
    // The cameras' part in the calls above (player_core_cameras.cpp).
    void openCameras(const CameraFeeds& feeds);
    void openNextCameras();
    void seekCameras(double seconds);
    bool presentCameras(int timeoutMs);
    int cameraWaitMs(int ms);
    void publishCameraClock(double rate);
    void retireCameras(std::unique_ptr<CameraSet> set);

    PlaybackClock m_clock;
    std::unique_ptr<SoundOutput> m_audio;
    bool m_audioChecked = false;
    bool m_clipAudio = false;  // the clip's sound goes to m_audio
    bool m_audioStale = false;  // buffered sound was stretched for another rate

    std::unique_ptr<DecoderThread> m_thread;
    QString m_fileName;
    QString m_nextFileName;
    std::unique_ptr<NextClip> m_next;  // m_nextFileName opened ahead while a clip is loaded
    std::future<void> m_retiring;  // the previous clip's decoder being destroyed (see retire())
    bool m_soundHandedOver = false;  // the device's buffer holds m_next's first sound behind this clip's last
    QString m_lastError;
    double m_reportedDuration = 0;  // the length load(), an advance or durationChanged last told
    State m_state = State::Stopped;
    // Generations tag every queued picture and block of sound: one for each
    // load, seek and clip of a trip, counted up and never reset.
    quint64 m_lastGeneration = 0;  // the last one given out
    quint64 m_generation = 0;  // the loaded clip's present one
    quint64 m_nextGeneration = 0;  // the clip opened ahead (m_next)
    bool m_seekPending = false;
    bool m_silentSeek = false;  // the pending seek only re-syncs the sound: no report for the same frame
    double m_seekTarget = 0;
    QueuedFrame m_shown;
    double m_shownSince = 0;  // PlaybackClock::clockSeconds() when m_shown was shown
    // What currentFrame() gave out during the pending seek: settled when its frame is shown.
    mutable std::shared_ptr<PendingFrame> m_pendingFrame;
    double m_resumeAt = -1;  // clip time where Pause stopped the clock; -1 after a seek
    double m_rate = 1.0;
    qint16 m_volume = 0;
    std::unique_ptr<CameraSet> m_cameras;  // the loaded clip's extra cameras
    std::unique_ptr<CameraSet> m_nextCameras;  // m_next's, opened once m_next has opened
    std::optional<CameraFeeds> m_nextCameraFeeds;  // from setNextCameras; none: the next file's own streams
    std::future<void> m_camerasRetiring;  // the previous clip's cameras being closed (see retireCameras())
    QSize m_pictureArea;  // from setPictureArea
    bool m_pictureAtClipSize = false;
    bool m_presenting = false;
    QTimer m_timer;
    BehindSigns m_behindSigns;  // seen since the last reportBehind()
    double m_lastBehindSign = -1;  // monotonic seconds
    PlayerBehind::Report m_behind;
    std::shared_ptr<std::atomic<bool>> m_newsPosted = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tolvin::engine
