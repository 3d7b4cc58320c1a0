// durability_check MODE TVMAINT TVSAVER: the character file against crashes,
// several nodes at once and a full disk, with the real programs.
//
//   crash        kills savers and maintenance runs with SIGKILL at random
//                moments; after each kill the file must read cleanly and be
//                exactly the state before or after the interrupted rewrite.
//   concurrency  eight savers at once with maintenance runs between them;
//                every caller must end up once, with its last save.
//   diskfull     a file-size limit makes the write fail; the old file must
//                stay complete and a run-time error must be reported; in a
//                batch, every pending save must stay for the next rewrite.
//   batch        many savers quitting together while the file is busy,
//                killed while they wait, and the committer killed in the
//                middle of the batch's rewrite with others waiting; no save
//                made durable may be lost or applied twice.
//
// Prints its figures and exits 0 when everything held. The seed of the
// random moments can be fixed with TV_SEED to repeat a run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/base/halt.h"
#include "door/base/textfile.h"
#include "game/data/charfile.h"
#include "game/data/maint.h"
#include "game/data/player.h"
#include "tests/durability/saver_change.h"

namespace {

using Records = std::vector<PlayerRecord>;
using Clock = std::chrono::steady_clock;

std::string Maint, Saver;
std::mt19937 Rng;
int Failures = 0;

void Fail(const std::string& what) {
    if (Failures < 20) std::printf("FAIL: %s\n", what.c_str());
    if (Failures == 20) std::printf("FAIL: ... (further failures not shown)\n");
    ++Failures;
}

// The programs are run from the test's own directory.
std::string Absolute(const char* path) {
    char buf[PATH_MAX];
    if (!::realpath(path, buf)) {
        std::fprintf(stderr, "no such program: %s\n", path);
        std::exit(64);
    }
    return buf;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool WorkFileLeft() { return Exists("Temp.dat") || Exists("temp.dat"); }

// The file's records, or nothing when it does not read cleanly.
std::optional<Records> Parse(const std::string& bytes) {
    TextIn in;
    TextFromString(in, bytes, CharFileRules, "Char.Dat");
    Records v;
    try {
        while (!TextEof(in)) v.push_back(ReadRecord(in));
    } catch (const ProgramEnd&) {
        return std::nullopt;
    }
    return v;
}

std::string Serialize(const Records& recs) {
    std::string out;
    for (const PlayerRecord& p : recs) WriteRecord(out, p);
    return out;
}

// The file after the saver's i-th save of name.
std::string ModelSave(const std::string& bytes, const std::string& name, int i) {
    Records recs = *Parse(bytes);
    PlayerRecord cur;
    cur.Alias = "New";
    for (const PlayerRecord& r : recs)
        if (r.UserName == name) cur = r;
    cur.UserName = name;
    cur.DaysAway = 0;
    SaverChange(cur, i);
    std::erase_if(recs, [&](const PlayerRecord& r) { return r.UserName == name; });
    recs.push_back(cur);
    return Serialize(recs);
}

struct Child {
    pid_t Pid = -1;
    int Out = -1; // the child's stdout, when captured
    int Err = -1; // the child's stderr, when captured
};

// Starts a program in the current directory. Output not captured goes to
// /dev/null. With a file-size limit, SIGXFSZ is ignored so that a write past
// it fails with EFBIG instead of killing the program.
Child Start(const std::vector<std::string>& args, bool captureOut, bool captureErr, rlim_t fileSizeLimit = 0) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (captureOut && ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    if (captureErr && ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(captureOut ? out[1] : null, 1);
        ::dup2(captureErr ? err[1] : null, 2);
        if (fileSizeLimit) {
            rlimit lim{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Child c;
    c.Pid = pid;
    if (captureOut) {
        ::close(out[1]);
        c.Out = out[0];
    }
    if (captureErr) {
        ::close(err[1]);
        c.Err = err[0];
    }
    return c;
}

// Reads what is left of a pipe up to its end, and closes it.
std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        s.append(buf, size_t(n));
    }
    ::close(fd);
    return s;
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Runs a program to its end; its exit status, and its stderr in err.
int Run(const std::vector<std::string>& args, std::string* err = nullptr, rlim_t fileSizeLimit = 0) {
    Child c = Start(args, false, err != nullptr, fileSizeLimit);
    std::string e = err ? Drain(c.Err) : std::string();
    if (err) *err = e;
    return Wait(c.Pid);
}

int64_t MicrosSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
}

int64_t Uniform(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(Rng); }

// FNV-1a over a and b, as the slots and the marks are summed.
uint64_t Sum(const std::string& a, const std::string& b) {
    uint64_t h = 0xCBF29CE484222325u;
    for (const std::string* s : {&a, &b})
        for (unsigned char c : *s) h = (h ^ c) * 0x100000001B3u;
    return h;
}

// A header line "<fields> <sum>" and the `length` bytes after it, when
// they check out: the fields' numbers and the bytes.
bool Checked(const std::string& bytes, const char* magic, std::vector<long long>& fields, std::string& body) {
    size_t eol = bytes.find("\r\n");
    if (eol == std::string::npos) return false;
    std::istringstream head(bytes.substr(0, eol));
    std::string m, word;
    head >> m;
    if (m != magic) return false;
    std::vector<std::string> words;
    while (head >> word) words.push_back(word);
    if (words.size() < 2) return false;
    fields.clear();
    for (size_t i = 0; i + 1 < words.size(); ++i) fields.push_back(std::atoll(words[i].c_str()));
    size_t length = size_t(fields.back());
    if (eol + 2 + length > bytes.size()) return false;
    body = bytes.substr(eol + 2, length);
    std::string line = bytes.substr(0, eol);
    return Sum(line.substr(0, line.rfind(' ')), body) == std::strtoull(words.back().c_str(), nullptr, 16);
}

// The records of the saves waiting beside Char.Dat, in the order they were
// made: the slots' records that the marks do not name as taken, and files
// of their own as an earlier version left them.
std::vector<std::string> PendingRecords() {
    std::map<long long, std::pair<long long, long long>> taken;
    unsigned long long gen = 0;
    std::string marks = ReadBytes("Char.Dat.taken");
    for (size_t half = 0; half < 2 && marks.size() >= 2 * 24 * 1024; ++half) {
        std::vector<long long> f;
        std::string body;
        if (!Checked(marks.substr(half * 24 * 1024, 24 * 1024), "TVTAKEN1", f, body) || f.size() != 2 ||
            (unsigned long long)f[0] <= gen)
            continue;
        gen = (unsigned long long)f[0];
        taken.clear();
        std::istringstream lines(body);
        long long slot, stamp, pid;
        while (lines >> slot >> stamp >> pid) taken[slot] = {stamp, pid};
    }
    std::vector<std::pair<std::pair<long long, long long>, std::string>> found;
    DIR* d = ::opendir(".");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        std::string n = e->d_name;
        long long t = 0, p = 0, k = 0;
        int used = 0;
        if (n.rfind("Char.Dat.pending.", 0) == 0 && std::sscanf(n.c_str() + 17, "%lld.%lld%n", &t, &p, &used) == 2 &&
            n.size() == size_t(17 + used))
            found.push_back({{t, p}, ReadBytes(n)});
        if (n.rfind("Char.Dat.slot.", 0) == 0 && std::sscanf(n.c_str() + 14, "%lld%n", &k, &used) == 1 &&
            n.size() == size_t(14 + used)) {
            std::vector<long long> f;
            std::string body;
            if (Checked(ReadBytes(n), "TVSAVE1", f, body) && f.size() == 3 &&
                !(taken.count(k) && taken[k] == std::make_pair(f[0], f[1])))
                found.push_back({{f[0], f[1]}, body});
        }
    }
    if (d) ::closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<std::string> records;
    for (auto& f : found) records.push_back(f.second);
    return records;
}

// What the players' data is: the file with its pending saves applied one
// after another, each as a save places it. Nothing when either does not
// read cleanly.
std::optional<std::string> Logical() {
    std::optional<Records> recs = Parse(ReadBytes("Char.Dat"));
    if (!recs) return std::nullopt;
    for (const std::string& f : PendingRecords()) {
        std::optional<Records> p = Parse(f);
        if (!p || p->size() != 1) return std::nullopt;
        std::erase_if(*recs, [&](const PlayerRecord& r) { return r.UserName == (*p)[0].UserName; });
        recs->push_back((*p)[0]);
    }
    return Serialize(*recs);
}

// Holds the character file's lock, as another node in the middle of a
// rewrite, until LetGo.
struct Holder {
    int Fd = ::open("Char.Dat.lck", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    Holder() {
        if (Fd < 0 || ::flock(Fd, LOCK_EX) != 0) std::abort();
    }
    void LetGo() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }
    ~Holder() { LetGo(); }
};

// Waits until count pending saves are beside the file; false after 20 s.
bool AwaitPending(size_t count) {
    auto t = Clock::now();
    while (PendingRecords().size() < count) {
        if (MicrosSince(t) > 20'000'000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A fresh directory to work in; removed at the end when everything held.
struct WorkDir {
    std::string Path;
    WorkDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvdurable.XXXXXX";
        if (!::mkdtemp(tmpl.data()) || ::chdir(tmpl.c_str()) != 0) std::abort();
        Path = tmpl;
    }
    ~WorkDir() {
        if (::chdir("/") != 0) return;
        if (Failures) {
            std::printf("files kept in %s\n", Path.c_str());
            return;
        }
        std::string cmd = "rm -rf '" + Path + "'";
        if (std::system(cmd.c_str()) != 0) std::printf("could not remove %s\n", Path.c_str());
    }
};

Records MakePlayers(const std::string& prefix, int count) {
    Records v;
    for (int i = 1; i <= count; ++i) {
        PlayerRecord p;
        char name[64];
        std::snprintf(name, sizeof name, "%s %04d", prefix.c_str(), i);
        p.UserName = name;
        p.Alias = "Alias of " + p.UserName;
        p.Level = int16_t(i % 10);
        p.Armor = int16_t(i % 10);
        p.HitPoints = int16_t(1 + i % 30);
        p.Kills = int16_t(i);
        p.Treasure = int16_t(i * 3);
        p.Ammo = int16_t(100 + i);
        p.Weapon = int16_t(i * 7 % 10);
        p.DaysAway = int16_t(i % 5);
        v.push_back(p);
    }
    return v;
}

// ---- crash --------------------------------------------------------------

struct CrashFigures {
    int SaveKills = 0, MaintKills = 0, MaintCompleted = 0;
    int SeenBefore = 0, SeenAfter = 0, WorkFilesLeft = 0;
    long RecordsChecked = 0, RecordsLost = 0;
    int Unreadable = 0, Mismatches = 0;
};

// The file after an interrupted rewrite must read cleanly and be one of the
// two states, byte for byte.
void CheckState(CrashFigures& f, const std::string& before, const std::string& after, const char* what) {
    std::string now = ReadBytes("Char.Dat");
    if (WorkFileLeft()) ++f.WorkFilesLeft;
    std::optional<Records> got = Parse(now);
    Records expected = *Parse(after);
    if (!got) {
        ++f.Unreadable;
        f.RecordsLost += long(expected.size());
        Fail(std::string("unreadable file after a kill during ") + what);
        return;
    }
    f.RecordsChecked += long(got->size());
    if (now == before) {
        ++f.SeenBefore;
    } else if (now == after) {
        ++f.SeenAfter;
    } else {
        ++f.Mismatches;
        for (const PlayerRecord& e : expected)
            if (std::none_of(got->begin(), got->end(), [&](const PlayerRecord& g) { return g.UserName == e.UserName; }))
                ++f.RecordsLost;
        Fail(std::string("file is neither the state before nor after a kill during ") + what);
    }
}

// Keeps every player in the game: without it the drop rule would remove
// players nobody saves, and a lost record could hide behind it.
void ResetDaysAwayWhenHigh() {
    std::optional<Records> got = Parse(ReadBytes("Char.Dat"));
    if (!got) return;
    Records& recs = *got;
    bool high = std::any_of(recs.begin(), recs.end(), [](const PlayerRecord& p) { return p.DaysAway >= 25; });
    if (!high) return;
    for (PlayerRecord& p : recs) p.DaysAway = 0;
    WriteBytes("Char.Dat", Serialize(recs));
}

int CrashTest() {
    WorkDir dir;
    WriteBytes("Char.Dat", Serialize(MakePlayers("Player", 300)));

    // How long one maintenance run and ten saves take here, so that the
    // random kill moments fall inside them.
    int64_t maintUs = 0;
    for (int i = 0; i < 3; ++i) {
        std::string before = ReadBytes("Char.Dat");
        auto t = Clock::now();
        int status = Run({Maint});
        maintUs += MicrosSince(t);
        if (status != 0) Fail("tvmaint without a kill: " + Describe(status));
        if (ReadBytes("Char.Dat") != RefreshCharFile(before)) Fail("tvmaint without a kill: wrong result");
    }
    maintUs /= 3;
    int64_t saveUs;
    {
        std::string before = ReadBytes("Char.Dat");
        auto t = Clock::now();
        int status = Run({Saver, "Player 0001", "10"});
        saveUs = MicrosSince(t);
        if (status != 0) Fail("tvsaver without a kill: " + Describe(status));
        std::string want = before;
        for (int i = 1; i <= 10; ++i) want = ModelSave(want, "Player 0001", i);
        if (ReadBytes("Char.Dat") != want) Fail("tvsaver without a kill: wrong result");
    }

    CrashFigures f;
    int newcomers = 0;
    auto started = Clock::now();
    while ((f.SaveKills < 300 || f.MaintKills < 100) && MicrosSince(started) < 40'000'000) {
        ResetDaysAwayWhenHigh();
        std::string before = ReadBytes("Char.Dat");
        std::optional<Records> recs = Parse(before);
        if (!recs || Failures) break; // already reported; every later state would follow from it
        bool maint = f.MaintKills < 100 && (f.SaveKills >= 300 || Uniform(0, 3) == 0);
        if (maint) {
            Child c = Start({Maint}, false, false);
            std::this_thread::sleep_for(std::chrono::microseconds(Uniform(0, maintUs * 6 / 5)));
            ::kill(c.Pid, SIGKILL);
            int status = Wait(c.Pid);
            std::string after = RefreshCharFile(before);
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
                ++f.MaintKills;
                CheckState(f, before, after, "a maintenance run");
            } else {
                ++f.MaintCompleted;
                if (status != 0) Fail("tvmaint: " + Describe(status));
                CheckState(f, after, after, "a maintenance run that completed");
            }
        } else {
            std::string name = Uniform(0, 9) == 0 || recs->empty()
                                   ? "Newcomer " + std::to_string(++newcomers)
                                   : (*recs)[size_t(Uniform(0, int64_t(recs->size()) - 1))].UserName;
            Child c = Start({Saver, name, "1000000"}, true, false);
            std::this_thread::sleep_for(std::chrono::microseconds(Uniform(0, saveUs)));
            ::kill(c.Pid, SIGKILL);
            int status = Wait(c.Pid);
            std::string out = Drain(c.Out);
            if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
                Fail("tvsaver ended by itself: " + Describe(status));
                continue;
            }
            ++f.SaveKills;
            // Saves that reported were complete; the next may or may not be.
            int done = int(std::count(out.begin(), out.end(), '\n'));
            std::string s = before;
            for (int i = 1; i <= done; ++i) s = ModelSave(s, name, i);
            CheckState(f, s, ModelSave(s, name, done + 1), "a save");
        }
    }
    // The aim is 300 and 100; a slow machine (or a sanitizer build) that runs
    // out of time first still has to reach a few hundred.
    if (!Failures && (f.SaveKills + f.MaintKills < 200 || f.MaintKills < 50))
        Fail("too few kills in the time allowed");
    if (f.RecordsChecked == 0) Fail("nothing was checked");

    std::printf("crash: %d kills (%d during saves, %d during maintenance runs; %d runs finished first)\n",
                f.SaveKills + f.MaintKills, f.SaveKills, f.MaintKills, f.MaintCompleted);
    std::printf("crash: file as before the rewrite %d times, as after %d times; work file left behind %d times\n",
                f.SeenBefore, f.SeenAfter, f.WorkFilesLeft);
    std::printf("crash: records checked %ld, records lost %ld, unreadable files %d, other states %d\n",
                f.RecordsChecked, f.RecordsLost, f.Unreadable, f.Mismatches);
    return Failures ? 1 : 0;
}

// ---- concurrency ----------------------------------------------------------

int ConcurrencyTest() {
    WorkDir dir;
    constexpr int Savers = 8, Saves = 45, MaxMaintRuns = 25, Bystanders = 200;
    Records start = MakePlayers("Bystander", Bystanders);
    for (PlayerRecord& p : start) p.DaysAway = 0;
    WriteBytes("Char.Dat", Serialize(start));

    std::vector<Child> savers;
    std::vector<std::string> names;
    for (int n = 1; n <= Savers; ++n) {
        names.push_back("Node " + std::to_string(n) + " Caller");
        // Each call lasts a moment between its load and its save, so that
        // maintenance runs also fall into the middle of calls.
        savers.push_back(Start({Saver, names.back(), std::to_string(Saves), "2"}, true, true));
    }

    // One maintenance run after another while the savers work, each waiting
    // its turn for the lock among them.
    int saves = 0, maintRuns = 0, maintFailed = 0, open = Savers;
    Child maint;
    std::vector<pollfd> fds;
    for (const Child& c : savers) fds.push_back({c.Out, POLLIN, 0});
    auto started = Clock::now();
    while (open > 0 || maint.Pid > 0) {
        if (MicrosSince(started) > 60'000'000) {
            Fail("savers stopped reporting");
            break;
        }
        if (maint.Pid < 0 && open > 0 && maintRuns + maintFailed < MaxMaintRuns) maint = Start({Maint}, false, true);
        if (maint.Pid > 0) {
            int status = 0;
            if (::waitpid(maint.Pid, &status, WNOHANG) == maint.Pid) {
                std::string err = Drain(maint.Err);
                if (status == 0) {
                    ++maintRuns;
                } else {
                    ++maintFailed;
                    Fail("tvmaint between the savers: " + Describe(status) + " " + err);
                }
                maint = Child{};
            }
        }
        if (open == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ::poll(fds.data(), fds.size(), 2);
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[256];
            ssize_t n = ::read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            saves += int(std::count(buf, buf + n, '\n'));
        }
    }
    for (size_t i = 0; i < savers.size(); ++i) {
        std::string err = Drain(savers[i].Err);
        int status = Wait(savers[i].Pid);
        if (status != 0) Fail(names[i] + ": " + Describe(status) + " " + err);
    }

    std::optional<Records> got = Parse(ReadBytes("Char.Dat"));
    if (!got) {
        Fail("the file does not read cleanly");
        return 1;
    }
    std::map<std::string, std::vector<const PlayerRecord*>> byName;
    for (const PlayerRecord& p : *got) byName[p.UserName].push_back(&p);
    int callersOk = 0, bystandersOk = 0;
    long lost = 0;
    for (const std::string& n : names) {
        auto it = byName.find(n);
        if (it == byName.end()) {
            ++lost;
            Fail(n + " is missing");
            continue;
        }
        const PlayerRecord& p = *it->second.back();
        bool ok = it->second.size() == 1 && p.Kills == Saves && p.Alias == "A" + std::to_string(Saves) &&
                  p.Level == Saves % 10 && p.Weapon == Saves % 10 && p.DaysAway <= maintRuns;
        if (ok) ++callersOk;
        else Fail(n + ": not once with its last saved values (" + std::to_string(it->second.size()) +
                  " records, Kills " + std::to_string(p.Kills) + ", Alias " + p.Alias + ")");
    }
    for (const PlayerRecord& s : start) {
        auto it = byName.find(s.UserName);
        if (it == byName.end()) {
            ++lost;
            Fail(s.UserName + " is missing");
            continue;
        }
        // Every maintenance run counted once, and nothing else touched it.
        PlayerRecord want = s;
        for (int i = 0; i < maintRuns; ++i) RefreshPlayer(want);
        const PlayerRecord& p = *it->second.back();
        bool ok = it->second.size() == 1 && Serialize({p}) == Serialize({want});
        if (ok) ++bystandersOk;
        else Fail(s.UserName + ": changed by something other than " + std::to_string(maintRuns) + " maintenance runs");
    }
    if (got->size() != size_t(Savers + Bystanders)) Fail("wrong number of records: " + std::to_string(got->size()));
    if (WorkFileLeft()) Fail("a work file was left behind");
    if (maintRuns < 10) Fail("too few maintenance runs fell between the saves");

    std::printf("concurrency: %d savers x %d saves = %d saves, %d maintenance runs between them\n", Savers, Saves,
                saves, maintRuns);
    std::printf("concurrency: callers once with their last save %d/%d, other players refreshed exactly %d times %d/%d\n",
                callersOk, Savers, maintRuns, bystandersOk, Bystanders);
    std::printf("concurrency: records checked %zu, records lost %ld\n", got->size(), lost);
    return Failures ? 1 : 0;
}

// ---- disk full --------------------------------------------------------------

int DiskFullTest() {
    WorkDir dir;
    const std::string file = Serialize(MakePlayers("Player", 2000));
    WriteBytes("Char.Dat", file);
    constexpr rlim_t Limit = 16 * 1024; // far below the file's size

    struct Case {
        const char* What;
        std::vector<std::string> Args;
    } cases[] = {
        {"tvmaint", {Maint}},
        {"the door's save", {Saver, "Player 0001", "1"}},
    };
    for (const Case& c : cases) {
        std::string err;
        int status = Run(c.Args, &err, Limit);
        while (!err.empty() && err.back() == '\n') err.pop_back();
        bool reported = WIFEXITED(status) && WEXITSTATUS(status) == 101 &&
                        err.find("Runtime error 101: Char.Dat") != std::string::npos;
        bool kept = ReadBytes("Char.Dat") == file;
        std::printf("disk full: %s with a %lu-byte limit: %s, \"%s\"; Char.Dat %s (%zu bytes), work file %s\n", c.What,
                    static_cast<unsigned long>(Limit), Describe(status).c_str(), err.c_str(),
                    kept ? "complete" : "CHANGED", file.size(), WorkFileLeft() ? "LEFT" : "removed");
        if (!reported) Fail(std::string(c.What) + ": no run-time error 101 reported");
        if (!kept) Fail(std::string(c.What) + ": Char.Dat changed");
        if (WorkFileLeft()) Fail(std::string(c.What) + ": work file left behind");
    }
    // A batch: four savers wait while the file is held, then each in turn
    // finds the disk full. Their records stay pending, the file complete.
    constexpr int Waiting = 4;
    std::string afterSaves = file;
    {
        Holder other;
        std::vector<Child> savers;
        for (int i = 1; i <= Waiting; ++i)
            savers.push_back(Start({Saver, "Batch " + std::to_string(i), "1"}, false, true, Limit));
        if (!AwaitPending(Waiting)) Fail("the batch's savers left no pending saves");
        for (const std::string& f : PendingRecords()) afterSaves = ModelSave(afterSaves, Parse(f)->at(0).UserName, 1);
        other.LetGo();
        int reported = 0;
        for (Child& c : savers) {
            std::string err = Drain(c.Err);
            int status = Wait(c.Pid);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 101 && err.find("Runtime error 101: Char.Dat") != std::string::npos)
                ++reported;
        }
        bool kept = ReadBytes("Char.Dat") == file;
        size_t pending = PendingRecords().size();
        std::printf("disk full: a batch of %d waiting saves: %d reported error 101; Char.Dat %s; %zu pending saves kept; "
                    "work file %s\n",
                    Waiting, reported, kept ? "complete" : "CHANGED", pending, WorkFileLeft() ? "LEFT" : "removed");
        if (reported != Waiting) Fail("batch: not every saver reported error 101");
        if (!kept) Fail("batch: Char.Dat changed");
        if (pending != size_t(Waiting)) Fail("batch: pending saves lost");
        if (WorkFileLeft()) Fail("batch: work file left behind");
    }
    // The same run without the limit succeeds: the limit was the cause. It
    // takes the pending saves in before the night's refresh.
    int status = Run({Maint});
    bool ok = status == 0 && ReadBytes("Char.Dat") == RefreshCharFile(afterSaves) && PendingRecords().empty();
    std::printf("disk full: tvmaint without the limit: %s, %s\n", Describe(status).c_str(), ok ? "refreshed" : "WRONG");
    if (!ok) Fail("tvmaint without the limit");
    return Failures ? 1 : 0;
}

// ---- batch ----------------------------------------------------------------

int BatchTest() {
    WorkDir dir;
    WriteBytes("Char.Dat", Serialize(MakePlayers("Player", 20000)));
    // How long one save takes here, so that the kills fall inside a batch.
    auto t = Clock::now();
    if (int status = Run({Saver, "Player 0001", "1"}); status != 0) Fail("tvsaver alone: " + Describe(status));
    int64_t saveUs = MicrosSince(t);

    constexpr int Savers = 12, Rounds = 45;
    int waitersKilled = 0, committersKilled = 0, allKilled = 0, rounds = 0, completed = 0;
    long records = 0, lost = 0;
    for (int round = 0; round < Rounds && !Failures; ++round, ++rounds) {
        std::string before = ReadBytes("Char.Dat");
        int kind = round % 3;
        Holder other;
        std::vector<Child> savers;
        std::vector<std::string> names;
        for (int i = 1; i <= Savers; ++i) {
            names.push_back("Round " + std::to_string(round) + " Caller " + std::to_string(i));
            savers.push_back(Start({Saver, names.back(), "1"}, true, false));
        }
        if (!AwaitPending(Savers)) {
            Fail("the savers left no pending saves while the file was held");
            break;
        }
        // Every saver's record is durable now: the players' data must hold
        // them all from here on, whatever is killed.
        std::string expected = before;
        for (const std::string& f : PendingRecords()) expected = ModelSave(expected, Parse(f)->at(0).UserName, 1);
        std::vector<bool> killed(Savers, false);
        if (kind == 0) {
            // A waiter killed: the others take its record in.
            size_t k = size_t(Uniform(0, Savers - 1));
            ::kill(savers[k].Pid, SIGKILL);
            killed[k] = true;
            ++waitersKilled;
            other.LetGo();
        } else {
            other.LetGo();
            std::this_thread::sleep_for(std::chrono::microseconds(Uniform(0, saveUs * 3 / 2)));
            if (kind == 1) {
                // Whoever is rewriting, and everyone waiting on it.
                for (int i = 0; i < Savers; ++i) killed[size_t(i)] = ::kill(savers[size_t(i)].Pid, SIGKILL) == 0;
                ++allKilled;
            } else {
                // The committer, if one has the lock: the lock file's holder
                // is not known, so one saver at random, most often the one
                // rewriting (the others wait and do nothing).
                size_t k = size_t(Uniform(0, Savers - 1));
                killed[k] = ::kill(savers[k].Pid, SIGKILL) == 0;
                ++committersKilled;
            }
        }
        for (int i = 0; i < Savers; ++i) {
            int status = Wait(savers[size_t(i)].Pid);
            std::string out = Drain(savers[size_t(i)].Out);
            bool byKill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (byKill && !killed[size_t(i)]) Fail(names[size_t(i)] + ": killed by something else");
            if (!byKill && status != 0) Fail(names[size_t(i)] + ": " + Describe(status));
            if (!byKill) ++completed;
        }
        std::optional<Records> file = Parse(ReadBytes("Char.Dat"));
        std::optional<std::string> now = Logical();
        if (!file || !now) {
            Fail("round " + std::to_string(round) + ": the file or a pending save does not read cleanly");
            break;
        }
        if (*now != expected) {
            std::optional<Records> want = Parse(expected);
            std::optional<Records> got = Parse(*now);
            for (const PlayerRecord& w : *want)
                if (std::count_if(got->begin(), got->end(), [&](const PlayerRecord& g) { return g.UserName == w.UserName; }) != 1)
                    ++lost;
            Fail("round " + std::to_string(round) + " (kind " + std::to_string(kind) +
                 "): the file with its pending saves is not every save applied once");
        }
        if (WorkFileLeft() && kind == 0) Fail("a work file was left without a kill during the rewrite");
        // The next caller's save takes in whatever is still pending.
        std::string closer = "Round " + std::to_string(round) + " Closer";
        if (int status = Run({Saver, closer, "1"}); status != 0) Fail(closer + ": " + Describe(status));
        if (ReadBytes("Char.Dat") != ModelSave(expected, closer, 1)) Fail(closer + ": pending saves not taken in once");
        if (!PendingRecords().empty()) Fail(closer + ": pending saves left");
        records += long(file->size());
    }
    std::printf("batch: %d rounds of %d savers quitting together while the file was held: a waiter killed %d times, "
                "one saver killed during the batch %d times, all killed during it %d times; %d saves ended by themselves\n",
                rounds, Savers, waitersKilled, committersKilled, allKilled, completed);
    std::printf("batch: one save alone %.1f ms; records checked %ld, saves lost or applied twice %ld\n", double(saveUs) / 1000.0,
                records, lost);
    return Failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: durability_check crash|concurrency|diskfull|batch TVMAINT TVSAVER\n");
        return 64;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string mode = argv[1];
    Maint = Absolute(argv[2]);
    Saver = Absolute(argv[3]);
    const char* seedText = std::getenv("TV_SEED");
    uint32_t seed = seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    Rng.seed(seed);
    std::printf("%s: seed %u (TV_SEED=%u repeats it)\n", mode.c_str(), seed, seed);
    if (mode == "crash") return CrashTest();
    if (mode == "concurrency") return ConcurrencyTest();
    if (mode == "diskfull") return DiskFullTest();
    if (mode == "batch") return BatchTest();
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 64;
}
