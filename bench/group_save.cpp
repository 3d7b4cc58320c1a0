// N callers quitting at one moment against one character file: every save's
// latency from that moment to its end, the saves per second of the whole
// group, and whether any save was lost, against the durable copy of the
// same file (one rewrite's reference) and one save alone, in the same run.
//
// Usage: bench_group_save TVSAVER DURABLE_COPY DIR PLAYERS N [N ...] [-r RUNS]
//   Each caller is a new player (the durability tests' tvsaver in its "go"
//   mode: it loads, says so, waits for the moment, saves). DIR holds the
//   files (its file system is what is measured). Prints one line per N.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/data/saveslots.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_group_save: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Players as bench/lib.bash's make_players writes them.
std::string MakePlayers(int n) {
    std::string s;
    s.reserve(size_t(n) * 72);
    char buf[256];
    for (int i = 1; i <= n; ++i) {
        int len = std::snprintf(buf, sizeof buf,
                                "Player %06d\r\nAlias of player %d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n", i,
                                i, i % 10, 1 + i % 60, i % 500, i % 3000, 100 + i % 5000, i % 10, (i * 7) % 10, i % 20);
        s.append(buf, size_t(len));
    }
    return s;
}

void WriteSynced(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Die("create " + path);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) Die("write " + path);
        done += size_t(w);
    }
    if (::fsync(fd) != 0) Die("fsync " + path);
    ::close(fd);
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int Exited(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs a program to its end; its wall time in ms.
double Timed(const std::vector<std::string>& args) {
    auto t = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = Exited(pid);
    if (status != 0) {
        std::fprintf(stderr, "bench_group_save: %s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return MsSince(t);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The value at fraction q of the sorted latencies (q = 0.99: the 99th
// percentile, the slowest for fewer than 100 callers).
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size()) + 0.999999);
    return v[std::min(v.size(), std::max<size_t>(i, 1)) - 1];
}

struct GroupRun {
    std::vector<double> LatencyMs; // of the saves that ended
    double AllMs = 0;              // the moment to the last save's end
    int Lost = 0;                  // saves that failed or are not in the file once
    std::string Errors;
};

// N new players load, then save at one moment.
GroupRun RunGroup(const std::string& saver, const std::string& dir, const std::string& pristine, int n, int run) {
    WriteSynced(dir + "/Char.Dat", pristine);
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) Die("pipe");
    struct Saver {
        pid_t Pid;
        int Out, Err;
        std::string Name, Seen, ErrText;
        double DoneMs = -1;
    };
    std::vector<Saver> savers;
    for (int i = 0; i < n; ++i) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) Die("pipe");
        Saver s;
        s.Name = "Quitter " + std::to_string(run) + "-" + std::to_string(i);
        s.Pid = ::fork();
        if (s.Pid == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            // Each door on a node of its own, as a BBS starts them.
            ::setenv("TVSAVER_NODE", std::to_string(i + 1).c_str(), 1);
            ::dup2(go[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execl(saver.c_str(), saver.c_str(), s.Name.c_str(), "1", "go", (char*)nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        s.Out = out[0];
        s.Err = err[0];
        savers.push_back(std::move(s));
    }
    ::close(go[0]);
    // Every caller has loaded and waits at its farewell.
    auto readSome = [](int fd, std::string& into) {
        char buf[512];
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) into.append(buf, size_t(r));
        return r;
    };
    for (Saver& s : savers)
        while (s.Seen.find("L\n") == std::string::npos)
            if (readSome(s.Out, s.Seen) <= 0) break;
    std::string bytes(size_t(n), 'g');
    auto moment = Clock::now();
    if (::write(go[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) Die("go");
    ::close(go[1]);
    std::vector<pollfd> fds;
    for (Saver& s : savers) fds.push_back({s.Out, POLLIN, 0});
    int open = n;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) Die("poll");
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Saver& s = savers[i];
            if (readSome(fds[i].fd, s.Seen) <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            if (s.DoneMs < 0 && s.Seen.find("1\n") != std::string::npos) s.DoneMs = MsSince(moment);
        }
    }
    GroupRun g;
    for (Saver& s : savers) {
        while (readSome(s.Err, s.ErrText) > 0) {
        }
        ::close(s.Err);
        int status = Exited(s.Pid);
        if (status != 0 || s.DoneMs < 0) {
            ++g.Lost;
            if (g.Errors.empty()) g.Errors = s.Name + ": " + s.ErrText;
            continue;
        }
        g.LatencyMs.push_back(s.DoneMs);
        g.AllMs = std::max(g.AllMs, s.DoneMs);
    }
    // Each saved caller once in the file, and nothing left pending.
    std::string file = ReadAll(dir + "/Char.Dat");
    std::map<std::string, int> seen;
    for (size_t at = 0, line = 0; at < file.size(); ++line) {
        size_t end = file.find("\r\n", at);
        if (end == std::string::npos) end = file.size();
        if (line % 10 == 0 && file.compare(at, 8, "Quitter ") == 0) ++seen[file.substr(at, end - at)];
        at = end + 2;
    }
    int ok = 0;
    for (Saver& s : savers)
        if (s.DoneMs >= 0 && seen[s.Name] == 1) ++ok;
    g.Lost = n - ok;
    for (const SlotSave& s : ReadSlotSaves(dir + "/Char.Dat", false)) {
        g.Errors += " pending save left: " + s.Path;
        ::unlink(s.Path.c_str());
    }
    return g;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_group_save TVSAVER DURABLE_COPY DIR PLAYERS N [N ...] [-r RUNS]\n");
        return 64;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::string saver = argv[1], copy = argv[2], dir = argv[3];
    int players = std::atoi(argv[4]);
    std::vector<int> groups;
    int runs = 3;
    for (int i = 5; i < argc; ++i) {
        if (std::string(argv[i]) == "-r" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            groups.push_back(std::atoi(argv[i]));
    }
    std::string pristine = MakePlayers(players);

    // One rewrite's reference: the durable copy of the same file; and one
    // save alone (a new player's load and save, as each caller here makes).
    std::vector<double> copies, alone;
    for (int r = 0; r < std::max(runs, 5); ++r) {
        WriteSynced(dir + "/copy.dat", pristine);
        copies.push_back(Timed({copy, dir + "/copy.dat"}));
        GroupRun one = RunGroup(saver, dir, pristine, 1, 1000 + r);
        if (!one.LatencyMs.empty()) alone.push_back(one.LatencyMs[0]);
    }
    ::unlink((dir + "/copy.dat").c_str());
    double copyMs = Median(copies), aloneMs = alone.empty() ? 0 : Median(alone);
    std::printf("%d players, %.2f MB: durable copy %.1f ms, one save alone %.1f ms (%.2f x the copy); %d runs each\n",
                players, double(pristine.size()) / 1e6, copyMs, aloneMs, aloneMs / copyMs, runs);
    std::printf("%5s %6s %10s %10s %10s %11s %11s %9s %10s\n", "N", "lost", "p50 ms", "p99 ms", "max ms", "p99/copy",
                "p99/alone", "saves/s", "x N=1");
    double rate1 = aloneMs > 0 ? 1000.0 / aloneMs : 0;
    for (int n : groups) {
        std::vector<double> p50, p99, mx, rate;
        int lost = 0;
        std::string errors;
        for (int r = 0; r < runs; ++r) {
            GroupRun g = RunGroup(saver, dir, pristine, n, r);
            lost += g.Lost;
            if (errors.empty()) errors = g.Errors;
            if (g.LatencyMs.empty()) continue;
            p50.push_back(Quantile(g.LatencyMs, 0.5));
            p99.push_back(Quantile(g.LatencyMs, 0.99));
            mx.push_back(g.AllMs);
            rate.push_back(double(g.LatencyMs.size()) * 1000.0 / g.AllMs);
        }
        if (p99.empty()) {
            std::printf("%5d %6d  every save failed: %s\n", n, lost, errors.c_str());
            continue;
        }
        double p = Median(p99);
        std::printf("%5d %6d %10.1f %10.1f %10.1f %11.2f %11.2f %9.1f %10.2f\n", n, lost, Median(p50), p, Median(mx),
                    p / copyMs, p / aloneMs, Median(rate), Median(rate) / rate1);
        if (!errors.empty()) std::printf("      first failure: %s\n", errors.c_str());
    }
    ::unlink((dir + "/Char.Dat").c_str());
    ::unlink((dir + "/Char.Dat.lck").c_str());
    return 0;
}
