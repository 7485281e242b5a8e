// The player core's extra cameras (see "Cameras" in ffmpeg_movie_player.h's
// design block): opened with the clip (the file's other video streams, or
// those setCameras() names), moved by every seek, presented by the clock the
// main camera's sound drives, and on a trip opened ahead with the next clip.
#include "engine/cameras/camera_set.h"
#include "engine/core/player_core.h"
#include "engine/trip/next_clip.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

namespace tolvin::engine {

void PlayerCore::openCameras(const CameraFeeds& feeds)
{
    m_cameras = std::make_unique<CameraSet>(feeds, currentPosition(), newsNotifier());
    emit camerasShown();
}

void PlayerCore::setCameras(const CameraFeeds& feeds)
{
    if (!m_thread) return;
    if (m_cameras)
        m_cameras->assign(feeds, currentPosition());
    else
        openCameras(feeds);
    publishClock();
    emit camerasShown();
    // Painted once the frames come (the decoder threads poke the presentation).
}

void PlayerCore::setNextCameras(const CameraFeeds& feeds)
{
    m_nextCameraFeeds = feeds;
    if (m_nextCameras) m_nextCameras->assign(feeds, 0.0);
}

void PlayerCore::openNextCameras()
{
    if (m_nextCameras || !m_next || !m_next->ready() || !m_next->thread()) return;
    const CameraFeeds feeds =
        m_nextCameraFeeds ? *m_nextCameraFeeds : streamCameras(m_next->path(), m_next->thread()->source());
    // The next clip's time 0 follows the loaded clip's end.
    m_nextCameras = std::make_unique<CameraSet>(feeds, 0.0, newsNotifier());
    if (m_cameras) m_nextCameras->copyAreas(*m_cameras);
}

void PlayerCore::setCameraPictureArea(int index, QSize area, bool clipSize)
{
    if (m_cameras) m_cameras->setPictureArea(index, area, clipSize);
}

void PlayerCore::seekCameras(double seconds)
{
    if (!m_cameras) return;
    // The main camera's frame there: the cameras show theirs for its time.
    const MediaSource& source = m_thread->source();
    m_cameras->seek(source.timeOf(source.indexAt(seconds)));
}

bool PlayerCore::presentCameras(int timeoutMs)
{
    if (!m_cameras || !m_thread) return true;
    // Playing: the clock, but not past the main camera's shown frame while
    // its decoder is late (the cameras keep in step with what it shows);
    // otherwise (and while a seek is on its way) the main camera's frame,
    // shown or to come.
    const bool playing = m_state == State::Playing && !m_seekPending;
    constexpr double kBeforeNextFrame = 1e-3;
    const double at =
        playing ? std::min(clipNow(), m_shown.time + m_shown.duration - kBeforeNextFrame) : currentPosition();
    bool changed = false;
    const bool inTime = m_cameras->present(at, playing, timeoutMs, &changed);
    if (changed) emit camerasShown();
    return inTime;
}

int PlayerCore::cameraWaitMs(int ms)
{
    if (!m_cameras || m_seekPending) return ms;
    const double due = m_cameras->nextDue();
    if (due < 0) return ms;
    const double waitMs = std::ceil((due - clipNow()) / m_rate * 1000.0);
    return std::clamp(waitMs > 1 ? int(std::min(waitMs, 1000.0)) : 1, 1, ms);
}

void PlayerCore::publishCameraClock(double rate)
{
    if (!m_cameras) return;
    if (rate > 0)
        m_cameras->setPresentationClock(clipNow(), monotonicSeconds(), rate);
    else
        m_cameras->setPresentationClock(0, 0, 0);
}

void PlayerCore::retireCameras(std::unique_ptr<CameraSet> set)
{
    if (!set) return;
    if (m_camerasRetiring.valid()) m_camerasRetiring.wait();
    m_camerasRetiring = std::async(std::launch::async, [set = std::move(set)]() mutable { set.reset(); });
}

}  // namespace tolvin::engine
