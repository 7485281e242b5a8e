#pragma once
// What the sound-device tests share: the tap that records what the device
// was given, the server's count of the times it ran dry, the clip time heard,
// the positions the player reported, and waits that run events or not.

#include "engine/sound/sound_output.h"
#include "engine/sound/sound_queue.h"
#include "ffmpeg_movie_player.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace tolvin::test {

using engine::AudioReading;
using engine::monotonicSeconds;
using engine::SoundOutput;
using engine::SoundQueue;

// The sound server is part of the test run (scripts/test starts one); with
// TOLVIN_REQUIRE_ALL=1 its absence fails the test instead of skipping it.
#define REQUIRE_SOUND_DEVICE()                                                                                         \
    do {                                                                                                               \
        if (!SoundOutput::deviceAvailable()) {                                                                         \
            if (qgetenv("TOLVIN_REQUIRE_ALL") == "1") FAIL() << "no sound device (PulseAudio) reachable";              \
            GTEST_SKIP() << "no sound device reachable (start one with scripts/sound_server.sh)";                      \
        }                                                                                                              \
    } while (false)

// What the device read from the player's PCM buffer, block by block.
struct DeviceReads {
    struct Block {
        qint64 atMs;
        QByteArray pcm;
        quint64 generation;  // of the seek (or clip) it was decoded for
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    QElapsedTimer timer;

    explicit DeviceReads(SoundQueue* buffer)
    {
        timer.start();
        buffer->setTap([this](const char* data, qint64 size, quint64 generation) { add(data, size, generation); });
    }
    std::atomic<qint64> bytes{0};  // read so far

    void add(const char* data, qint64 size, quint64 generation)
    {
        std::lock_guard lock(mutex);
        blocks.push_back({timer.elapsed(), QByteArray(data, size), generation});
        bytes += size;
    }
    double seconds() const { return bytes.load() / 4.0 / 48000.0; }
    // Blocks read so far. Read right after a call that holds the queue (a
    // stop, a load), it splits what was read before the call from what was
    // read after it exactly (the tap runs under the queue's lock), which a
    // time stamp of a millisecond cannot. After a seek, which goes on after
    // restarting the queue, ofGeneration() splits exactly.
    size_t count()
    {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
    std::vector<Block> from(size_t index)
    {
        std::lock_guard lock(mutex);
        return std::vector<Block>(blocks.begin() + long(std::min(index, blocks.size())), blocks.end());
    }
    // Blocks of `generation` and later ones (generations only grow).
    std::vector<Block> ofGeneration(quint64 generation)
    {
        std::lock_guard lock(mutex);
        std::vector<Block> out;
        for (const Block& b : blocks)
            if (b.generation >= generation) out.push_back(b);
        return out;
    }
    std::vector<Block> since(qint64 ms)
    {
        std::lock_guard lock(mutex);
        std::vector<Block> out;
        for (const Block& b : blocks)
            if (b.atMs >= ms) out.push_back(b);
        return out;
    }
};

// The sound of `blocks` one after the other.
inline QByteArray joined(const std::vector<DeviceReads::Block>& blocks)
{
    QByteArray out;
    for (const auto& b : blocks) out += b.pcm;
    return out;
}

inline void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Seconds of sound in `blocks`.
inline double secondsOf(const std::vector<DeviceReads::Block>& blocks)
{
    qint64 bytes = 0;
    for (const auto& b : blocks) bytes += b.pcm.size();
    return bytes / 4.0 / 48000.0;
}

// How often the server found the player's stream empty while it played, from
// `sinceMs` on the reads' timer (stamped by DeviceReads) to now: waits for
// the present moment, then counts by the last underflow's time.
inline int dryAfter(tolvin::FfmpegMoviePlayer& player, qint64 sinceMs, const DeviceReads& reads)
{
    const double since = tolvin::engine::monotonicSeconds() - (reads.timer.elapsed() - sinceMs) / 1000.0;
    return player.soundOutput()->lastUnderflowAt() >= since ? 1 : 0;
}

// The deadline of every wait on the sound thread: far beyond what it needs on
// a loaded machine (it needs milliseconds); a wait that fails is a fault.
inline constexpr int kDeviceWaitMs = 5000;

// Waits at most `ms`, running no events, until `done` holds; whether it did.
template <typename Done>
bool waitWithoutEvents(Done done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(1);
    }
    return true;
}

// Waits at most `ms` (running events) until `done` holds; whether it did.
template <typename Done>
bool waitUntil(Done done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
    return true;
}

// The clip time being heard now, as the sound thread last learned it.
inline double heardNow(tolvin::FfmpegMoviePlayer& player)
{
    const AudioReading reading = player.soundOutput()->clock().read();
    return reading.valid ? reading.clipAt(monotonicSeconds()) : -1;
}

// Whether the picture shown is where the sound is heard (within 0.15 s: a
// frame of the 10 fps clip and the reading's carry) within `ms`, running
// events. The picture waits for the sound after the clock comes back from
// the wall clock, so this may take a moment; one that never comes is a fault.
inline bool inStepWithTheSound(tolvin::FfmpegMoviePlayer& player, int ms)
{
    return waitUntil([&] { return std::abs(player.CurrentPosition() - heardNow(player)) < 0.15; }, ms);
}

// Positions reported by the player, with the time of each on `timer`.
struct Positions {
    std::vector<std::pair<qint64, double>> reports;
    QElapsedTimer timer;
    QMetaObject::Connection connection;
    explicit Positions(tolvin::FfmpegMoviePlayer& player)
    {
        timer.start();
        connection = QObject::connect(&player, &tolvin::MoviePlayer::PositionChanged, [this](double p) {
            reports.push_back({timer.elapsed(), p});
        });
    }
    ~Positions() { QObject::disconnect(connection); }
    int countSince(qint64 ms) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [ms](const auto& r) { return r.first >= ms; }));
    }
};

}  // namespace tolvin::test
