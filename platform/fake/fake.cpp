// The fake machine: everything is a queue or a counter in memory.
#include "platform/fake/fake.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <deque>
#include <stdexcept>

namespace {

struct Timed {
    int64_t At;
    uint8_t Byte;
};

struct FakeMachine {
    int64_t Now = 0;                  // ms since Reset
    int64_t DayStartMs = 12LL * 3600 * 1000; // time of day at Now = 0
    std::deque<Timed> Keys;
    std::deque<Timed> Line;
    bool Carrier = true;
    int64_t CarrierDropAt = -1; // the carrier goes when the clock gets here
    std::string Out;
    int Port = 0;
    bool LineOpen = false;
    LineSpec Spec;             // the last one asked for
    std::vector<LineSpec> Specs; // every one asked for
    LineKind Kind = LineKind::Serial; // of the open line
    std::string OpenFailure;   // opens fail with this message
    int Cols = 0, Rows = 0;    // the caller's window size
    int32_t Rate = 0;
    int Writes = 0;
    std::deque<std::string> ConsoleLines;
    std::string ConsoleOut;
    std::vector<Cell> Shown = std::vector<Cell>(ScreenCols * ScreenRows);
    int CurCol = 1, CurRow = 1;
    int Beeps = 0;
    bool WatchAllowed = true;
    std::string WatchPath, WatchReason;
    WatchInfo Watch;
    int ScreenOpens = 0;
    ScreenOpenResult Screen = ScreenOpenResult::Opened; // what opens and checks find
    std::string ScreenMessage;
    std::vector<std::string> Programs;
    int ProgramStatus = 0;
    int64_t LineStuckUntil = -1; // the line takes nothing before this time
    bool Held = false;           // the transmitter is stopped (XOFF)
    int Drops = 0;               // PlatComDropOutput calls
    PlatDosAnswers Dos;
    int Releases = 0;
    std::function<void()> ProgramAction; // the shell's tests: what a run does
    std::function<void()> LockWaitAction; // another program's work while a lock is waited for
    int64_t WallCalls = 0;                // keeps the wall clock strictly rising
    std::string ShareDir;
};

FakeMachine M;

bool Ready(const std::deque<Timed>& q) { return !q.empty() && q.front().At <= M.Now; }

void Schedule(std::deque<Timed>& q, const std::string& bytes, int64_t at) {
    // A scheduled byte never comes before one queued earlier.
    int64_t t = at < 0 ? M.Now : at;
    if (!q.empty()) t = std::max(t, q.back().At);
    for (unsigned char c : bytes) q.push_back({t, c});
}

} // namespace

namespace Fake {

void Reset() { M = FakeMachine{}; }

void SetTime(int hour, int minute, int second, int hundredths) {
    M.DayStartMs = ((hour * 60LL + minute) * 60 + second) * 1000 + hundredths * 10 - M.Now;
}
void Advance(int64_t ms) { M.Now += ms; }
int64_t NowMs() { return M.Now; }

void Keys(const std::string& bytes, int64_t atMs) { Schedule(M.Keys, bytes, atMs); }
void ExtKey(uint8_t scan, int64_t atMs) { Schedule(M.Keys, std::string{'\0', char(scan)}, atMs); }
size_t KeysLeft() { return M.Keys.size(); }

void LineIn(const std::string& bytes, int64_t atMs) { Schedule(M.Line, bytes, atMs); }
void SetCarrier(bool up) { M.Carrier = up; }
void DropCarrierAt(int64_t atMs) { M.CarrierDropAt = atMs; }
const std::string& LineOut() { return M.Out; }
void ClearLineOut() { M.Out.clear(); }
int OpenPort() { return M.Port; }
bool LineIsOpen() { return M.LineOpen; }
const LineSpec& OpenedLine() { return M.Spec; }
const std::vector<LineSpec>& LinesOpened() { return M.Specs; }
void FailLineOpen(const std::string& message) { M.OpenFailure = message; }
void SetWindowSize(int cols, int rows) {
    M.Cols = cols;
    M.Rows = rows;
}
int32_t ConfiguredRate() { return M.Rate; }
int LineWrites() { return M.Writes; }
void StickLine(int64_t untilMs) { M.LineStuckUntil = untilMs; }
bool OutputHeld() { return M.Held; }
int OutputDrops() { return M.Drops; }
void SetDosAnswers(const PlatDosAnswers& answers) { M.Dos = answers; }
int TimeSliceReleases() { return M.Releases; }

void ConsoleIn(const std::string& line) { M.ConsoleLines.push_back(line); }
const std::string& ConsoleOut() { return M.ConsoleOut; }

const std::vector<Cell>& Shown() { return M.Shown; }
int ShownCursorCol() { return M.CurCol; }
int ShownCursorRow() { return M.CurRow; }
int Beeps() { return M.Beeps; }

void AllowWatch(bool allowed) { M.WatchAllowed = allowed; }
const std::string& WatchOpenedAt() { return M.WatchPath; }
const WatchInfo& WatchInfoGiven() { return M.Watch; }
const std::string& WatchClosedWith() { return M.WatchReason; }
int ScreenOpens() { return M.ScreenOpens; }
void SetScreen(ScreenOpenResult result, const std::string& message) {
    M.Screen = result;
    M.ScreenMessage = message;
}

const std::vector<std::string>& ProgramsRun() { return M.Programs; }
void SetProgramStatus(int status) { M.ProgramStatus = status; }

// ---- Programs: what a run does
void SetProgramAction(std::function<void()> action) { M.ProgramAction = std::move(action); }
void SetLockWaitAction(std::function<void()> action) { M.LockWaitAction = std::move(action); }

void SetShareDir(const std::string& dir) { M.ShareDir = dir; }

} // namespace Fake

// ---- The platform interface on the fake machine

ScreenOpenResult PlatScreenOpen() {
    ++M.ScreenOpens;
    return M.Screen;
}
ScreenOpenResult PlatScreenCheck() { return M.Screen; }
std::string PlatScreenMessage() { return M.Screen == ScreenOpenResult::Opened ? std::string() : M.ScreenMessage; }
void PlatScreenClose() {}
void PlatScreenShow(const Cell* cells, int cursorCol, int cursorRow, bool) {
    std::copy(cells, cells + ScreenCols * ScreenRows, M.Shown.begin());
    M.CurCol = cursorCol;
    M.CurRow = cursorRow;
}
void PlatBeep() { ++M.Beeps; }
void PlatScreenFooter(std::string_view) {}

bool PlatWatchOpen(const std::string& socketPath) {
    if (!M.WatchAllowed) return false;
    M.WatchPath = socketPath;
    M.WatchReason.clear();
    return true;
}
std::string PlatWatchMessage() {
    return M.WatchAllowed ? std::string() : "The sysop socket cannot be opened on this machine.";
}
void PlatWatchSetInfo(const WatchInfo& info) { M.Watch = info; }
bool PlatWatchTyping() { return !M.WatchPath.empty() && M.WatchReason.empty(); }
void PlatWatchClose(std::string_view reason) {
    if (M.WatchPath.empty() || !M.WatchReason.empty()) return;
    M.WatchReason = reason.empty() ? "(none)" : std::string(reason);
}

bool PlatKeyPressed() { return Ready(M.Keys); }
uint8_t PlatReadKey() {
    if (M.Keys.empty()) throw std::logic_error("fake platform: a key was read but none is scripted");
    M.Now = std::max(M.Now, M.Keys.front().At);
    uint8_t c = M.Keys.front().Byte;
    M.Keys.pop_front();
    return c;
}

PlatTime PlatGetTime() {
    constexpr int64_t Day = 86400LL * 1000;
    int64_t t = ((M.DayStartMs + M.Now) % Day + Day) % Day;
    PlatTime r;
    r.Hour = int(t / 3600000);
    r.Minute = int(t / 60000 % 60);
    r.Second = int(t / 1000 % 60);
    r.Hundredths = int(t / 10 % 100);
    return r;
}
void PlatDelay(int ms) { M.Now += std::max(ms, 0); }
int64_t PlatMonotonicMs() { return M.Now; }
// 2027-01-01 at Reset, one microsecond more at every look.
int64_t PlatWallClockUs() { return 1798761600LL * 1000000 + M.Now * 1000 + M.WallCalls++; }
int PlatProcessId() { return 4242; }

void PlatWaitEvent(int timeoutMs, bool wakeOnKeys, bool wakeOnLine) {
    bool line = wakeOnLine && M.LineOpen;
    if ((wakeOnKeys && Ready(M.Keys)) || (line && Ready(M.Line))) return;
    int64_t until = M.Now + std::max(timeoutMs, 0);
    if (wakeOnKeys && !M.Keys.empty()) until = std::min(until, M.Keys.front().At);
    if (line && !M.Line.empty()) until = std::min(until, M.Line.front().At);
    // The carrier's drop wakes the wait it falls in, whatever it waits for.
    if (M.LineOpen && M.CarrierDropAt > M.Now) until = std::min(until, M.CarrierDropAt);
    M.Now = std::max(M.Now, until);
}
bool PlatEndRequested() { return false; }

bool PlatLineOpen(const LineSpec& spec) {
    M.Spec = spec;
    M.Specs.push_back(spec);
    if (spec.Kind == LineKind::Serial && (spec.Port < 1 || spec.Port > 4)) return false;
    if (spec.Kind == LineKind::Serial && M.Port == spec.Port) return true; // open already
    PlatComClose();
    if (!M.OpenFailure.empty()) return false;
    M.LineOpen = true;
    M.Kind = spec.Kind;
    M.Port = spec.Kind == LineKind::Serial ? spec.Port : 0;
    return true;
}
LineKind PlatLineKind() { return M.LineOpen ? M.Kind : LineKind::Serial; }
bool PlatLineWindowSize(int& cols, int& rows) {
    if (!M.LineOpen || M.Cols <= 0 || M.Rows <= 0) return false;
    cols = M.Cols;
    rows = M.Rows;
    return true;
}
bool PlatComOpen(int port) {
    LineSpec spec;
    spec.Port = port;
    return PlatLineOpen(spec);
}
std::string PlatComMessage() { return M.OpenFailure; }
void PlatComClose() {
    M.LineOpen = false;
    M.Port = 0;
    M.Held = false;
}
void PlatComConfigure(int32_t rate, int, int, int) {
    if (rate != 0) M.Rate = rate;
}
bool PlatComCarrier() { return M.Carrier && (M.CarrierDropAt < 0 || M.Now < M.CarrierDropAt); }
size_t PlatComRead(uint8_t* buf, size_t max) {
    size_t n = 0;
    while (n < max && Ready(M.Line)) {
        buf[n++] = M.Line.front().Byte;
        M.Line.pop_front();
    }
    return n;
}
size_t PlatComWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput) {
    ++M.Writes;
    if (M.Held || M.Now < M.LineStuckUntil) {
        // Nothing goes: the write waits for room until its time-out, the
        // line's release or (when asked) the caller's next byte.
        int64_t until = M.Now + std::max(timeoutMs, 0);
        if (!M.Held && M.LineStuckUntil < until) until = M.LineStuckUntil;
        if (wakeOnInput && !M.Line.empty()) until = std::min(until, std::max(M.Now, M.Line.front().At));
        M.Now = std::max(M.Now, until);
        return 0;
    }
    M.Out.append(reinterpret_cast<const char*>(buf), len);
    return len;
}
void PlatComHoldOutput(bool hold) { M.Held = hold; }
// The fake line keeps nothing unsent: a held write takes nothing.
void PlatComDropOutput() { ++M.Drops; }

PlatDosAnswers PlatQueryDos() { return M.Dos; }

std::string PlatShareDir() { return M.ShareDir; }
void PlatReleaseTimeSlice(int kind) {
    if (kind != 0) ++M.Releases;
}

void PlatConsoleWrite(std::string_view cp437) { M.ConsoleOut.append(cp437); }
bool PlatConsoleReadLine(std::string& line) {
    if (M.ConsoleLines.empty()) return false;
    line = M.ConsoleLines.front();
    M.ConsoleLines.pop_front();
    return true;
}
void PlatConsoleClear() { M.ConsoleOut += "<clear>"; }
void PlatConsoleColor(int) {}

namespace {

// A real lock on a real file, waited for on the virtual clock.
int Lock(int fd, int kind, int timeoutMs) {
    int64_t deadline = M.Now + timeoutMs;
    for (;;) {
        if (::flock(fd, kind | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (M.Now >= deadline) return EWOULDBLOCK;
        M.Now += 20;
        if (M.LockWaitAction) M.LockWaitAction();
    }
}

} // namespace

int PlatLockExclusive(int fd, int timeoutMs) { return Lock(fd, LOCK_EX, timeoutMs); }
int PlatLockShared(int fd, int timeoutMs) { return Lock(fd, LOCK_SH, timeoutMs); }

int PlatRunProgram(const std::string& program, std::string_view banner) {
    M.Programs.push_back(program);
    M.ConsoleOut.append(banner);
    if (M.ProgramAction) M.ProgramAction();
    return M.ProgramStatus;
}
