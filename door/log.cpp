// The door's log. The file is opened for every line and closed again, so
// a rotation between two lines needs nothing of the door.
#include "door/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/caller.h"
#include "door/base/mode.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "platform/cp437.h"
#include "platform/files.h"

DoorLogState DoorLog;

namespace {

const DoorResetEntry DoorLogResetEntry([] { DoorLog = DoorLogState{}; });

// The sysop's date and time (the call's clock has no date).
std::string Stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Once per call, on stderr; not where stderr is the caller's line.
void Warn(int err) {
    if (DoorLog.Warned) return;
    DoorLog.Warned = true;
    if (DoorIsCallersLine(STDERR_FILENO)) return;
    std::string why = err == ELOOP ? "it is a symbolic link" : err < 0 ? "it is not a regular file" : std::strerror(err);
    std::string line = "tvdoor: cannot write the log '" + DoorLog.Path + "' (" + why + "); the call goes on without it\n";
    if (DoorLog.HoldNotice) {
        DoorLog.HeldNotice = line;
        return;
    }
    [[maybe_unused]] ssize_t n = PlatFiles.Write(STDERR_FILENO, line.data(), line.size());
}

// One write of the whole line: 0, or the errno of the failure (-1: not a
// regular file; a short write is a full disk).
int Append(const std::string& line) {
    // O_NONBLOCK: a FIFO put in the log's place must not hold up the call.
    int fd = PlatFiles.Open(DoorLog.Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            0640);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    if (PlatFiles.Fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = -1;
    } else {
        ssize_t n;
        do n = PlatFiles.Write(fd, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) err = errno;
        else if (size_t(n) != line.size()) err = ENOSPC;
    }
    PlatFiles.Close(fd);
    return err;
}

std::string Node() { return DoorLog.NodeKnown ? std::to_string(CallerInfo.NodeNumber) : "?"; }

} // namespace

void LogLine(const std::string& text) {
    // A caller's name must neither end a line, fake another, nor act on the
    // terminal the sysop reads the log in.
    int err = Append(Stamp() + " node " + Node() + " " + Cp437SysopUtf8(text) + "\n");
    if (err != 0) Warn(err);
}

void LogCallStart() {
    std::string who = CallerInfo.CallerName;
    if (!CallerInfo.CallerAlias.empty()) who += " (" + CallerInfo.CallerAlias + ")";
    LogLine("start " + who + " " + CallModeName(DoorMode.Mode));
    DoorLog.Started = true;
}

void LogError(const std::string& text) { LogLine("error " + text); }

void LogProgramEnd(const ProgramEnd& end) {
    if (!end.Message.empty()) LogError(end.Message);
    if (!DoorLog.Started) return;
    DoorLog.Started = false;
    LogLine("end " + CallerInfo.CallerName + " " + EndReasonName(end.Reason) + " " + std::to_string(MinutesUsed()) +
            " min");
}

void LogLocalScreen(bool up) {
    DoorLog.HoldNotice = up;
    if (up || DoorLog.HeldNotice.empty()) return;
    std::string line = std::move(DoorLog.HeldNotice);
    DoorLog.HeldNotice.clear();
    [[maybe_unused]] ssize_t n = PlatFiles.Write(STDERR_FILENO, line.data(), line.size());
}

const char* EndReasonName(EndReason reason) {
    switch (reason) {
    case EndReason::None:
    case EndReason::Quit: return "quit";
    case EndReason::Idle: return "idle";
    case EndReason::Time: return "time";
    case EndReason::Carrier: return "carrier";
    case EndReason::SysopQuit: return "F9";
    case EndReason::Error: return "error";
    }
    return "quit";
}
