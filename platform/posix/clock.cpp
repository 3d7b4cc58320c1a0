// The clock: time of day, pauses, and a monotonic count for time limits.
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/signals.h"

PlatTime PlatGetTime() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    PlatTime t;
    t.Hour = tm.tm_hour;
    t.Minute = tm.tm_min;
    t.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second is not a PC time
    t.Hundredths = int(ts.tv_nsec / 10000000);
    return t;
}

void PlatDelay(int ms) {
    PosixInstallSignals();
    // Once an end is asked for, nothing is worth waiting for.
    if (ms <= 0 || PosixSignals.EndRequested) return;
    struct timespec left {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (PosixSignals.EndRequested) return;
    }
}

int64_t PlatMonotonicMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t PlatWallClockUs() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int PlatProcessId() { return int(::getpid()); }
