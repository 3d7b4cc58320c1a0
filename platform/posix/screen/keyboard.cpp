// The local keyboard and the wait for something to happen. Bytes from the
// terminal go through the key decoder; the wait blocks in poll() on the
// terminal, the caller's line and the signal pipe, so an idle door sleeps.
// A caller's hang-up wakes it too, so the door never waits for a caller
// who has gone.
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "platform/posix/screen/keyboard.h"
#include "platform/posix/screen/screen.h"
#include "platform/posix/signals.h"
#include "platform/posix/watchwait.h"

KeyDecoder PosixKeys;
bool PosixKeysDead = false;

bool PosixPumpKeys() {
    int fd = PosixKeyFd();
    int64_t now = PlatMonotonicMs();
    while (fd >= 0 && !PosixKeysDead) {
        struct pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        uint8_t buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        if (n <= 0) {
            PosixKeysDead = true; // the terminal went away
            break;
        }
        for (ssize_t i = 0; i < n; ++i) KeyDecoderFeed(PosixKeys, buf[i], now);
        if (size_t(n) < sizeof buf) break;
    }
    KeyDecoderExpire(PosixKeys, now);
    // A watcher's keys are local keys too.
    PosixWatchPump(PosixKeys.Out);
    return !PosixKeys.Out.empty();
}

bool PlatKeyPressed() {
    PosixInstallSignals();
    return PosixPumpKeys();
}

uint8_t PlatReadKey() {
    PosixInstallSignals();
    for (;;) {
        if (PosixPumpKeys()) {
            uint8_t k = PosixKeys.Out.front();
            PosixKeys.Out.pop_front();
            return k;
        }
        int fd = PosixKeysDead ? -1 : PosixKeyFd();
        bool watcher = fd < 0 && PlatWatchTyping();
        if ((fd < 0 && !watcher) || PosixSignals.EndRequested) {
            // No key can come: an extended key that means nothing, so the
            // caller goes back to its loop and sees why.
            PosixKeys.Out.push_back(0);
            return 0;
        }
        int timeout = -1;
        int64_t due = KeyDecoderDeadline(PosixKeys);
        if (due >= 0) timeout = int(std::max<int64_t>(0, due - PlatMonotonicMs()));
        struct pollfd p[2 + PosixWatchMaxFds] = {{PosixSignals.WakeRead, POLLIN, 0}};
        int n = 1;
        if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        int watchAt = n;
        if (watcher) n += PosixWatchFds(p + n);
        if (poll(p, nfds_t(n), timeout) > 0) {
            if (p[0].revents & POLLIN) {
                PosixDrainWake();
                if (PosixSignals.Resized) PosixScreenResize();
            }
            if (watcher) PosixWatchWoken(p + watchAt, n - watchAt);
        }
    }
}

void PlatWaitEvent(int timeoutMs, bool wakeOnKeys, bool wakeOnLine) {
    PosixInstallSignals();
    int64_t end = PlatMonotonicMs() + std::max(timeoutMs, 0);
    for (;;) {
        if (PosixSignals.EndRequested) return;
        if (PosixSignals.Resized) PosixScreenResize();
        if (wakeOnKeys && PosixPumpKeys()) return;
        int64_t now = PlatMonotonicMs();
        if (now >= end) return;
        int64_t wait = end - now;
        int64_t due = wakeOnKeys ? KeyDecoderDeadline(PosixKeys) : -1;
        if (due >= 0) wait = std::min(wait, std::max<int64_t>(0, due - now));
        int check = PosixLineCheckMs();
        if (check >= 0) wait = std::min<int64_t>(wait, check);

        struct pollfd p[2 + PosixLineMaxFds + PosixWatchMaxFds];
        nfds_t n = 0;
        p[n++] = {PosixSignals.WakeRead, POLLIN, 0};
        int keyFd = PosixKeysDead || !wakeOnKeys ? -1 : PosixKeyFd();
        if (keyFd >= 0) p[n++] = {keyFd, POLLIN, 0};
        // The line is watched even when its bytes are not wanted, for a
        // hang-up; it wakes the wait once, not every time.
        nfds_t lineAt = n;
        int lineFds = PosixLineWatch(p + n, wakeOnLine);
        n += nfds_t(lineFds);
        // The watch is always served (a watcher attaching, taking frames);
        // its keys end the wait as local keys do.
        nfds_t watchAt = n;
        int watchFds = PosixWatchFds(p + n);
        n += nfds_t(watchFds);
        int ready = poll(p, n, int(wait));
        if (PosixLineCarrierDropped()) return;
        if (ready <= 0) continue;
        if (p[0].revents & POLLIN) PosixDrainWake();
        bool watchWoken = PosixWatchWoken(p + watchAt, watchFds);
        // A received byte, or the line hung up: the door looks at the line.
        if (PosixLineWoken(p + lineAt, lineFds)) return;
        if (watchWoken && wakeOnKeys) return;
    }
}
