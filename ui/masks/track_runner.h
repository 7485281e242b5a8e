#pragma once
// Runs one tracking (trackMasks) on a thread of its own, so the window stays
// responsive: progress() reports whole percents and finished() the result,
// both on the GUI thread. cancel() asks the run to stop; it then ends with
// the masks made so far. Destroying the runner cancels and waits for the
// thread (the tracker looks at the cancel between frames).

#include "mask_tracker.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

class QThread;

namespace tolvin {

class TrackRunner : public QObject {
    Q_OBJECT
public:
    explicit TrackRunner(QObject* parent = nullptr);
    ~TrackRunner() override;

    // Starts `request`; ignored while a run is going.
    void start(const TrackRequest& request);
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }
    // Ends a run at once (cancel, wait) and gives what it made; for the
    // window's end, so that no tracked frame is lost. Nothing running: a
    // failed result.
    TrackResult stopNow();

signals:
    void progress(int percent);
    void finished(const tolvin::TrackResult& result);

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<int> percent{0};
        TrackResult result;
    };
    void poll();
    void end();
    TrackResult join();

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    QTimer m_poll;
    int m_shown = -1;
};

}  // namespace tolvin
