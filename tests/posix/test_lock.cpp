// Waiting for another program's lock on a shared file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::string LockFile() {
    char tmpl[] = "/tmp/tvlock.XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    close(fd);
    return tmpl;
}

// A child holds the lock for holdMs, then lets go.
pid_t HoldLock(const std::string& path, int holdMs) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        usleep(useconds_t(holdMs) * 1000);
        _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

TEST(SharedFileLock, WaitsForTheReleaseOrGivesUpAtTheTimeLimit) {
    std::string path = LockFile();
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);

    // Released while we wait: taken.
    pid_t holder = HoldLock(path, 150);
    int64_t start = PlatMonotonicMs();
    EXPECT_EQ(PlatLockExclusive(fd, 5000), 0);
    EXPECT_GE(PlatMonotonicMs() - start, 100);
    EXPECT_LT(PlatMonotonicMs() - start, 4000);
    flock(fd, LOCK_UN);
    waitpid(holder, nullptr, 0);

    // Held past the limit: EWOULDBLOCK, and the timer is gone afterwards.
    holder = HoldLock(path, 2000);
    start = PlatMonotonicMs();
    EXPECT_EQ(PlatLockExclusive(fd, 200), EWOULDBLOCK);
    EXPECT_GE(PlatMonotonicMs() - start, 190);
    EXPECT_LT(PlatMonotonicMs() - start, 1500);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    usleep(100000); // a stray alarm would end the test program here
    EXPECT_EQ(PlatLockExclusive(fd, 200), 0);

    close(fd);
    unlink(path.c_str());
}

} // namespace
