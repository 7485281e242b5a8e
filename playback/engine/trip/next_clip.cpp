/*
 * Opens the clip that follows on a background thread and, if the open succeeds, builds a
 * DecoderThread that already holds the first frame, with its sound sent into a staged SoundQueue
 * until the player redirects it. The constructor starts the opener. open() sets m_ready under
 * m_readyMutex, then wakes waitReady() and calls notify. takeThread() and handAudioTo() act only
 * once ready. The destructor cancels the open, joins the opener, and only then drops the decoder,
 * before the staged queue.
 */
#include "engine/trip/next_clip.h"

#include "engine/source/media_source.h"

#include <chrono>

namespace tolvin::engine {

NextClip::NextClip(Setup setup) : m_setup(std::move(setup))
{
    if (m_setup.withAudio) {
        // The first argument is rate × channels × 2 bytes, e.g. 48000 × 2 × 2 = 192000 for stereo;
        // the second is channels × 2.
        m_staged = std::make_unique<SoundQueue>(m_setup.sampleRate * m_setup.channels * 2, m_setup.channels * 2);
        m_staged->restart(m_setup.generation);
    }
    m_opener = std::thread([this] { open(); });
}

NextClip::~NextClip()
{
    m_cancel.store(true);
    m_opener.join();  // the open gives up at its next read
    m_thread.reset();  // joins the decoder before the staged buffer goes
}

void NextClip::open()
{
    std::unique_ptr<MediaSource> source = MediaSource::open(m_setup.path, m_setup.withAudio, m_setup.deadlineMs,
                                                            nullptr, &m_cancel, {true, m_setup.notify});
    if (source && !m_cancel.load()) {
        std::unique_ptr<AudioPipeline> pipeline;
        if (m_staged && source->audioStream()) {
            pipeline = std::make_unique<AudioPipeline>();
            if (pipeline->open(source->audioStream(), m_setup.sampleRate, m_setup.channels))
                pipeline->setTempo(m_setup.tempo);
            else
                pipeline.reset();
        }
        // Written before m_ready is stored, so anyone who sees ready() also sees this value.
        m_hasAudio = pipeline != nullptr;

        QueuedFrame first = takeFirstFrame(*source, QueuedFrame::Kind::Frame);
        const QSize picture = m_setup.area.isEmpty() ? QSize() : fitInside(source->displaySize(), m_setup.area);
        if (!picture.isEmpty()) {
            FrameConverter converter;
            first.picture = converter.toImage(first.frame.get(), picture);
        }
        m_thread = std::make_unique<DecoderThread>(std::move(source), std::move(pipeline),
                                                   m_hasAudio ? m_staged.get() : nullptr, m_setup.notify,
                                                   std::move(first), picture, m_setup.generation);
        m_thread->setTempo(m_setup.tempo);
    }
    {
        std::lock_guard lock(m_readyMutex);
        // Set under the mutex so a waiter that is between checking the predicate and sleeping
        // cannot miss the notify. It is set even when the open failed, which is what lets failed()
        // report it.
        m_ready.store(true);
    }
    m_readyChanged.notify_all();
    if (m_setup.notify) m_setup.notify();
}

bool NextClip::waitReady(int timeoutMs)
{
    std::unique_lock lock(m_readyMutex);
    return m_readyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ready(); });
}

void NextClip::handAudioTo(SoundQueue* device)
{
    if (hasAudio() && m_thread) m_thread->redirectPcm(device);
}

// Before ready the opener may still be writing m_thread, so nothing is moved. After the move,
// m_thread is empty and failed() turns true.
std::unique_ptr<DecoderThread> NextClip::takeThread() { return ready() ? std::move(m_thread) : nullptr; }

}  // namespace tolvin::engine
