#include "engine/decode/decoder_thread.h"

#include "engine/clock/audio_clock.h"

#include <algorithm>
#include <chrono>

namespace tolvin::engine {

QueuedFrame takeFirstFrame(MediaSource& source, QueuedFrame::Kind kind)
{
    const DecodedFrame decoded = source.takeFirstFrame();
    QueuedFrame first;
    first.kind = kind;
    first.frame = shareFrame(decoded.frame.get());
    first.index = decoded.index;
    first.time = source.timeOf(decoded.index);
    first.duration = source.timeOf(decoded.duration);
    return first;
}

DecoderThread::DecoderThread(std::unique_ptr<MediaSource> source, std::unique_ptr<AudioPipeline> audio, SoundQueue* pcm,
                             std::function<void()> notify, std::optional<QueuedFrame> first, QSize pictureSize,
                             quint64 generation)
    : m_source(std::move(source)),
      m_audio(std::move(audio)),
      m_pcm(pcm),
      m_notify(std::move(notify)),
      m_generation(generation),
      m_pictureSize(pictureSize)
{
    if (!m_pcm) m_audio.reset();
    if (m_audio) m_tempo.store(m_audio->tempo());
    if (m_audio) {
        // Sound past the picture's end is never heard: a clip that follows
        // on a trip starts right where this clip's picture ends.
        m_audio->setEndSeconds(m_source->duration());
        armLowWater();
    }
    if (first) {
        first->generation = generation;
        m_queue.push_back(std::move(*first));
    }
    m_thread = std::thread([this] { run(); });
}

void DecoderThread::armLowWater()
{
    // The device ran short: wake the decoder to read ahead (see run()).
    m_pcm->setOnLow(this, [this] {
        {
            std::lock_guard lock(m_mutex);
        }
        m_wake.notify_all();
    });
}

void DecoderThread::redirectPcm(SoundQueue* pcm)
{
    if (!m_audio || !pcm) return;
    std::lock_guard pcmLock(m_pcmMutex);
    if (pcm != m_pcm) {
        m_pcm->clearOnLow(this);
        m_pcm->moveInto(*pcm);
        std::lock_guard lock(m_mutex);
        m_pcm = pcm;
    }
    armLowWater();
    m_wake.notify_all();
}

bool DecoderThread::finished(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    return (m_atEnd || m_soundAtEnd) && !m_seekPending && m_generation == generation;
}

double DecoderThread::soundDecodedUntil() const { return m_audio ? m_audio->decodedUntil() : -1.0; }

DecoderThread::~DecoderThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_cancelSeek.store(true);
    m_source->abort();
    m_wake.notify_all();
    m_thread.join();
    if (m_audio) m_pcm->clearOnLow(this);  // unless another decoder has taken the buffer over since
}

void DecoderThread::seek(double seconds, quint64 generation, double soundFrom)
{
    {
        std::lock_guard lock(m_mutex);
        m_seekPending = true;
        m_seekSeconds = seconds;
        m_seekSoundFrom = soundFrom;
        m_seekGeneration = generation;
        m_cancelSeek.store(true);  // under the lock: the thread clears it when it takes the command
    }
    m_wake.notify_all();
}

void DecoderThread::setPictureSize(QSize size)
{
    std::lock_guard lock(m_mutex);
    m_pictureSize = size;
}

void DecoderThread::setTempo(double tempo) { m_tempo.store(tempo); }

bool DecoderThread::front(quint64 generation, QueuedFrame& out, QueuedFrame* next)
{
    std::lock_guard lock(m_mutex);
    bool dropped = false;
    while (!m_queue.empty() && m_queue.front().generation != generation) {
        m_queue.pop_front();
        dropped = true;
    }
    if (dropped) m_wake.notify_all();
    if (m_queue.empty()) return false;
    out = m_queue.front();
    if (next) {
        *next = m_queue.size() > 1 ? m_queue[1] : QueuedFrame();
        if (m_queue.size() <= 1) next->kind = QueuedFrame::Kind::End;
    }
    return true;
}

void DecoderThread::pop(const QueuedFrame& taken)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return;
        const QueuedFrame& head = m_queue.front();
        if (head.generation != taken.generation || head.kind != taken.kind || head.index != taken.index) return;
        m_queue.pop_front();
    }
    m_wake.notify_all();
}

void DecoderThread::setPresentationClock(double clip, double at, double rate, quint64 generation)
{
    {
        std::lock_guard lock(m_mutex);
        m_shownClip = clip;
        m_shownAt = at;
        m_shownRate = rate;
        m_shownGeneration = generation;
    }
    if (rate > 0) m_wake.notify_all();
}

double DecoderThread::dropOverdueLocked()
{
    // Dropped only when the successor has been due for a while: the clock's
    // reading here is extrapolated from the display's last one.
    constexpr double kMargin = 0.02;  // clip seconds
    if (m_shownRate <= 0 || m_shownGeneration != m_generation || m_seekPending) return -1;
    const double now = m_shownClip + (monotonicSeconds() - m_shownAt) * m_shownRate;
    while (m_queue.size() >= 2) {
        const QueuedFrame& head = m_queue[0];
        const QueuedFrame& next = m_queue[1];
        if (head.kind != QueuedFrame::Kind::Frame || next.kind != QueuedFrame::Kind::Frame ||
            head.generation != m_generation || next.generation != m_generation)
            return -1;
        const double late = now - (next.time + kMargin);
        if (late < 0) return -late / m_shownRate;
        m_queue.pop_front();
    }
    return -1;
}

bool DecoderThread::idleLocked() const { return !m_seekPending && !m_busy && (m_atEnd || !roomLocked()); }

bool DecoderThread::roomLocked() const { return m_queue.size() < kCapacity || soundShortLocked(); }

bool DecoderThread::soundShortLocked() const
{
    // Read on for the sound alone while the device's queue runs short.
    return m_audio && !m_soundAtEnd && !m_atEnd && !m_aheadFull && m_pcm->isLow();
}

bool DecoderThread::soundUrgentLocked() const
{
    // So short (after a seek, say) that the sound goes before the pictures.
    return soundShortLocked() && m_pcm->isVeryLow();
}

bool DecoderThread::waitForItem(quint64 generation, int timeoutMs, size_t count)
{
    std::unique_lock lock(m_mutex);
    auto ready = [&] {
        size_t found = 0;
        for (const QueuedFrame& item : m_queue)
            if (item.generation == generation && ++found >= count) return true;
        return m_generation == generation && idleLocked();
    };
    return m_produced.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

bool DecoderThread::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_produced.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return idleLocked(); });
}

void DecoderThread::decodeAudio(const AVPacket* packet)
{
    if (!m_audio) return;
    const double tempo = m_tempo.load();
    if (tempo != m_soundTempo) {
        // Sound from here on is made at the new tempo: its clip times count from here.
        if (m_soundClip >= 0) m_soundClip += double(m_soundBytes) / m_audio->bytesPerSecond() * m_soundTempo;
        m_soundBytes = 0;
        m_soundTempo = tempo;
    }
    m_audio->setTempo(tempo);
    m_audio->setEndSeconds(m_source->duration());  // a cut clip's may have shortened since
    QByteArray pcm;
    m_audio->decode(packet, pcm);
    if (pcm.isEmpty()) return;
    if (m_soundClip < 0) m_soundClip = std::max(0.0, m_audio->firstOutput());
    const double clip = m_soundClip + double(m_soundBytes) / m_audio->bytesPerSecond() * m_soundTempo;
    m_soundBytes += pcm.size();
    std::lock_guard pcmLock(m_pcmMutex);
    m_pcm->append(pcm, m_generation, clip, m_soundTempo);  // m_generation: written by this thread only
}

void DecoderThread::endSound()
{
    if (!m_audio) return;
    decodeAudio(nullptr);
    std::lock_guard pcmLock(m_pcmMutex);
    m_pcm->markEnd(m_generation);
}

void DecoderThread::push(QueuedFrame::Kind kind, DecodedFrame&& decoded, quint64 generation)
{
    QueuedFrame item;
    item.kind = kind;
    item.generation = generation;
    if (decoded.frame) {
        QSize size;
        {
            std::lock_guard lock(m_mutex);
            size = m_pictureSize;
        }
        item.frame = shareFrame(decoded.frame.get());
        // A seek's frame goes out at once; the display scales it when it
        // paints (and rapid seeks never scale frames nobody sees).
        if (!size.isEmpty() && kind == QueuedFrame::Kind::Frame)
            item.picture = m_converter.toImage(decoded.frame.get(), size);
        item.index = decoded.index;
        item.time = m_source->timeOf(decoded.index);
        item.duration = m_source->timeOf(decoded.duration);
    }
    bool wake = kind != QueuedFrame::Kind::Frame;
    {
        std::lock_guard lock(m_mutex);
        if (m_seekPending || m_quit || generation != m_generation) return;  // overtaken by a newer seek
        wake = wake || m_queue.empty();
        m_queue.push_back(std::move(item));
    }
    m_produced.notify_all();
    if (wake && m_notify) m_notify();
}

void DecoderThread::run()
{
    const auto audioSink = [this](const AVPacket* packet) { decodeAudio(packet); };
    for (const AvPacketPtr& packet : m_source->takeEarlyAudio()) {
        if (packet) decodeAudio(packet.get());
    }
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_busy = false;
        m_produced.notify_all();  // idle: waiters may stop waiting
        const auto work = [&] { return m_quit || m_seekPending || (!m_atEnd && roomLocked()); };
        while (!work()) {
            // Full: wake up when the display, if it is held up, would drop
            // the oldest frame, and drop it here.
            const double dueIn = dropOverdueLocked();
            if (work()) break;
            // At most a second: a damaged clip's next frame may lie months ahead.
            if (dueIn < 0)
                m_wake.wait(lock);
            else
                m_wake.wait_for(lock, std::chrono::microseconds(qint64(std::min(dueIn, 1.0) * 1e6) + 500));
        }
        if (m_quit) return;
        m_busy = true;
        if (m_seekPending) {
            const double seconds = m_seekSeconds;
            const double soundFrom = std::max(seconds, m_seekSoundFrom);
            const quint64 generation = m_seekGeneration;
            m_seekPending = false;
            m_generation = generation;
            m_atEnd = false;
            m_soundAtEnd = false;
            m_aheadFull = false;
            m_queue.clear();
            m_cancelSeek.store(false);
            lock.unlock();
            if (m_audio) m_audio->reset(soundFrom);
            m_soundClip = -1;
            m_soundBytes = 0;
            DecodedFrame frame;
            const bool found = m_source->seek(seconds, frame, audioSink, [this] { return m_cancelSeek.load(); });
            if (m_cancelSeek.load()) continue;  // a newer seek (or the end) came in
            push(QueuedFrame::Kind::SeekResult, std::move(frame), generation);
            if (!found) {
                push(QueuedFrame::Kind::End, {}, generation);  // nothing follows a seek that found no frame
                endSound();
                lock.lock();
                if (m_generation == generation && !m_seekPending) m_atEnd = true;
            }
            continue;
        }
        const quint64 generation = m_generation;
        if (m_queue.size() >= kCapacity || soundUrgentLocked()) {
            // The pictures are far enough ahead, or the sound is about to run out.
            lock.unlock();
            if (!m_source->readAhead(audioSink)) {
                const bool full = m_source->packetsAhead() >= MediaSource::kMaxPacketsAhead;
                if (!full) endSound();  // the end of the file
                lock.lock();
                if (m_generation == generation && !m_seekPending) (full ? m_aheadFull : m_soundAtEnd) = true;
            }
            continue;
        }
        lock.unlock();
        DecodedFrame frame;
        if (m_source->next(frame, audioSink)) {
            if (m_aheadFull) {
                lock.lock();
                m_aheadFull = false;  // a picture read ahead has been taken
                lock.unlock();
            }
            push(QueuedFrame::Kind::Frame, std::move(frame), generation);
        } else {
            if (!m_soundAtEnd) endSound();
            push(QueuedFrame::Kind::End, {}, generation);
            lock.lock();
            if (m_generation == generation && !m_seekPending) m_atEnd = true;
        }
    }
}

}  // namespace tolvin::engine
