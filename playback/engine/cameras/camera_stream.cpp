#include "engine/cameras/camera_stream.h"

#include "engine/core/player_timing.h"
#include "engine/source/media_source.h"

#include <algorithm>
#include <chrono>

namespace tolvin::engine {

namespace {

constexpr double kDueSlack = 1e-6;  // frame times and clock readings are sums of rounded steps
// A camera whose decoder falls this far behind the clock while playing (a
// busy machine: nothing waits for it) skips ahead by a seek to the clock
// plus kCatchUpLead, instead of showing its pictures ever later.
constexpr double kCatchUpSeconds = 0.3;
constexpr double kCatchUpLead = 0.2;

}  // namespace

CameraStream::CameraStream(CameraFeed feed, double mainTime, QSize area, std::function<void()> notify)
    : m_feed(std::move(feed)),
      m_notify(std::move(notify)),
      m_area(area)
{
    m_target = mainTime - m_feed.offsetSeconds;
    // The open decodes the camera's first frame; a later one is sought.
    m_seekWanted = m_target > kDueSlack;
    m_opener = std::thread([this, size = area] {
        QString error;
        std::unique_ptr<MediaSource> source =
            MediaSource::open(m_feed.path, false, kOpenDeadlineMs, &error, &m_cancel, {}, m_feed.streamIndex);
        std::unique_ptr<DecoderThread> thread;
        if (source && !m_cancel.load()) {
            QueuedFrame first = takeFirstFrame(*source, QueuedFrame::Kind::SeekResult);
            const QSize fitted = size.isEmpty() ? QSize() : fitInside(source->displaySize(), size);
            thread = std::make_unique<DecoderThread>(std::move(source), nullptr, nullptr, m_notify, std::move(first),
                                                     fitted, 1);
        }
        {
            std::lock_guard lock(m_openMutex);
            m_opened = std::move(thread);
            m_openError = error;
            m_ready.store(true);
        }
        m_openDone.notify_all();
        if (m_notify) m_notify();
    });
}

CameraStream::~CameraStream()
{
    m_cancel.store(true);
    if (m_opener.joinable()) m_opener.join();  // the open gives up at its next read
    m_thread.reset();
    m_opened.reset();
}

bool CameraStream::waitOpened(int timeoutMs)
{
    std::unique_lock lock(m_openMutex);
    return m_openDone.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [this] { return m_ready.load(); });
}

bool CameraStream::adopt(bool wait, const QDeadlineTimer& deadline)
{
    if (m_thread) return true;
    if (m_failed) return false;
    if (!m_ready.load() && (!wait || !waitOpened(int(deadline.remainingTime())))) return false;
    m_opener.join();  // it has finished: at most its last call of `notify` is left
    {
        std::lock_guard lock(m_openMutex);
        m_thread = std::move(m_opened);
        m_error = m_openError;
    }
    if (!m_thread) {
        m_failed = true;
        if (m_error.isEmpty()) m_error = QStringLiteral("無法開啟這個鏡頭的影片");
        return false;
    }
    m_duration = m_thread->source().duration();
    updatePictureSize();
    if (m_seekWanted) {
        m_seekWanted = false;
        m_thread->seek(std::max(0.0, m_target), ++m_generation);
    }
    return true;
}

QSize CameraStream::displaySize() const { return m_thread ? m_thread->source().displaySize() : QSize(); }

void CameraStream::setOffset(double offsetSeconds, double mainTime)
{
    if (offsetSeconds == m_feed.offsetSeconds) return;
    m_feed.offsetSeconds = offsetSeconds;
    seek(mainTime);
}

void CameraStream::seek(double mainTime)
{
    m_target = mainTime - m_feed.offsetSeconds;
    m_seekPending = true;
    m_shownEnd = 0;  // the frames to wait for follow the seek's
    m_ended = false;
    if (!m_thread) {
        m_seekWanted = true;  // sought once the open has finished
        return;
    }
    // Before the camera's start its first frame waits to be due; past its
    // end the source gives its last frame, which present() does not show.
    m_thread->seek(std::max(0.0, m_target), ++m_generation);
}

void CameraStream::clearShown(bool* changed)
{
    if (!m_shown.frame) return;
    m_shown = {};
    *changed = true;
}

bool CameraStream::present(double mainTime, bool playing, int timeoutMs, bool* changed)
{
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    const bool mayWait = timeoutMs > 0;
    if (!adopt(mayWait, deadline)) return m_failed || !mayWait;
    const double now = mainTime - m_feed.offsetSeconds;  // this camera's time
    bool inTime = true;
    int taken = 0;  // frames taken in order while playing: all but the last are passed over
    for (;;) {
        QueuedFrame item;
        if (!m_thread->front(m_generation, item)) {
            // Waited for only when something is due: a seek's frame, or
            // while playing the frame after the last one taken.
            const bool needed = m_seekPending || (playing && now + kDueSlack >= m_shownEnd && now < m_duration);
            if (!needed || !mayWait) break;
            if (deadline.hasExpired() || !m_thread->waitForItem(m_generation, int(deadline.remainingTime()))) {
                inTime = false;
                break;
            }
            if (!m_thread->front(m_generation, item)) break;  // the decoder has nothing more to give
        }
        if (item.kind == QueuedFrame::Kind::End) {
            m_seekPending = false;
            m_ended = true;
            break;  // cut short or damaged: the last frame stays until the camera's end
        }
        const bool due = item.time <= now + kDueSlack;
        if (item.kind == QueuedFrame::Kind::SeekResult) {
            m_seekPending = false;
            if (!item.frame) {  // nothing decodable there
                m_thread->pop(item);
                clearShown(changed);
                continue;
            }
            if (!due) break;  // the camera's recording starts later, or a catch-up's lead
        } else if (!playing || !due) {
            break;
        } else if (taken++ > 0) {
            ++m_dropped;
        }
        m_thread->pop(item);
        m_shown = item;
        m_shownEnd = item.time + item.duration;
        m_catchingUp = false;
        *changed = true;
    }
    if (playing && !m_seekPending && !m_catchingUp && !m_ended && m_shown.frame && now - m_shownEnd > kCatchUpSeconds &&
        now < m_duration) {
        seek(mainTime + kCatchUpLead);
        m_catchingUp = true;
    }
    // Outside the camera's recording (before its start, past its end) it shows nothing.
    if (now < -kDueSlack || now >= m_duration - kDueSlack) clearShown(changed);
    return inTime;
}

double CameraStream::nextDue()
{
    QueuedFrame item;
    if (!m_thread || !m_thread->front(m_generation, item) || item.kind == QueuedFrame::Kind::End || !item.frame)
        return -1;
    return item.time + m_feed.offsetSeconds;
}

void CameraStream::setPictureArea(QSize area, bool clipSize)
{
    m_area = area;
    m_atClipSize = clipSize;
    updatePictureSize();
}

void CameraStream::updatePictureSize()
{
    if (!m_thread) return;
    const QSize clip = m_shown.frame ? QSize(m_shown.frame->width, m_shown.frame->height) : displaySize();
    m_thread->setPictureSize(m_atClipSize ? clip : fitInside(displaySize(), m_area));
}

void CameraStream::setPresentationClock(double mainTime, double at, double rate)
{
    if (!m_thread) return;
    if (rate > 0)
        m_thread->setPresentationClock(mainTime - m_feed.offsetSeconds, at, rate, m_generation);
    else
        m_thread->setPresentationClock(0, 0, 0, 0);
}

bool CameraStream::waitUntilIdle(int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    if (!adopt(true, deadline)) return m_failed;
    return m_thread->waitUntilIdle(int(deadline.remainingTime()));
}

}  // namespace tolvin::engine
