// Running programs, the clock, signals and the plain console.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// A scratch directory for the test's files, removed afterwards.
struct ScratchDir {
    std::string Path;
    ScratchDir() {
        char tmpl[] = "/tmp/tvplatXXXXXX";
        Path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string Script(const std::string& name, const std::string& body) {
        std::string p = Path + "/" + name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        chmod(p.c_str(), 0755);
        return p;
    }
};

// Runs fn in a child process (platform state stays out of this one);
// returns its exit code, or -1 when it did not exit normally.
int InChild(const std::function<int()>& fn) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20); // a hang fails the test instead of stopping the run
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunProgram, GivesTheExitStatus) {
    EXPECT_EQ(PlatRunProgram("/bin/true"), 0);
    EXPECT_EQ(PlatRunProgram("/bin/false"), 1);
    ScratchDir dir;
    EXPECT_EQ(PlatRunProgram(dir.Script("three", "exit 3")), 3);
}

TEST(RunProgram, MinusOneWhenItCannotStart) {
    ScratchDir dir;
    EXPECT_EQ(PlatRunProgram("/nonexistent/program"), -1);
    EXPECT_EQ(PlatRunProgram(""), -1);
    EXPECT_EQ(PlatRunProgram(dir.Path), -1); // a directory
    std::string plain = dir.Path + "/plain";
    std::ofstream(plain) << "not a program\n";
    EXPECT_EQ(PlatRunProgram(plain), -1);
}

TEST(RunProgram, PathIsNeverShellInterpreted) {
    ScratchDir dir;
    std::string marker = dir.Path + "/pwned";
    EXPECT_EQ(PlatRunProgram("/bin/true; touch " + marker), -1);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(RunProgram, ProgramGetsTheEnvironmentAndDefaultSignals) {
    ScratchDir dir;
    setenv("TVPLAT_PROBE", "seen", 1);
    std::string out = dir.Path + "/out";
    // An interrupt must still reach the program, though the door ignores it meanwhile.
    std::string prog = dir.Script("probe", "echo \"$TVPLAT_PROBE\" > " + out + "; kill -INT $$; exit 0");
    EXPECT_EQ(PlatRunProgram(prog), 128 + SIGINT);
    std::string seen;
    std::ifstream(out) >> seen;
    EXPECT_EQ(seen, "seen");
    unsetenv("TVPLAT_PROBE");
}

TEST(Clock, TimeOfDayMatchesTheSystemClock) {
    PlatTime t = PlatGetTime();
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    int ours = (t.Hour * 60 + t.Minute) * 60 + t.Second;
    int sys = (tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec;
    int diff = std::abs(ours - sys);
    EXPECT_TRUE(diff <= 2 || diff >= 86400 - 2) << ours << " " << sys;
    EXPECT_GE(t.Hundredths, 0);
    EXPECT_LE(t.Hundredths, 99);
}

TEST(Clock, DelayAndMonotonicAgree) {
    int64_t a = PlatMonotonicMs();
    PlatDelay(30);
    int64_t b = PlatMonotonicMs();
    EXPECT_GE(b - a, 29);
    EXPECT_LT(b - a, 2000);
}

TEST(Signals, TermEndsAWaitAndIsRemembered) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        bool before = PlatEndRequested(); // installs the handlers
        [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
        int64_t start = PlatMonotonicMs();
        PlatWaitEvent(20000);
        PlatDelay(20000); // and after it nothing waits
        bool prompt = PlatMonotonicMs() - start < 10000;
        _exit(!before && PlatEndRequested() && prompt ? 0 : 1);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Signals, HangUpAlsoAsksForTheEndAndPipeIsIgnored) {
    EXPECT_EQ(InChild([] {
                  PlatEndRequested();
                  raise(SIGPIPE);
                  raise(SIGHUP);
                  return PlatEndRequested() ? 0 : 1;
              }),
              0);
}

// Standard input and output of the child are pipes the test holds.
TEST(Console, LinesComeWithoutLineEndsAndTypedGlyphsAsCodePage437) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::string typed = "Sysop\r\nJos\xc3\xa9\nraw \x82 byte\nlast";
    ASSERT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
    close(in[1]);
    EXPECT_EQ(InChild([&] {
                  dup2(in[0], STDIN_FILENO);
                  std::string a, b, c, d, e;
                  bool ok = PlatConsoleReadLine(a) && a == "Sysop" && PlatConsoleReadLine(b) &&
                            b == "Jos\x82" && PlatConsoleReadLine(c) && c == "raw \x82 byte" &&
                            PlatConsoleReadLine(d) && d == "last" && !PlatConsoleReadLine(e);
                  return ok ? 0 : 1;
              }),
              0);
    close(in[0]);
}

TEST(Console, NoInputAtAllIsTheEnd) {
    EXPECT_EQ(InChild([] {
                  close(STDIN_FILENO);
                  std::string line;
                  return PlatConsoleReadLine(line) ? 1 : 0;
              }),
              0);
}

TEST(Console, OutputIsUtf8AndColoursOnlyGoToATerminal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    EXPECT_EQ(InChild([&] {
                  dup2(out[1], STDOUT_FILENO);
                  PlatConsoleColor(14);
                  PlatConsoleClear();
                  PlatConsoleWrite("\xfe Ok\r\n");
                  return 0;
              }),
              0);
    close(out[1]);
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "\xe2\x96\xa0 Ok\r\n");
}

} // namespace
