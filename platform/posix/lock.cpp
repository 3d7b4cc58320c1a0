// Waiting for another program's lock on a shared file, with a time limit.
#include <cerrno>
#include <csignal>
#include <sys/file.h>
#include <sys/time.h>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t LockAlarm = 0;

void OnLockAlarm(int) { LockAlarm = 1; }

int Lock(int fd, int kind, int timeoutMs) {
    if (::flock(fd, kind | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    // No wait asked for: the timer below could fire before the blocking
    // call is entered and leave it to the timer's next round.
    if (timeoutMs <= 0) return EWOULDBLOCK;

    // A blocking flock() is woken when the holder lets go; the timer's
    // signal (no SA_RESTART) ends the wait at the time limit. The timer
    // keeps firing after it expires, so a signal that lands just before the
    // call is entered cannot leave it blocked for good.
    LockAlarm = 0;
    struct sigaction sa {}, old {};
    sa.sa_handler = OnLockAlarm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, &old);
    struct itimerval t {}, oldTimer {};
    t.it_value.tv_sec = timeoutMs / 1000;
    t.it_value.tv_usec = (timeoutMs % 1000) * 1000 + 1;
    t.it_interval.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &t, &oldTimer);
    int result = 0;
    while (::flock(fd, kind) != 0) {
        if (errno != EINTR) {
            result = errno;
            break;
        }
        if (LockAlarm) {
            result = EWOULDBLOCK;
            break;
        }
    }
    struct itimerval off {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    return result;
}

} // namespace

int PlatLockExclusive(int fd, int timeoutMs) { return Lock(fd, LOCK_EX, timeoutMs); }
int PlatLockShared(int fd, int timeoutMs) { return Lock(fd, LOCK_SH, timeoutMs); }
