#include "background_priority.h"

#include <QString>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvin {

namespace {

#if defined(Q_OS_LINUX)
// From linux/ioprio.h, which not every C library exposes.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioWhoProcess = 1;  // with a thread id: that thread
#endif

}  // namespace

BackgroundPriority enterBackgroundPriority()
{
    BackgroundPriority done;
    if (qEnvironmentVariable("TOLVIN_BACKGROUND_PRIORITY") == QLatin1String("normal")) return done;
#if defined(Q_OS_LINUX)
    sched_param param{};
    param.sched_priority = 0;
    done.cpu = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    const long tid = syscall(SYS_gettid);
    done.disk = syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift) == 0;
#endif
    return done;
}

BackgroundPriority currentBackgroundPriority()
{
    BackgroundPriority now;
#if defined(Q_OS_LINUX)
    int policy = 0;
    sched_param param{};
    now.cpu = pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE;
    const long tid = syscall(SYS_gettid);
    const long io = syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    now.disk = io >= 0 && (io >> kIoprioClassShift) == kIoprioClassIdle;
#endif
    return now;
}

}  // namespace tolvin
