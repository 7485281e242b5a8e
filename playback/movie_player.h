#pragma once
// The video control: the one widget that decodes and shows a clip. The main
// window hosts it as MoviePlayer1 and drives it only through this interface;
// no window touches a decoder. Operation names are the control's own.
//
// Contract for every implementation:
//  - All calls and the five signals (PositionChanged, PlaybackEnded,
//    ClipAdvanced, NextClipFailed, DurationChanged) are on the GUI thread.
//  - Times are seconds (double). Duration() is 0 while no clip is loaded or
//    nothing in the file decodes.
//  - No call throws. These may wait, each for a bounded time: setFileName()
//    for the open of the clip, and CurrentImage() and SaveFrame() while a
//    seek is on its way, for the frame it will show (SaveFrame() also writes
//    its file on the calling thread). CurrentFrame() is the snapshot call
//    that never waits; the window uses it. An implementation says what else
//    it waits for and how long (FfmpegMoviePlayer: its design block).

#include "camera_feed.h"
#include "camera_view.h"
#include "telemetry.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

namespace tolvin {

// A frame the control decoded, held by reference: taking one copies and
// converts nothing. Its image or BMP is made by whichever thread asks (a
// writer thread), any number of times; it stays valid after the control
// moves on or loads another clip.
class FrameReference {
public:
    virtual ~FrameReference() = default;
    // The frame at the clip's own resolution (RGB32); null when it cannot be
    // converted or never came.
    virtual QImage image() const = 0;
    // Writes the frame as a 24-bit BMP at `path`, as SaveFrame() does.
    virtual bool writeBmp(const QString& path, QString* error) const = 0;
};

// The picture shown now, for what the window lays over it.
struct ShownPicture {
    // The frame's index as the engine numbers frames (frame numbers in AVI
    // clips); -1: no frame shown.
    int64_t index = -1;
    double time = 0;  // the frame's time, seconds
    double secondsPerIndex = 0;  // time = index * secondsPerIndex
    QSize frameSize;  // the frame in the clip's own pixels
    // Where the picture is drawn in the widget showing it (the control, or
    // its full-screen window while that is shown), and which part of the
    // frame is drawn there (frame fractions: all of it unless zoomed).
    QRect target;
    QRectF part{0, 0, 1, 1};
};

class MoviePlayer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~MoviePlayer() override = default;

    // Writing loads the clip at `path`, finds its length and shows its first
    // frame; an empty or unreadable path leaves no clip loaded.
    virtual void setFileName(const QString& path) = 0;
    virtual QString FileName() const = 0;
    virtual double Duration() const = 0;

    virtual void Play() = 0;  // play from the shown frame
    virtual void Pause() = 0;  // halt on the shown frame
    virtual void Stop() = 0;  // halt, rewind to 0 and show the first frame

    // Shows the last frame whose time is not after `seconds` (clamped to the
    // clip), whether playing, paused or stopped. Rapid calls coalesce.
    virtual void SetPosition(double seconds) = 0;
    virtual double CurrentPosition() const = 0;  // time of the frame now shown
    // Shows the frame `frames` frames after (negative: before) the one now
    // shown (or on its way after a seek), clamped to the clip; a seek like
    // SetPosition, exact to the frame.
    virtual void StepFrames(int frames) = 0;

    virtual void setRate(double rate) = 0;  // speed factor, 0.25 .. 4
    virtual double Rate() const = 0;

    // Hundredths of a decibel: -10000 is silence, 0 full loudness.
    virtual void setVolume(qint16 volume) = 0;
    virtual qint16 Volume() const = 0;

    // The frame now shown, at the clip's own resolution; null without one.
    virtual QImage CurrentImage() const = 0;
    // Writes the frame now shown as a 24-bit BMP. `flags` is always 0.
    // Returns false and fills `error` (when given) when nothing was written.
    virtual bool SaveFrame(const QString& path, qint16 flags, QString* error = nullptr) = 0;
    // The frame CurrentImage() gives, by reference, for a writer thread: the
    // call never waits (during a seek the reference waits, where it is
    // converted, for the frame the seek shows). Null without a frame.
    virtual std::shared_ptr<const FrameReference> CurrentFrame() const { return {}; }

    // The display area in pixels; the picture is fitted into it, aspect kept.
    virtual void SetDisplaySize(qint16 width, qint16 height) = 0;
    // true: the video fills the screen until Esc, a double-click or the main
    // window being restored.
    virtual void FullScreen(bool on) = 0;
    // The window the video fills the screen in (hidden outside full screen);
    // null when there is none.
    virtual QWidget* fullScreenWindow() const { return nullptr; }
    // The picture shown now (see ShownPicture); never waits.
    virtual ShownPicture shownPicture() const { return {}; }

    // The clip that follows the loaded one on a trip: while one is set, the
    // end of the loaded clip while playing moves on to it without a gap
    // (ClipAdvanced, then its frames) instead of PlaybackEnded. Empty: none,
    // the end is as usual. A load (setFileName) and the advance clear it; a
    // clip that cannot be opened is told by NextClipFailed and cleared, and
    // the end is as usual unless another clip is set meanwhile.
    virtual void setNextFileName(const QString& path) { Q_UNUSED(path); }
    virtual QString NextFileName() const { return {}; }

    // The loaded clip's other cameras, played in step with it (the main
    // camera's sound drives the clock; see CameraFeed for their offsets). A
    // load finds the other video streams of the clip's own file; this call
    // replaces those (call it after setFileName(); a camera already playing
    // for the same file and stream goes on, moved to a new offset). A camera
    // that cannot be played shows nothing; the others play on.
    virtual void setCameras(const CameraFeeds& cameras) { Q_UNUSED(cameras); }
    virtual CameraFeeds Cameras() const { return {}; }
    // The cameras of the clip set with setNextFileName() (call it after
    // that, which forgets them: without this call that file's other video
    // streams are played). They follow ClipAdvanced as Cameras().
    virtual void setNextCameras(const CameraFeeds& cameras) { Q_UNUSED(cameras); }
    // 1 + the number of other cameras with a clip loaded, 0 without one.
    virtual int CameraCount() const { return FileName().isEmpty() ? 0 : 1; }
    // How the cameras share the picture (a view that needs more cameras than
    // the clip has shows the main one alone); kept across loads.
    virtual void setCameraView(const CameraView& view) { Q_UNUSED(view); }
    virtual CameraView cameraView() const { return {}; }

    // What the loaded clip's recorder wrote beside its pictures (GPS fixes,
    // G-sensor readings on the clip's time line), read on a thread of its own
    // once the clip is loaded; null while no clip is loaded and while the
    // read runs. Follows ClipAdvanced on a trip.
    virtual std::shared_ptr<const telemetry::Telemetry> ClipTelemetry() const { return {}; }

signals:
    // Once for every new frame shown while playing, with that frame's time.
    void PositionChanged(double position, const QString& text);
    // Once when the last frame has been shown; the control then rests there, stopped.
    void PlaybackEnded();
    // Once when playing moved on to the clip set with setNextFileName(): it
    // is now the loaded clip (FileName(), Duration()), still playing at the
    // same rate; its first frame's PositionChanged follows.
    void ClipAdvanced(const QString& path);
    // Once when the clip set with setNextFileName() turned out not to open
    // (empty, damaged, gone): it no longer follows (NextFileName() is empty).
    // A handler may set another clip to follow; the loaded clip plays on.
    void NextClipFailed(const QString& path);
    // The loaded clip turned out shorter than Duration() said at its load or
    // at ClipAdvanced (a recording cut short, whose last pictures are checked
    // after it is shown): Duration() now gives `seconds`. At most once a clip.
    void DurationChanged(double seconds);
    // The user changed the view on the picture itself (a click on the small
    // picture, a drag of it to another corner): cameraView() has the new one.
    void CameraViewChanged();
};

}  // namespace tolvin
