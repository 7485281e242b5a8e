/*
 * Runs decodablePictures() over a cut clip's chunks on a thread of its own and hands the count to
 * `done` unless stop() came first. The thread and the owner share one Shared block: stop() sets
 * the flag the thread polls between chunks, then takes the mutex, so a `done` already running
 * finishes first and a later one sees `stopped`. The destructor stops, then joins.
 */
#include "engine/source/last_picture_check.h"

#include "engine/source/clip_tail.h"

#include <system_error>

namespace tolvin::engine {

namespace {

struct AvCodecParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using AvCodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersFree>;

}  // namespace

LastPictureCheck::LastPictureCheck(const InputFile& file, std::vector<AviChunk> chunks, const AVCodecParameters* params,
                                   std::function<void(int64_t)> done, std::function<bool()> keepGoing)
{
    AvCodecParametersPtr ownParams(avcodec_parameters_alloc());
    // When the parameters cannot be allocated or copied, no thread starts, so running() is false.
    if (!ownParams || avcodec_parameters_copy(ownParams.get(), params) < 0) return;
    try {
        m_thread = std::thread([&file, chunks = std::move(chunks), params = std::move(ownParams),
                                done = std::move(done), keepGoing = std::move(keepGoing), shared = m_shared] {
            const int64_t pictures = decodablePictures(file, chunks, params.get(), [&] {
                return !shared->stopRequested.load() && (!keepGoing || keepGoing());
            });
            // A negative count means the check was ended early, so there is no result to report.
            if (pictures < 0) return;
            std::lock_guard lock(shared->mutex);
            if (!shared->stopped) done(pictures);
        });
    } catch (const std::system_error&) {
        // No thread to be had: no check, the length stays what the chunks give.
    }
}

LastPictureCheck::~LastPictureCheck()
{
    stop();
    if (m_thread.joinable()) m_thread.join();
}

void LastPictureCheck::stop()
{
    m_shared->stopRequested.store(true);
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
}

}  // namespace tolvin::engine
