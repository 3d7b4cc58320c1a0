// The local screen and keyboard on a pseudo-terminal that the test holds:
// a child process takes it as its terminal, the test reads what is drawn and
// types keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// CI may run the tests with standard input (or output) closed. The
// pseudo-terminal helpers expect descriptors 0-2 to be taken, so that the
// ones they open land above them: fill any gap with /dev/null.
const bool StandardDescriptorsOpen = [] {
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) return false;
    return true;
}();

int ReadyFd = -1; // the child's end of the "ready for keys" pipe

void TellParentReady() { [[maybe_unused]] ssize_t n = write(ReadyFd, "r", 1); }

// Keys the child read within a few seconds, until want of them came.
std::string ReadKeys(size_t want) {
    std::string keys;
    int64_t end = PlatMonotonicMs() + 5000;
    while (keys.size() < want && PlatMonotonicMs() < end) {
        PlatWaitEvent(200);
        while (PlatKeyPressed() && keys.size() < want) keys += char(PlatReadKey());
    }
    return keys;
}

std::vector<Cell> Picture() {
    std::vector<Cell> cells(ScreenCols * ScreenRows);
    cells[0] = {'A', 0x1E};
    cells[1] = {0xB0, 0x4F};
    cells[2] = {0x01, 0x8E};
    cells[ScreenCols * ScreenRows - 1] = {'Z', 0x07};
    return cells;
}

struct PtyChild {
    int Master = -1, Slave = -1;
    int Ready[2] = {-1, -1};
    pid_t Pid = -1;
    struct termios Before {};
    std::thread Reader;
    std::mutex Lock;
    std::string Out;
    std::atomic<bool> Stop{false};

    void Start(int cols, int rows, const char* term, const std::function<int()>& body) {
        struct winsize ws {};
        ws.ws_col = (unsigned short)cols;
        ws.ws_row = (unsigned short)rows;
        ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, &ws), 0);
        ASSERT_EQ(tcgetattr(Slave, &Before), 0);
        ASSERT_EQ(pipe(Ready), 0);
        fflush(stdout);
        Pid = fork();
        if (Pid == 0) {
            alarm(20); // a hang fails the test instead of stopping the run
            setsid();
            ioctl(Slave, TIOCSCTTY, 0);
            dup2(Slave, STDIN_FILENO);
            dup2(Slave, STDOUT_FILENO);
            close(Master);
            close(Ready[0]);
            ReadyFd = Ready[1];
            setenv("TERM", term, 1);
            _exit(body());
        }
        close(Ready[1]);
        Reader = std::thread([this] {
            while (!Stop) {
                struct pollfd p {Master, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                char buf[4096];
                ssize_t n = read(Master, buf, sizeof buf);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> g(Lock);
                Out.append(buf, size_t(n));
            }
        });
    }

    bool WaitReady() {
        struct pollfd p {Ready[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        char c;
        return read(Ready[0], &c, 1) == 1;
    }

    void Type(const std::string& keys) { ASSERT_EQ(write(Master, keys.data(), keys.size()), ssize_t(keys.size())); }

    std::string Output() {
        std::lock_guard<std::mutex> g(Lock);
        return Out;
    }

    // Waits up to 5 s until the output from position from on holds needle.
    bool OutputShows(const std::string& needle, size_t from = 0) {
        for (int i = 0; i < 500; ++i) {
            std::string out = Output();
            if (out.size() > from && out.find(needle, from) != std::string::npos) return true;
            PlatDelay(10);
        }
        return false;
    }

    // The child's exit code, or 1000 + the signal that killed it.
    int Finish() {
        int status = 0;
        waitpid(Pid, &status, 0);
        Stop = true;
        Reader.join();
        // The child is gone: what it wrote is all in the master already.
        for (;;) {
            struct pollfd p {Master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) break;
            char buf[4096];
            ssize_t n = read(Master, buf, sizeof buf);
            if (n <= 0) break;
            Out.append(buf, size_t(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // The terminal's modes are those it had before the child took it.
    bool ModesRestored() {
        struct termios now {};
        if (tcgetattr(Slave, &now) != 0) return false;
        return now.c_iflag == Before.c_iflag && now.c_oflag == Before.c_oflag &&
               now.c_lflag == Before.c_lflag && now.c_cflag == Before.c_cflag;
    }

    ~PtyChild() {
        if (Reader.joinable()) {
            Stop = true;
            Reader.join();
        }
        for (int fd : {Master, Slave, Ready[0]})
            if (fd >= 0) close(fd);
    }
};

size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(Screen, NoTerminalWhenStandardInputAndOutputAreNotTerminals) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        const std::string why = "The local screen needs a terminal, and standard input is not one.";
        bool ok = PlatScreenCheck() == ScreenOpenResult::NoTerminal && PlatScreenMessage() == why;
        ok = ok && PlatScreenOpen() == ScreenOpenResult::NoTerminal && PlatScreenMessage() == why;
        std::vector<Cell> cells = Picture();
        PlatScreenShow(cells.data(), 1, 1, true); // all harmless without a screen
        PlatBeep();
        PlatScreenClose();
        ok = ok && !PlatKeyPressed();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A terminal the mirror cannot take is found by the check as by the open,
// with the reason, and is left as it was: nothing drawn, modes unchanged.
TEST(Screen, ATerminalThatCannotTakeTheScreenIsToldWhyAndLeftAsItWas) {
    struct Case {
        int Cols, Rows;
        const char* Term;
        bool OutputToNull;
        ScreenOpenResult Found;
        const char* Why;
    } cases[] = {
        {80, 25, "xterm", true, ScreenOpenResult::NoTerminal,
         "The local screen needs a terminal, and standard output is not one."},
        {80, 25, "", false, ScreenOpenResult::NoTerminal, "The local screen needs a terminal, and TERM is not set."},
        {80, 25, "no-such-terminal-type", false, ScreenOpenResult::NoTerminal,
         "The local screen needs a terminal type that places the cursor; TERM is 'no-such-terminal-type'."},
        {70, 20, "xterm", false, ScreenOpenResult::TooSmall,
         "The local screen needs at least 80 x 25; this terminal is 70 x 20."},
        {80, 24, "xterm", false, ScreenOpenResult::TooSmall,
         "The local screen needs at least 80 x 25; this terminal is 80 x 24."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Cols) + "x" + std::to_string(c.Rows) + " TERM=" + c.Term);
        PtyChild pty;
        pty.Start(c.Cols, c.Rows, c.Term, [&c] {
            if (c.OutputToNull) dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            if (PlatScreenCheck() != c.Found) return 1;
            if (PlatScreenMessage() != c.Why) return 2;
            if (PlatScreenOpen() != c.Found) return 3;
            if (PlatScreenMessage() != c.Why) return 4;
            return PlatKeyPressed() ? 5 : 0;
        });
        EXPECT_EQ(pty.Finish(), 0);
        EXPECT_EQ(pty.Output(), "");
        EXPECT_TRUE(pty.ModesRestored());
    }
}

class ScreenOnTerminal : public ::testing::TestWithParam<const char*> {};

// Draws, reads the keys that the test types, lends the terminal to a
// program and takes it back, and gives it back at the end.
TEST_P(ScreenOnTerminal, MirrorsKeysAndGivesTheTerminalBack) {
    PtyChild pty;
    pty.Start(80, 25, GetParam(), [] {
        ScreenOpenResult r = PlatScreenOpen();
        if (r == ScreenOpenResult::NoTerminal) return 10; // no description of this type here
        if (r != ScreenOpenResult::Opened) return 11;
        std::vector<Cell> cells = Picture();
        PlatScreenShow(cells.data(), 5, 3, true);
        TellParentReady();
        const std::string want = std::string("\0\x40" "q" "\0\x20" "\0\x20" "\0\x47" "\0\x47" "\0\x43" "\r\b", 15);
        std::string got = ReadKeys(want.size());
        if (got != want) {
            for (char c : got) fprintf(stderr, "%02x ", uint8_t(c));
            fprintf(stderr, "\n");
            return 12;
        }
        if (PlatRunProgram("/bin/true") != 0) return 13;
        TellParentReady();
        if (ReadKeys(1) != "z") return 14;
        PlatScreenClose();
        PlatScreenClose(); // twice is harmless
        return 0;
    });
    ASSERT_TRUE(pty.WaitReady());
    pty.Type("\x1b[17~q\x1b" "d\x1b" "D\x1b[1~\x1bOH\x1b[20~\r\x7f");
    ASSERT_TRUE(pty.WaitReady());
    pty.Type("z");
    int rc = pty.Finish();
    if (rc == 10) GTEST_SKIP() << "no terminal description for " << GetParam();
    EXPECT_EQ(rc, 0);
    std::string out = pty.Output();
    EXPECT_NE(out.find('A'), std::string::npos);
    EXPECT_NE(out.find('Z'), std::string::npos);
    EXPECT_NE(out.find("\xe2\x98\xba"), std::string::npos); // 0x01 as its smiling face
    // Drawn once, and once more in full after the program gave the terminal back.
    EXPECT_EQ(Count(out, "\xe2\x96\x91"), 2u);
    EXPECT_TRUE(pty.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenOnTerminal, ::testing::Values("xterm", "screen", "tmux-256color"),
                         [](const ::testing::TestParamInfo<const char*>& tp) {
                             std::string n = tp.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(Screen, ResizeRedrawsAndShrinkingBelowTheMinimumKeepsGoing) {
    PtyChild pty;
    pty.Start(80, 25, "xterm", [] {
        if (PlatScreenOpen() != ScreenOpenResult::Opened) return 1;
        std::vector<Cell> cells = Picture();
        PlatScreenShow(cells.data(), 1, 1, true);
        TellParentReady();
        if (ReadKeys(1) != "a") return 2; // the resize comes before this key
        cells[100] = {'Q', 0x07};
        PlatScreenShow(cells.data(), 80, 25, false);
        PlatScreenClose();
        return 0;
    });
    ASSERT_TRUE(pty.WaitReady());
    ASSERT_TRUE(pty.OutputShows("Z")); // the first picture is all out
    size_t before = pty.Output().size();
    struct winsize ws {};
    ws.ws_col = 60;
    ws.ws_row = 20;
    ASSERT_EQ(ioctl(pty.Master, TIOCSWINSZ, &ws), 0);
    // The redraw shows what fits: the shade in column 2, not the Z at 80,25.
    EXPECT_TRUE(pty.OutputShows("\xe2\x96\x91", before));
    pty.Type("a");
    EXPECT_EQ(pty.Finish(), 0);
    std::string afterResize = pty.Output().substr(before);
    EXPECT_EQ(afterResize.find('Z'), std::string::npos) << ::testing::PrintToString(afterResize);
    EXPECT_NE(afterResize.find('Q'), std::string::npos); // and it went on drawing
    EXPECT_TRUE(pty.ModesRestored());
}

TEST(Screen, CrashGivesTheTerminalBack) {
    PtyChild pty;
    pty.Start(80, 25, "xterm", [] {
        struct rlimit none {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (PlatScreenOpen() != ScreenOpenResult::Opened) return 1;
        std::vector<Cell> cells = Picture();
        PlatScreenShow(cells.data(), 1, 1, false);
        raise(SIGSEGV);
        return 2;
    });
    EXPECT_EQ(pty.Finish(), 1000 + SIGSEGV);
    EXPECT_TRUE(pty.ModesRestored());
    std::string out = pty.Output();
    EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos); // the normal screen again
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos);   // the cursor shown again
}

} // namespace
