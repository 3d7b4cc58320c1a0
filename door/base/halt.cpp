/*
 * Ends the program by throwing a ProgramEnd, so the stack unwinds to the catcher, and turns errno
 * values into run-time error codes.
 */
#include "door/base/halt.h"

#include <cerrno>

#include "door/base/reset.h"

ProgramEnd ProgramEnding;

namespace {

const DoorResetEntry ProgramEndingResetEntry([] { ProgramEnding = ProgramEnd{}; });

} // namespace

void DoorHalt(int code, EndReason reason) { throw ProgramEnd{code, false, {}, reason}; }

void RunError(int code, const std::string& file, const std::string& hint) {
    std::string line = "Runtime error " + std::to_string(code) + ": " + file;
    if (!hint.empty()) line += " (" + hint + ")";
    throw ProgramEnd{code, true, line, EndReason::Error};
}

// An errno not listed, such as EIO or 0, gives 100, whether the failed operation was a read or a
// write.
int RunErrorCodeFor(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: return 5;
    case ENOSPC: case EFBIG: case EDQUOT: return 101;
    default: return 100;
    }
}
