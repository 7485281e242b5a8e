#include "engine/core/player_core.h"

#include "engine/core/frame_pick.h"
#include "engine/cameras/camera_set.h"
#include "engine/clock/audio_clock.h"
#include "engine/core/player_timing.h"
#include "engine/decode/audio_pipeline.h"
#include "engine/source/media_source.h"
#include "engine/sound/sound_output.h"
#include "engine/sound/volume_curve.h"
#include "engine/trip/next_clip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tolvin::engine {

namespace {

constexpr double kDueSlack = 1e-6;  // frame times and clock readings are sums of rounded steps

// RAII flag against re-entry (signal handlers may pump events).
class Guard {
public:
    explicit Guard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Guard() { m_flag = false; }

private:
    bool& m_flag;
};

}  // namespace

PlayerCore::PlayerCore(std::shared_ptr<Clock> clock, QObject* parent) : QObject(parent), m_clock(std::move(clock))
{
    installFfmpegLogRouting();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        presentDueFrames(0);
        schedule();
    });
}

PlayerCore::~PlayerCore()
{
    closeClip();
    m_audio.reset();  // joins the sound thread
    QCoreApplication::removePostedEvents(this);
}

// ---- loading --------------------------------------------------------------

void PlayerCore::closeClip()
{
    m_timer.stop();
    if (m_retiring.valid()) m_retiring.wait();
    dropNextClip();
    if (m_camerasRetiring.valid()) m_camerasRetiring.wait();
    m_cameras.reset();  // joins the cameras' threads
    m_thread.reset();  // joins the decoder thread
    m_generation = newGeneration();
    if (m_audio) {
        m_audio->pause();
        m_audio->flush(m_generation);  // nothing of this clip's sound plays on
    }
    settlePendingFrame(nullptr);
    m_shown = {};
    m_state = State::Stopped;
    reportBehind();
    m_seekPending = false;
    m_silentSeek = false;
    m_clipAudio = false;
    m_audioStale = false;
    m_resumeAt = -1;
    m_reportedDuration = 0;
}

void PlayerCore::load(const QString& path)
{
    closeClip();
    m_fileName = path;
    m_nextFileName.clear();
    m_nextCameraFeeds.reset();
    m_lastError.clear();
    if (path.isEmpty()) {
        emit frameShown();
        return;
    }
    if (!m_audioChecked) {
        m_audioChecked = true;
        // The sound thread connects to the sound server; the first open
        // waits for that (a machine without one says so at once).
        m_audio = std::make_unique<SoundOutput>();
        if (m_audio->waitReady(kOpenDeadlineMs)) {
            m_audio->queue()->setGain(volumeToGain(m_volume));
            m_clock.setAudio(&m_audio->clock());
            m_audio->flush(m_generation);
        } else {
            m_audio.reset();
        }
    }

    QString error;
    // The check of a cut clip's last pictures runs on a thread of its own;
    // its result comes as news (see onDecoderNews()).
    std::unique_ptr<MediaSource> source =
        MediaSource::open(path, m_audio != nullptr, kOpenDeadlineMs, &error, nullptr, {true, newsNotifier()});
    if (!source) {
        m_lastError = error;
        emit frameShown();
        return;
    }
    std::unique_ptr<AudioPipeline> pipeline;
    if (m_audio && source->audioStream()) {
        pipeline = std::make_unique<AudioPipeline>();
        if (pipeline->open(source->audioStream(), SoundOutput::kRate, SoundOutput::kChannels))
            pipeline->setTempo(m_rate);
        else
            pipeline.reset();
    }
    m_clipAudio = pipeline != nullptr;

    const QueuedFrame shown = takeFirstFrame(*source, QueuedFrame::Kind::SeekResult);

    m_newsPosted->store(false);
    m_thread = std::make_unique<DecoderThread>(std::move(source), std::move(pipeline),
                                               m_clipAudio ? m_audio->queue() : nullptr, newsNotifier(), std::nullopt,
                                               QSize(), m_generation);
    m_thread->setTempo(m_rate);
    m_reportedDuration = duration();
    showFrame(shown);
    updatePictureSize();
    openCameras(streamCameras(path, m_thread->source()));
}

std::function<void()> PlayerCore::newsNotifier()
{
    // Worker-thread callback: wakes the GUI thread once per batch of news.
    const auto posted = m_newsPosted;
    return [this, posted] {
        if (!posted->exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { onDecoderNews(); }, Qt::QueuedConnection);
    };
}

std::shared_ptr<const telemetry::Telemetry> PlayerCore::telemetry() const
{
    return m_thread ? m_thread->source().telemetryIfRead() : nullptr;
}

double PlayerCore::duration() const { return m_thread ? m_thread->source().duration() : 0.0; }

// ---- transport ------------------------------------------------------------

void PlayerCore::play()
{
    if (!m_thread || m_state == State::Playing) return;
    m_state = State::Playing;
    if (m_audioStale && !m_seekPending) {
        // The queued sound was made for another rate: what the device holds
        // plays out (at once), the new rate's sound follows it.
        if (seekTo(m_shown.time, true, true)) m_audio->play();
    }
    // After a pause, on from where the clock stopped: the sound the device
    // still holds continues from there, not from the shown frame's start.
    startClock(m_resumeAt >= 0 && !m_seekPending ? m_resumeAt : m_shown.time);
    m_resumeAt = -1;
    if (m_clipAudio && !m_seekPending) m_audio->play();
    schedule();  // reports come from the event loop, never from inside Play()
}

void PlayerCore::pause()
{
    if (m_state != State::Playing) return;
    m_resumeAt = std::clamp(clipNow(), m_shown.time, m_shown.time + m_shown.duration);
    // Paused while the picture ran on by the wall clock (the device had
    // stalled or failed): the next Play starts the sound afresh from the picture.
    if (m_clipAudio && !m_clock.injected() && !m_clock.followsSound()) m_audioStale = true;
    m_state = State::Paused;
    m_timer.stop();
    publishClock();
    reportBehind();
    if (m_clipAudio) m_audio->pause();
}

void PlayerCore::stop()
{
    m_state = State::Stopped;
    m_timer.stop();
    publishClock();
    reportBehind();
    if (m_clipAudio) m_audio->pause();
    if (m_thread) seekTo(0, false);
}

void PlayerCore::seek(double seconds)
{
    if (!m_thread) return;
    seekTo(seconds, false);
}

bool PlayerCore::seekTo(double seconds, bool silent, bool keepHeard)
{
    const quint64 before = m_generation;
    m_generation = newGeneration();
    m_seekPending = true;
    m_silentSeek = silent;
    m_seekTarget = seconds;
    m_audioStale = false;
    m_resumeAt = -1;
    // The device drops all it holds and its sound comes back with the
    // seek's; or, for a tempo change while it leads, it plays on what it
    // holds and the sound at the new tempo follows from where that ends.
    double soundFrom = -1;
    m_clock.carry(0);
    if (m_clipAudio) {
        quint64 taken = 0;
        if (keepHeard && m_clock.followsSound()) soundFrom = m_audio->switchTo(m_generation, &taken);
        if (soundFrom >= seconds && taken == before) {
            m_clock.carry(before);
        } else {
            soundFrom = -1;
            m_audio->flush(m_generation);
        }
    }
    m_thread->seek(seconds, m_generation, soundFrom);
    if (!silent) seekCameras(seconds);  // a silent seek shows the same frame
    if (m_soundHandedOver) {
        // The stop dropped the next clip's first sound with the rest: open it again.
        dropNextClip();
        openNextClip();
    }
    return soundFrom >= 0;
}

double PlayerCore::currentPosition() const
{
    if (!m_thread) return 0.0;
    if (m_seekPending) {
        const MediaSource& source = m_thread->source();
        return source.timeOf(source.indexAt(m_seekTarget));
    }
    return m_shown.time;
}

void PlayerCore::stepFrames(int frames)
{
    if (!m_thread || frames == 0) return;
    seekTo(m_thread->source().stepFrom(currentPosition(), frames), false);
}

void PlayerCore::setRate(double rate)
{
    if (!std::isfinite(rate)) return;
    rate = std::clamp(rate, 0.25, 4.0);
    if (rate == m_rate) return;
    if (m_state == State::Playing) m_clock.setRate(rate);
    m_rate = rate;
    if (!m_thread) return;
    m_thread->setTempo(rate);
    // The clip opened ahead decoded its sound for the old rate: opened
    // again below (unless it has no sound). Sound of it the device holds
    // goes with the re-sync.
    const bool nextSoundHeld = m_soundHandedOver;
    if (m_next && (!m_next->ready() || m_next->hasAudio())) dropNextClip();
    if (m_clipAudio && (!m_clock.injected() || nextSoundHeld)) {
        // Sound already decoded was stretched for the old rate: decode again
        // from the shown frame (at once while playing, else at the next
        // Play). An injected clock is the master, so the sound needs no sync
        // unless it holds the next clip's.
        if (m_state == State::Playing && !m_seekPending)
            seekTo(m_shown.time, true, !nextSoundHeld);
        else
            m_audioStale = true;
    }
    openNextClip();
    schedule();
}

void PlayerCore::setVolume(qint16 volume)
{
    m_volume = std::clamp<qint16>(volume, -10000, 0);
    if (m_audio) m_audio->queue()->setGain(volumeToGain(m_volume));
}

SoundQueue* PlayerCore::soundBuffer() const { return m_audio ? m_audio->queue() : nullptr; }

// ---- clock ----------------------------------------------------------------

void PlayerCore::startClock(double clipTime) { m_clock.start(clipTime, m_rate, m_generation, m_clipAudio); }

// ---- presentation -----------------------------------------------------------

bool PlayerCore::presentDueFrames(int timeoutMs)
{
    if (m_presenting) return true;
    Guard guard(m_presenting);
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    bool inTime = true;
    if (m_thread) dropFailedNextClip();
    if (m_thread && m_next && m_next->ready()) {
        handOverSound();
        openNextCameras();
    }
    while (m_thread) {
        QueuedFrame item, next;
        if (!m_thread->front(m_generation, item, &next)) {
            const bool needed = m_seekPending ||
                                (m_state == State::Playing && clipNow() + kDueSlack >= m_shown.time + m_shown.duration);
            if (!needed || timeoutMs <= 0) break;
            if (deadline.hasExpired() || !m_thread->waitForItem(m_generation, int(deadline.remainingTime()))) {
                inTime = false;
                break;
            }
            if (!m_thread->front(m_generation, item, &next)) break;  // the decoder has nothing more to give
        }
        if (item.kind == QueuedFrame::Kind::SeekResult) {
            m_thread->pop(item);
            m_seekPending = false;
            const bool silent = m_silentSeek;
            m_silentSeek = false;
            if (!item.frame) {
                // Nothing decodable there: keep the frame shown; while
                // playing, the clip has ended.
                settlePendingFrame(m_shown.frame);
                if (m_state == State::Playing) {
                    endPlayback();
                    break;
                }
                continue;
            }
            const bool sameFrame = m_shown.frame && item.index == m_shown.index;
            showFrame(item);
            settlePendingFrame(item.frame);
            if (m_state == State::Playing) {
                startClock(item.time);
                if (m_clipAudio) m_audio->play();
                if (!(silent && sameFrame)) reportPosition(item.time);
            }
            continue;
        }
        if (m_seekPending || m_state != State::Playing) break;
        if (item.kind == QueuedFrame::Kind::Frame) {
            // Decoded before the check of the last pictures cut the clip short of it.
            if (item.index > m_thread->source().lastIndex()) {
                m_thread->pop(item);
                continue;
            }
            const double now = clipNow();
            if (item.time > now + kDueSlack) break;
            // Late by a whole frame: dropped unseen when what follows is due
            // too, or when it is far behind and nothing follows yet (see
            // frame_pick.h), so the picture catches up with the sound. Never
            // the clip's last frame; a caller that may wait learns what follows.
            const bool late = m_rate >= kShowEveryFrameBelowRate && now + kDueSlack >= item.time + item.duration;
            if (late && next.kind == QueuedFrame::Kind::End && !next.frame && timeoutMs > 0 && !deadline.hasExpired()) {
                m_thread->waitForItem(m_generation, int(deadline.remainingTime()), 2);
                m_thread->front(m_generation, item, &next);
            }
            m_thread->pop(item);
            AfterHead after;
            if (next.generation == item.generation) {  // queued (front() gives an empty End when not)
                after.kind = next.kind == QueuedFrame::Kind::Frame ? AfterHead::Kind::Frame : AfterHead::Kind::End;
                after.time = next.time;
            } else if (item.time + 1.5 * item.duration > duration()) {
                after.kind = AfterHead::Kind::End;  // the clip's last frame, its End not queued yet
            }
            const FramePick pick = pickFrame(now + kDueSlack, m_rate, {item.time, item.duration}, after,
                                             m_clock.clockSeconds() - m_shownSince);
            if (pick == FramePick::Drop) {
                ++m_behindSigns.framesDropped;
                continue;
            }
            if (late) m_behindSigns.frameLate = true;
            showFrame(item);
            reportPosition(item.time);
            continue;
        }
        // End of the clip: once the last frame has had its time. On a trip
        // the next clip goes on (its open may still be finishing).
        if (clipNow() + kDueSlack < m_shown.time + m_shown.duration) break;
        if (m_next && !m_next->ready()) {
            // A caller that may wait waits for the open too: on a stepped
            // clock the next clip is as due as a frame.
            if (timeoutMs <= 0) break;
            if (deadline.hasExpired() || !m_next->waitReady(int(deadline.remainingTime()))) {
                inTime = false;
                break;
            }
        }
        // A next clip that failed to open is told; a handler may set
        // another in its place, which the loop then waits for.
        if (dropFailedNextClip()) continue;
        if (m_next) {
            advanceToNextClip();
            continue;
        }
        endPlayback();
        break;
    }
    // Without an audio master, a decoder that cannot keep up slows the
    // playback down instead of piling up lateness.
    if (m_thread && m_state == State::Playing && !m_seekPending && !m_clock.injected() && !m_clock.followsSound()) {
        const double shownEnd = m_shown.time + m_shown.duration;
        QueuedFrame next;
        if (!m_thread->front(m_generation, next) && clipNow() - shownEnd > kWallSlipSeconds) m_clock.rebase(shownEnd);
    }
    const int camerasMs = timeoutMs > 0 ? std::max<int>(1, int(deadline.remainingTime())) : 0;
    if (!presentCameras(camerasMs)) inTime = false;
    return inTime;
}

void PlayerCore::endPlayback()
{
    m_state = State::Stopped;
    m_timer.stop();
    publishClock();
    if (m_clipAudio) {
        m_audio->pause();
        m_audio->flush(m_generation);
    }
    emit playbackEnded();
}

bool PlayerCore::waitForDecoderIdle(int timeoutMs)
{
    return !m_thread || m_thread->waitUntilIdle(std::max(0, timeoutMs));
}

void PlayerCore::onDecoderNews()
{
    m_newsPosted->store(false);
    presentDueFrames(0);
    schedule();
    // The check of a cut clip's last pictures has shortened it.
    if (m_thread && duration() != m_reportedDuration) {
        m_reportedDuration = duration();
        emit durationChanged(m_reportedDuration);
    }
}

void PlayerCore::publishClock()
{
    if (!m_thread) return;
    // An injected clock does not run with the monotonic one the decoder
    // thread reads, and below kShowEveryFrameBelowRate no frame is dropped.
    if (m_state == State::Playing && !m_seekPending && !m_clock.injected() && m_rate >= kShowEveryFrameBelowRate) {
        m_thread->setPresentationClock(clipNow(), monotonicSeconds(), m_rate, m_generation);
        publishCameraClock(m_rate);
    } else {
        m_thread->setPresentationClock(0, 0, 0, 0);
        publishCameraClock(0);
    }
}

void PlayerCore::reportBehind()
{
    if (m_state == State::Playing && m_clipAudio && !m_seekPending && m_audio->queue()->isVeryLow())
        m_behindSigns.soundShort = true;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    m_behind.set(behindNow(m_behindSigns, m_state == State::Playing, now, m_lastBehindSign));
    m_behindSigns = {};
}

void PlayerCore::schedule()
{
    publishClock();
    reportBehind();
    if (m_state != State::Playing || !m_thread) {
        m_timer.stop();
        return;
    }
    int ms = 5;
    QueuedFrame next;
    if (!m_seekPending && m_thread->front(m_generation, next) && next.kind != QueuedFrame::Kind::SeekResult) {
        // The next frame's time, or the end of the last frame's (the end of
        // the clip, or the next clip's start on a trip).
        const double due = next.kind == QueuedFrame::Kind::Frame ? next.time : m_shown.time + m_shown.duration;
        // Clamped before the conversion: a damaged clip's next frame may lie
        // months ahead, far beyond what an int holds.
        const double waitMs = std::ceil((due - clipNow()) / m_rate * 1000.0);
        if (next.kind == QueuedFrame::Kind::Frame || waitMs > 0) ms = waitMs >= 15 ? 15 : waitMs > 1 ? int(waitMs) : 1;
    }
    m_timer.start(cameraWaitMs(ms));
}

void PlayerCore::showFrame(const QueuedFrame& item)
{
    m_shown = item;
    m_shownSince = m_clock.clockSeconds();
    emit frameShown();
}

}  // namespace tolvin::engine
