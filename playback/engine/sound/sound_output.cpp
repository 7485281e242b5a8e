#include "engine/sound/sound_output.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace tolvin::engine {

namespace {

constexpr double kBufferSeconds = 0.2;  // what the server holds ahead of the sink (mpv keeps as much)
constexpr double kRequestSeconds = 0.02;  // the server asks for sound in pieces of at least this
constexpr double kStartSeconds = 0.01;  // playback (re)starts once this much is there
constexpr double kTimingEvery = 0.02;  // seconds between questions to the server while playing
constexpr double kRetryEvery = 1.0;  // seconds between connection attempts after a failure
// A pause waits this long for a Play that follows at once (a rate change
// made while paused): the sound then goes on without a cork and uncork.
constexpr double kPauseGrace = 0.005;
constexpr double kMaxWriteSeconds = 0.02;  // per take: a command waits for one piece at most

uint32_t bytesFor(double seconds) { return uint32_t(seconds * SoundOutput::kRate) * SoundOutput::kBytesPerFrame; }

int64_t bytesForUsec(pa_usec_t usec)
{
    return int64_t(double(usec) * 1e-6 * SoundOutput::kRate) * SoundOutput::kBytesPerFrame;
}

const pa_sample_spec& streamFormat()
{
    static const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(SoundOutput::kRate), uint8_t(SoundOutput::kChannels)};
    return format;
}

}  // namespace

// Everything of PulseAudio's; used on the sound thread only (wake() excepted).
class SoundOutput::Thread {
public:
    explicit Thread(SoundOutput& owner) : m_owner(owner), m_loop(pa_mainloop_new())
    {
        m_chunk.resize(bytesFor(kMaxWriteSeconds));
    }
    ~Thread()
    {
        if (m_loop) pa_mainloop_free(m_loop);
    }
    // Any thread: interrupts the loop's wait.
    void wake()
    {
        if (m_loop) pa_mainloop_wakeup(m_loop);
    }
    void run();

private:
    struct Mark {  // where a piece of sound starts in what was written since the last flush
        int64_t offset;
        quint64 generation;
        double clip;
        double tempo;
    };

    void connect();
    void close(bool failed);
    void createStream();
    void setCorked(bool corked, bool halt);
    void flush(quint64 generation);
    void feed();
    void askTiming();
    void onTiming();
    void publish(const AudioReading& reading);
    static void contextState(pa_context* context, void* self);
    static void streamState(pa_stream* stream, void* self);
    static void timingDone(pa_stream* stream, int success, void* self);
    static void underflow(pa_stream* stream, void* self);

    SoundOutput& m_owner;
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_streamReady = false;
    bool m_broken = false;  // the context or stream failed: closed at the next turn of the loop
    bool m_corked = true;
    quint64 m_generation = 0;  // the generation flushed to last
    int64_t m_written = 0;  // bytes written since the last flush (or the stream's start)
    std::deque<Mark> m_marks;
    int m_timingPending = 0;
    double m_lastTiming = 0;
    double m_retryAt = 0;
    double m_pauseSince = -1;  // when a pause was first seen (-1: playing)
    AudioReading m_last;
    std::vector<char> m_chunk;
};

void SoundOutput::Thread::run()
{
    if (!m_loop) {
        close(true);
        return;
    }
    connect();
    for (;;) {
        Commands c;
        {
            std::lock_guard lock(m_owner.m_mutex);
            c = m_owner.m_commands;
            m_owner.m_commands.playKick = m_owner.m_commands.flush = m_owner.m_commands.fail = false;
            m_owner.m_commandPending.store(false);
        }
        if (c.quit) break;
        if (c.fail || m_broken) close(true);
        if (c.flush) flush(c.flushGeneration);
        const double now = monotonicSeconds();
        if (!m_context && (c.playKick || now >= m_retryAt)) connect();
        if (c.playing)
            m_pauseSince = -1;
        else if (m_pauseSince < 0)
            m_pauseSince = now;
        const bool graced = !c.playing && !c.stalled && !c.flush && now - m_pauseSince < kPauseGrace;
        if (m_streamReady) {
            if (!graced) setCorked(!c.playing || c.stalled, !c.playing);
            if (!m_corked) feed();  // a corked stream takes nothing: stopped is stopped
            if (!m_corked && m_timingPending < 2 && now - m_lastTiming >= kTimingEvery) askTiming();
        }
        int timeoutUs = -1;
        if (m_streamReady && !m_corked) timeoutUs = int(kTimingEvery * 1e6 / 2);
        if (graced)
            timeoutUs = int((kPauseGrace - (now - m_pauseSince)) * 1e6) + 200;
        else if (!m_context)
            timeoutUs = int(std::max(0.0, m_retryAt - now) * 1e6) + 1000;
        if (pa_mainloop_prepare(m_loop, timeoutUs) < 0 || pa_mainloop_poll(m_loop) < 0 ||
            pa_mainloop_dispatch(m_loop) < 0)
            break;
    }
    close(false);
}

void SoundOutput::Thread::connect()
{
    m_broken = false;
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), "TOLVIN");
    if (!m_context) {
        close(true);
        return;
    }
    pa_context_set_state_callback(m_context, &Thread::contextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) close(true);
}

void SoundOutput::Thread::close(bool failed)
{
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_streamReady = false;
    m_broken = false;
    m_corked = true;
    m_timingPending = 0;
    m_written = 0;
    m_marks.clear();
    m_retryAt = monotonicSeconds() + kRetryEvery;
    m_owner.m_ready.store(false);
    if (failed) {
        m_owner.m_failed.store(true);
        AudioReading reading = m_last;
        reading.failed = true;
        reading.tempo = 0;
        publish(reading);
    }
    std::lock_guard lock(m_owner.m_mutex);
    m_owner.m_readyChanged.notify_all();
}

void SoundOutput::Thread::contextState(pa_context* context, void* self)
{
    auto* t = static_cast<Thread*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        t->createStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        t->m_broken = true;
        break;
    default:
        break;
    }
}

void SoundOutput::Thread::createStream()
{
    m_stream = pa_stream_new(m_context, "TOLVIN", &streamFormat(), nullptr);
    if (!m_stream) {
        m_broken = true;
        return;
    }
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = bytesFor(kBufferSeconds);
    attr.prebuf = bytesFor(kStartSeconds);
    attr.minreq = bytesFor(kRequestSeconds);
    attr.fragsize = uint32_t(-1);
    pa_stream_set_state_callback(m_stream, &Thread::streamState, this);
    pa_stream_set_underflow_callback(m_stream, &Thread::underflow, this);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0)
        m_broken = true;
}

void SoundOutput::Thread::streamState(pa_stream* stream, void* self)
{
    auto* t = static_cast<Thread*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        t->m_streamReady = true;
        t->m_corked = true;
        t->m_written = 0;
        t->m_marks.clear();
        t->m_owner.m_failed.store(false);
        t->m_owner.m_ready.store(true);
        t->m_owner.m_streamIndex.store(int(pa_stream_get_index(stream)));
        {
            std::lock_guard lock(t->m_owner.m_mutex);
            t->m_owner.m_readyChanged.notify_all();
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        t->m_broken = true;
        break;
    default:
        break;
    }
}

void SoundOutput::Thread::setCorked(bool corked, bool halt)
{
    if (corked == m_corked) return;
    if (corked && halt) {
        // The clock halts where the sound stops; the server's next answer
        // after the resume tells exactly where that was.
        AudioReading reading = m_last;
        if (reading.valid) reading.clip = reading.clipAt(monotonicSeconds());
        reading.at = monotonicSeconds();
        reading.tempo = 0;
        publish(reading);
    }
    pa_operation* op = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    m_corked = corked;
    m_lastTiming = 0;  // ask at once where the sound is
}

void SoundOutput::Thread::flush(quint64 generation)
{
    m_generation = generation;
    if (m_streamReady) {
        pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }
    m_written = 0;
    m_marks.clear();
    m_lastTiming = 0;
    AudioReading reading;
    reading.generation = generation;
    reading.at = monotonicSeconds();
    publish(reading);
}

void SoundOutput::Thread::feed()
{
    for (;;) {
        size_t room = pa_stream_writable_size(m_stream);
        if (room == size_t(-1)) {
            m_broken = true;
            return;
        }
        // A command (pause, flush) that came meanwhile goes first.
        if (m_owner.m_commandPending.load()) return;
        room = std::min<size_t>(room, m_chunk.size());
        room -= room % kBytesPerFrame;
        if (room == 0) return;
        SoundQueue::Piece piece;
        const qint64 n = m_owner.m_queue.take(m_chunk.data(), qint64(room), &piece);
        if (n <= 0) return;
        if (pa_stream_write(m_stream, m_chunk.data(), size_t(n), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            m_broken = true;
            return;
        }
        m_marks.push_back({m_written, piece.generation, piece.clipTime, piece.tempo});
        m_written += n;
    }
}

void SoundOutput::Thread::underflow(pa_stream* stream, void* self)
{
    auto* t = static_cast<Thread*>(self);
    if (stream != t->m_stream || t->m_corked) return;
    t->m_owner.m_underflows.fetch_add(1);
    t->m_owner.m_lastUnderflowAt.store(monotonicSeconds());
}

void SoundOutput::Thread::askTiming()
{
    pa_operation* op = pa_stream_update_timing_info(m_stream, &Thread::timingDone, this);
    if (!op) return;
    pa_operation_unref(op);
    ++m_timingPending;
    m_lastTiming = monotonicSeconds();
}

void SoundOutput::Thread::timingDone(pa_stream* stream, int success, void* self)
{
    auto* t = static_cast<Thread*>(self);
    if (stream != t->m_stream) return;
    t->m_timingPending = std::max(0, t->m_timingPending - 1);
    if (success) t->onTiming();
}

void SoundOutput::Thread::onTiming()
{
    const pa_timing_info* info = pa_stream_get_timing_info(m_stream);
    if (!info || info->write_index_corrupt || info->read_index_corrupt) return;
    const double at = monotonicSeconds();
    // The sample heard now: what the server has read, less what the sink
    // still holds, plus the time the answer took to come (as libpulse reckons).
    int64_t heard = info->read_index;
    if (!m_corked) heard += bytesForUsec(info->transport_usec) - bytesForUsec(info->sink_usec);
    heard -= info->write_index - m_written;  // as an offset into what was written since the flush
    AudioReading reading;
    reading.at = at;
    reading.generation = m_generation;
    if (m_marks.empty() || heard < 0) {
        // Nothing written since the flush is heard yet (the sink still
        // plays what it had mixed before it).
        publish(reading);
        return;
    }
    heard = std::min(heard, m_written);
    while (m_marks.size() > 1 && m_marks[1].offset <= heard) m_marks.pop_front();
    const Mark& mark = m_marks.front();
    reading.valid = true;
    reading.generation = mark.generation;
    reading.clip = mark.clip + double(heard - mark.offset) / kBytesPerSecond * mark.tempo;
    const bool moving = !m_corked && info->playing && heard < m_written;
    reading.tempo = moving ? mark.tempo : 0;
    reading.ended = heard >= m_written && m_owner.m_queue.drained();
    publish(reading);
}

void SoundOutput::Thread::publish(const AudioReading& reading)
{
    m_last = reading;
    m_owner.m_clock.publish(reading);
}

// ---- SoundOutput ------------------------------------------------------------

bool SoundOutput::deviceAvailable(int timeoutMs)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "TOLVIN probe");
    bool ready = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const double until = monotonicSeconds() + timeoutMs / 1000.0;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) ready = true;
            if (ready || !PA_CONTEXT_IS_GOOD(state)) break;
            const double left = until - monotonicSeconds();
            if (left <= 0) break;
            if (pa_mainloop_prepare(loop, int(left * 1e6)) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

SoundOutput::SoundOutput() : m_thread(std::make_unique<Thread>(*this))
{
    // The decoder keeps a second of sound ready beyond what the server holds.
    m_queue.setLowWater(bytesFor(1.0));
    m_queue.setOnData([this] { m_thread->wake(); });
    m_worker = std::thread([this] { m_thread->run(); });
}

SoundOutput::~SoundOutput()
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.quit = true;
    }
    m_thread->wake();
    m_worker.join();
    m_queue.setOnData({});
}

bool SoundOutput::waitReady(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_readyChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_ready.load() || m_failed.load(); });
    return m_ready.load();
}

void SoundOutput::play()
{
    m_queue.setHeld(false);
    {
        std::lock_guard lock(m_mutex);
        m_commands.playing = true;
        m_commands.playKick = true;
    }
    m_commandPending.store(true);
    m_thread->wake();
}

void SoundOutput::pause()
{
    // Nothing more is taken from the queue from here on, even by a sound
    // thread that has not yet seen the command.
    m_queue.setHeld(true);
    {
        std::lock_guard lock(m_mutex);
        m_commands.playing = false;
    }
    m_commandPending.store(true);
    m_thread->wake();
}

void SoundOutput::flush(quint64 generation)
{
    m_queue.restart(generation);
    {
        std::lock_guard lock(m_mutex);
        m_commands.flush = true;
        m_commands.flushGeneration = generation;
    }
    m_commandPending.store(true);
    m_thread->wake();
}

void SoundOutput::stallForTest(bool stalled)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.stalled = stalled;
    }
    m_commandPending.store(true);
    m_thread->wake();
}

void SoundOutput::simulateFailure()
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.fail = true;
    }
    m_commandPending.store(true);
    m_thread->wake();
}

}  // namespace tolvin::engine
