// The player core on a trip: the clip that follows the loaded one, opened
// ahead (NextClip), its sound handed to the device behind the playing clip's,
// and the hand-over when the last frame has had its time (see "Trips" in
// ffmpeg_movie_player.h's design block).
#include "engine/core/player_core.h"

#include "engine/cameras/camera_set.h"
#include "engine/core/player_timing.h"
#include "engine/sound/sound_output.h"
#include "engine/trip/next_clip.h"

#include <algorithm>

namespace tolvin::engine {

namespace {

// A clip's sound that ends at most this much (clip seconds) before its
// picture is padded with silence, so the next clip's sound starts in step
// with its picture; sound that ends earlier waits for the picture's end.
constexpr double kLongestSoundPad = 0.5;

}  // namespace

void PlayerCore::setNextFileName(const QString& path)
{
    if (path == m_nextFileName) return;
    if (m_soundHandedOver) {
        // The device holds the start of the clip that no longer follows:
        // decode this clip's sound again from the shown frame.
        dropNextClip();
        if (m_state == State::Playing && !m_seekPending)
            seekTo(m_shown.time, true);
        else
            m_audioStale = true;
    }
    dropNextClip();
    m_nextFileName = path;
    m_nextCameraFeeds.reset();
    openNextClip();
}

void PlayerCore::openNextClip()
{
    if (!m_thread || m_nextFileName.isEmpty() || m_next) return;
    NextClip::Setup setup;
    setup.path = m_nextFileName;
    setup.withAudio = m_audio != nullptr;
    setup.sampleRate = SoundOutput::kRate;
    setup.channels = SoundOutput::kChannels;
    m_nextGeneration = newGeneration();
    setup.generation = m_nextGeneration;
    setup.tempo = m_rate;
    setup.area = m_pictureArea;
    setup.deadlineMs = kOpenDeadlineMs;
    setup.notify = newsNotifier();
    m_next = std::make_unique<NextClip>(std::move(setup));
}

void PlayerCore::dropNextClip()
{
    const bool handedOver = m_soundHandedOver;
    m_nextCameras.reset();
    m_next.reset();
    m_soundHandedOver = false;
    // The dropped decoder had taken the device buffer's low-water wake-up:
    // it goes back to the decoder playing.
    if (handedOver && m_thread && m_clipAudio) m_thread->redirectPcm(m_audio->queue());
}

bool PlayerCore::dropFailedNextClip()
{
    if (!m_next || !m_next->failed()) return false;
    const QString path = m_next->path();
    dropNextClip();
    m_nextFileName.clear();
    emit nextClipFailed(path);
    return true;
}

bool PlayerCore::waitForNextClip(int timeoutMs) { return !m_next || m_next->waitReady(std::max(0, timeoutMs)); }

void PlayerCore::handOverSound()
{
    // Once this clip's sound is all in the device's buffer, the next clip's
    // goes on right behind it, after as much silence as this clip's sound
    // falls short of its picture: no gap in the sound at the boundary.
    // Not once the device's clock has been given up (it ran dry, say, while
    // the next clip was still opening): the advance then restarts the device
    // with the next clip's sound and trusts its clock again.
    if (m_state != State::Playing || m_soundHandedOver || !m_next || !m_next->hasAudio() || !m_clipAudio ||
        !m_clock.followsSound() || m_seekPending || m_audioStale || !m_thread->finished(m_generation))
        return;
    const double decoded = m_thread->soundDecodedUntil();
    const double shortBy = duration() - decoded;
    if (decoded < 0 || shortBy > kLongestSoundPad) return;  // the picture's end hands it over
    SoundQueue* queue = m_audio->queue();
    if (shortBy > 0) {
        qint64 frames = qint64(shortBy / m_rate * SoundOutput::kRate);
        queue->append(QByteArray(frames * SoundOutput::kBytesPerFrame, '\0'), m_generation, decoded, m_rate);
    }
    queue->follow(m_nextGeneration);
    m_clock.setFollowing(m_nextGeneration, duration());
    m_next->handAudioTo(queue);
    m_soundHandedOver = true;
}

void PlayerCore::advanceToNextClip()
{
    const double oldEnd = m_shown.time + m_shown.duration;
    const double past = clipNow() - oldEnd;  // clip time already run beyond the old clip's end
    const bool soundGoesOn = m_soundHandedOver;  // the device plays on into the next clip's sound

    retire(std::move(m_thread));
    retireCameras(std::move(m_cameras));
    const bool nextAudio = m_next->hasAudio();
    m_generation = m_nextGeneration;
    // Sound not handed over yet (none, or ending well before the picture):
    // what is left of the old clip's goes, the next clip's starts now on the
    // flushed device, whose clock is trusted again.
    if (!soundGoesOn && m_audio) m_audio->flush(m_generation);
    if (nextAudio) m_next->handAudioTo(m_audio->queue());  // also re-arms the queue's wake-up for the new decoder
    openNextCameras();
    m_cameras = std::move(m_nextCameras);
    m_thread = m_next->takeThread();
    m_fileName = m_next->path();
    m_reportedDuration = duration();
    m_lastError.clear();
    m_next.reset();
    m_nextFileName.clear();
    m_nextCameraFeeds.reset();
    m_soundHandedOver = false;
    m_clipAudio = nextAudio;
    m_audioStale = false;
    m_resumeAt = -1;

    // The clock runs on: the next clip's time 0 is the old clip's end, also
    // when this call comes late (the sound already plays on; late frames are
    // dropped to catch up). An open that finished late, with the sound
    // waiting for it, shows as a pause instead.
    // A restarted device leads from the next clip's start.
    if (soundGoesOn || (past <= kWallSlipSeconds && !nextAudio))
        m_clock.advance(m_generation, oldEnd, nextAudio);
    else
        startClock(nextAudio || past > kWallSlipSeconds ? 0.0 : past);
    if (m_clipAudio) m_audio->play();

    QueuedFrame first;
    if (m_thread->front(m_generation, first) && first.kind == QueuedFrame::Kind::Frame) {
        m_thread->pop(first);
        showFrame(first);
    }
    updatePictureSize();
    emit camerasShown();
    const QString advanced = m_fileName;
    emit clipAdvanced(advanced);
    // Reported unless a handler of the advance has loaded another clip.
    if (first.frame && m_thread && m_fileName == advanced) reportPosition(first.time);
}

void PlayerCore::retire(std::unique_ptr<DecoderThread> thread)
{
    if (m_retiring.valid()) m_retiring.wait();
    m_retiring = std::async(std::launch::async, [thread = std::move(thread)]() mutable { thread.reset(); });
}

}  // namespace tolvin::engine
