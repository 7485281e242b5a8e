#pragma once
// The check of a cut recording's last pictures (decodablePictures(),
// clip_tail.h) on a thread of its own, so that opening the clip does not wait
// for it: the clip is shown and played with the length its complete chunks
// give, and MediaSource shortens that to the last picture that decodes when
// the check's result comes.
//
// Threads: the constructor, stop() and the destructor on the owner's thread
// (any one thread); the check runs on a thread of its own and calls `done`
// there.

#include "engine/av_util.h"
#include "engine/source/avi_scan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvin {
class InputFile;
}

namespace tolvin::engine {

class LastPictureCheck {
public:
    // Starts checking `chunks` (a video stream's, in file order) of `file`,
    // whose codec `params` describe (copied here). `file` must outlive this
    // object. `done` gets what decodablePictures() found, once, on the check's
    // thread, unless stop() came first. `keepGoing`, when given, is asked
    // between chunks too: false ends the check without a result.
    LastPictureCheck(const InputFile& file, std::vector<AviChunk> chunks, const AVCodecParameters* params,
                     std::function<void(int64_t pictures)> done, std::function<bool()> keepGoing = {});
    // stop(), then joins the check's thread, which ends at its next chunk
    // (one picture decoded at most).
    ~LastPictureCheck();
    LastPictureCheck(const LastPictureCheck&) = delete;
    LastPictureCheck& operator=(const LastPictureCheck&) = delete;

    // The result is no longer wanted: once this returns, `done` is never
    // called (or has already returned), and the check ends at its next chunk.
    void stop();
    // False when no thread could be had: there is no check and no result.
    bool running() const { return m_thread.joinable(); }

private:
    struct Shared {
        std::mutex mutex;  // held while `done` runs and while stop() marks the end
        bool stopped = false;
        std::atomic<bool> stopRequested{false};
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_thread;
};

}  // namespace tolvin::engine
