#pragma once
// The clip that follows the playing one on a trip, opened ahead of time so
// that it starts without a gap.
//
// The open (demuxer, length, first frame) runs on a thread of its own, so
// the display never waits for it. Then a DecoderThread decodes the clip's
// first frames into its queue (the first frame at its head) and its sound
// into a SoundQueue of its own, both tagged with the generation the player
// gave the clip, where the sound waits until the
// player hands it to the device (handAudioTo) behind the playing clip's
// last sound. The player takes the decoder over when the playing clip's
// last frame has had its time.
//
// Threads: every public function on the GUI thread; `notify` is called on
// the opening thread when the open has finished, and later on the decoder
// thread as DecoderThread calls it.

#include "engine/decode/decoder_thread.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvin::engine {

class NextClip {
public:
    struct Setup {
        QString path;
        bool withAudio = false;  // a device plays sound: decode the clip's sound for it
        int sampleRate = 0;  // the device's format
        int channels = 0;
        quint64 generation = 0;  // tags the clip's pictures and sound
        double tempo = 1.0;  // the playing rate
        QSize area;  // the display area frames are fitted into
        int deadlineMs = 5000;  // the open gives up after this
        std::function<void()> notify;
    };

    explicit NextClip(Setup setup);  // starts opening
    ~NextClip();  // cancels the open, stops the decoder, and joins them
    NextClip(const NextClip&) = delete;
    NextClip& operator=(const NextClip&) = delete;

    const QString& path() const { return m_setup.path; }
    // True once the open has finished, well or not.
    bool ready() const { return m_ready.load(); }
    // Waits at most `timeoutMs` for ready(); true when ready.
    bool waitReady(int timeoutMs);
    // Ready, and nothing there can be played.
    bool failed() const { return ready() && !m_thread; }
    // Ready and playable: the clip has sound for the device.
    bool hasAudio() const { return ready() && m_hasAudio; }
    // Ready and playable: the decoder (its queue starts with the first frame).
    DecoderThread* thread() const { return ready() ? m_thread.get() : nullptr; }

    // Moves the sound decoded so far into `device` and sends the rest there.
    void handAudioTo(SoundQueue* device);
    // Gives the decoder to the player (ready and playable only).
    std::unique_ptr<DecoderThread> takeThread();

private:
    void open();

    Setup m_setup;
    std::unique_ptr<SoundQueue> m_staged;  // the clip's sound until handAudioTo()
    std::unique_ptr<DecoderThread> m_thread;
    bool m_hasAudio = false;
    std::atomic<bool> m_ready{false};  // set once, under m_readyMutex, with m_readyChanged told
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    std::atomic<bool> m_cancel{false};  // set by the destructor: the open gives up
    std::thread m_opener;
};

}  // namespace tolvin::engine
