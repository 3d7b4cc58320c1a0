// Ending the program. Nothing calls exit() from deep inside: an end is thrown
// as a ProgramEnd and each main() catches it, runs its exit procedure once
// and returns the code.
#pragma once

#include <string>

// Why a call ended, as the door's log tells it.
enum class EndReason {
    None,      // not said (the utilities' ends)
    Quit,      // the game's own end: the caller quit, or the call was done
    Idle,      // three idle minutes
    Time,      // the caller's time was used up
    Carrier,   // the caller hung up (also SIGHUP and SIGTERM)
    SysopQuit, // the sysop's F9
    Error,     // a start-up failure or a run-time error
};

struct ProgramEnd {
    int Code = 0;           // the process exit code
    bool RuntimeError = false;
    std::string Message;    // for a run-time error: the line for the sysop
    EndReason Reason = EndReason::None;
};

// Ends the program with an exit code (normal ends, watchdog ends, F9, start-up
// failures) and, for the door's log, why.
[[noreturn]] void DoorHalt(int code, EndReason reason = EndReason::None);

// Ends the program with a run-time error: code 2 file not found, 3 path not
// found, 5 access denied, 100 read error, 101 write error, 106 bad number.
// The sysop's line reads "Runtime error <code>: <file>", followed by
// " (<hint>)" when one is given.
[[noreturn]] void RunError(int code, const std::string& file, const std::string& hint = {});

// The run-time error code for a failed file operation's errno (ENOENT -> 2 ...).
int RunErrorCodeFor(int err);

// The end RunProgramBody caught, for the exit procedure to look at while it
// runs (an internal error has code 255, its line as Message, reason Error).
extern ProgramEnd ProgramEnding;
