/*
 * Plays a clip's extra cameras as one group: it holds a CameraStream per feed and a picture area
 * per index, and passes each seek, present, clock and wait call on to every camera. The areas are
 * kept apart from the cameras, so an area set for an index with no camera yet is applied when a
 * camera later takes that index. assign() keeps any open camera whose file and stream are still
 * wanted. present() and waitUntilIdle() give all cameras one shared deadline, not one each.
 */
#include "engine/cameras/camera_set.h"

#include "engine/source/media_source.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace tolvin::engine {

CameraSet::CameraSet(const CameraFeeds& feeds, double mainTime, std::function<void()> notify)
    : m_notify(std::move(notify))
{
    // size() grows with each push, so each camera is built for its own index; m_areas is still
    // empty here, so every camera starts with the default area.
    for (const CameraFeed& feed : feeds) m_cameras.push_back(makeCamera(feed, mainTime, size()));
}

CameraSet::~CameraSet() = default;

std::unique_ptr<CameraStream> CameraSet::makeCamera(const CameraFeed& feed, double mainTime, int index) const
{
    // An index with no stored area gets an empty size without clipSize, so the camera is made
    // unscaled.
    const Area area = size_t(index) < m_areas.size() ? m_areas[size_t(index)] : Area();
    // With clipSize the camera opens with an empty area, and the flag is set just after.
    auto camera = std::make_unique<CameraStream>(feed, mainTime, area.clipSize ? QSize() : area.size, m_notify);
    if (area.clipSize) camera->setPictureArea(area.size, true);
    return camera;
}

CameraFeeds CameraSet::feeds() const
{
    CameraFeeds out;
    for (const auto& camera : m_cameras) out << camera->feed();
    return out;
}

void CameraSet::assign(const CameraFeeds& feeds, double mainTime)
{
    // Cameras left in `old` after the loop are destroyed when it goes out of scope, which joins
    // their threads.
    std::vector<std::unique_ptr<CameraStream>> old = std::move(m_cameras);
    m_cameras.clear();
    for (const CameraFeed& feed : feeds) {
        const auto same = std::find_if(old.begin(), old.end(), [&](const auto& camera) {
            // The null check skips cameras already taken, so a feed listed twice opens a second
            // camera rather than sharing one.
            return camera && camera->feed().path == feed.path && camera->feed().streamIndex == feed.streamIndex;
        });
        if (same == old.end()) {
            m_cameras.push_back(makeCamera(feed, mainTime, size()));
            continue;
        }
        std::unique_ptr<CameraStream> kept = std::move(*same);
        kept->setLetter(feed.letter);
        kept->setOffset(feed.offsetSeconds, mainTime);
        const int index = size();
        // Without a stored area for its new index, a kept camera keeps the area it had.
        if (size_t(index) < m_areas.size())
            kept->setPictureArea(m_areas[size_t(index)].size, m_areas[size_t(index)].clipSize);
        m_cameras.push_back(std::move(kept));
    }
}

void CameraSet::seek(double mainTime)
{
    for (const auto& camera : m_cameras) camera->seek(mainTime);
}

bool CameraSet::present(double mainTime, bool playing, int timeoutMs, bool* changed)
{
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    bool inTime = true;
    for (const auto& camera : m_cameras) {
        // Later cameras get at least 1 ms, because 0 would mean no wait at all. For example, with
        // 20 ms where the first camera uses all 20, the second still gets 1. A timeoutMs of 0
        // passes 0 to every camera.
        const int left = timeoutMs > 0 ? std::max<int>(1, int(deadline.remainingTime())) : 0;
        if (!camera->present(mainTime, playing, left, changed)) inTime = false;
    }
    return inTime;
}

double CameraSet::nextDue()
{
    double due = -1;
    for (const auto& camera : m_cameras) {
        const double next = camera->nextDue();
        // Cameras with nothing queued (-1) are skipped; for example 5.2, -1 and 4.8 give 4.8.
        if (next >= 0 && (due < 0 || next < due)) due = next;
    }
    return due;
}

void CameraSet::setPictureArea(int index, QSize area, bool clipSize)
{
    if (index < 0) return;
    // Indices in between are filled with default areas.
    if (m_areas.size() <= size_t(index)) m_areas.resize(size_t(index) + 1);
    m_areas[size_t(index)] = {area, clipSize};
    if (index < size()) m_cameras[size_t(index)]->setPictureArea(area, clipSize);
}

void CameraSet::setPresentationClock(double mainTime, double at, double rate)
{
    for (const auto& camera : m_cameras) camera->setPresentationClock(mainTime, at, rate);
}

bool CameraSet::waitUntilIdle(int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    bool idle = true;
    for (const auto& camera : m_cameras)
        if (!camera->waitUntilIdle(int(deadline.remainingTime()))) idle = false;
    return idle;
}

void CameraSet::copyAreas(const CameraSet& other)
{
    // Areas past this set's camera count are stored for cameras assigned later.
    for (size_t i = 0; i < other.m_areas.size(); ++i)
        setPictureArea(int(i), other.m_areas[i].size, other.m_areas[i].clipSize);
}

CameraFeeds streamCameras(const QString& path, const MediaSource& source)
{
    CameraFeeds feeds;
    int n = 0;
    for (int stream : source.otherVideoStreams()) feeds << CameraFeed{cameraLetterForStream(n++), path, stream, 0.0};
    return feeds;
}

QChar cameraLetterForStream(int n)
{
    if (n == 0) return QLatin1Char('R');
    if (n == 1) return QLatin1Char('I');
    // From n = 2 on, the letters run C, D, and so on; n - 2 is capped at 23, so n = 25 and above
    // all give 'Z'.
    return QChar(u'C' + char16_t(std::min(n - 2, 23)));
}

}  // namespace tolvin::engine
