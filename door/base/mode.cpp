/*
 * Answers where the call runs from the shared DoorMode record, while the CallMode helpers depend
 * on their argument alone. With no Line set there is a local screen and no descriptor is the
 * caller's, so standard output counts as a console.
 */
#include "door/base/mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include "door/base/reset.h"
#include "platform/files.h"

DoorModeRecord DoorMode;

namespace {

const DoorResetEntry DoorModeResetEntry([] { DoorMode = DoorModeRecord{}; });

// Device and inode are compared because a duplicated descriptor has another number but the same
// file; a failed fstat counts as different.
bool SameFile(int a, int b) {
    struct stat sa {}, sb {};
    return PlatFiles.Fstat(a, &sa) == 0 && PlatFiles.Fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

bool DoorHasLocalScreen() { return !DoorMode.Line.has_value(); }

bool DoorIsCallersLine(int fd) {
    if (!DoorMode.Line) return false;
    const LineSpec& line = *DoorMode.Line;
    if (line.Kind == LineKind::Stdio)
        return fd == line.InFd || fd == line.OutFd || SameFile(fd, line.InFd) || SameFile(fd, line.OutFd);
    // A negative Fd matches nothing, not even an equally negative fd.
    return line.Fd >= 0 && (fd == line.Fd || SameFile(fd, line.Fd));
}

// A host may hand over the caller's socket as standard output too, as inetd
// does.
bool DoorHasConsole() { return !DoorIsCallersLine(STDOUT_FILENO); }

const char* CallModeName(CallMode mode) {
    switch (mode) {
    case CallMode::Local: return "local";
    case CallMode::Serial: return "serial";
    case CallMode::Socket: return "socket";
    case CallMode::Connect: return "connect";
    case CallMode::Stdio: return "stdio";
    case CallMode::Unknown: break;
    }
    return "unknown";
}

bool CallModeIsRemote(CallMode mode) { return mode != CallMode::Local && mode != CallMode::Unknown; }
