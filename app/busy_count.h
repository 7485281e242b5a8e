#pragma once
// Counts a window's handlers now on the stack, so that a window closed during
// one of them (a close from inside an event run the handler started) is
// deleted only after the outermost has returned.
//
// Threads: GUI thread only.

#include <QObject>
#include <QPointer>

namespace tolvin {

class BusyCount {
public:
    // Marks one handler as running while it lives.
    class Hold {
    public:
        explicit Hold(BusyCount& count);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BusyCount& m_count;
    };

    // Deletes `window` later: now when no handler runs, else once the last
    // one returns.
    void deleteWhenIdle(QObject* window);

private:
    int m_running = 0;
    QPointer<QObject> m_toDelete;
};

}  // namespace tolvin
