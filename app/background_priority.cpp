/*
 * Lowers the calling thread's CPU and disk-read priority, and reads it back, through its kernel
 * thread id on Linux; on other systems both calls return all flags false. enterBackgroundPriority
 * records which of the two calls succeeded, and currentBackgroundPriority reports whether each is
 * still at the background level.
 */
#include "background_priority.h"

#include <QString>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvin {

namespace {

#if defined(Q_OS_LINUX)
// From linux/ioprio.h, which not every C library exposes.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioLowestLevel = 7;
// The class sits in the bits from 13 up and the level in the low bits: 2 << 13 | 7 = 16384 + 7 =
// 16391.
constexpr int kBackgroundIoprio = kIoprioClassBestEffort << kIoprioClassShift | kIoprioLowestLevel;
constexpr int kBackgroundNice = 19;
constexpr int kIoprioWhoProcess = 1;  // with a thread id: that thread
#endif

}  // namespace

BackgroundPriority enterBackgroundPriority()
{
    BackgroundPriority done;
    if (qEnvironmentVariable("TOLVIN_BACKGROUND_PRIORITY") == QLatin1String("normal")) return done;
#if defined(Q_OS_LINUX)
    const long tid = syscall(SYS_gettid);
    done.cpu = setpriority(PRIO_PROCESS, id_t(tid), kBackgroundNice) == 0;
    done.disk = syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kBackgroundIoprio) == 0;
#endif
    return done;
}

BackgroundPriority currentBackgroundPriority()
{
    BackgroundPriority now;
#if defined(Q_OS_LINUX)
    const long tid = syscall(SYS_gettid);
    // getpriority may return -1 as a real nice value, so errno is cleared first to tell a failure
    // from that value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    now.cpu = errno == 0 && nice >= kBackgroundNice;
    const long io = syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    now.disk = io == kBackgroundIoprio;
#endif
    return now;
}

}  // namespace tolvin
