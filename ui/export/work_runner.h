#pragma once
// Runs one export or repair on a thread of its own, so the window stays
// responsive: progress() reports whole percents and finished() the result,
// both on the GUI thread. cancel() asks the work to stop; the work then ends
// with Cancelled and leaves no file. Destroying the runner cancels and waits.

#include "export_work.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace tolvin {

class WorkRunner : public QObject {
    Q_OBJECT
public:
    using Work = std::function<WorkResult(const WorkControl&)>;

    explicit WorkRunner(QObject* parent = nullptr);
    ~WorkRunner() override;

    void start(Work work);
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    void progress(int percent);
    void finished(const tolvin::WorkResult& result);

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<int> percent{0};
        WorkResult result;
    };
    void poll();
    void end();

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    QTimer m_poll;
    int m_shown = -1;
};

}  // namespace tolvin
