// The door's log: one line for each call's start and end and one for each
// start-up or run-time error, appended to a file every node shares
// ("2026-12-22 09:15:02 node 1 end Test Caller quit 12 min").
#pragma once

#include <string>

#include "door/base/halt.h"

// The log in the game directory unless --log names another.
constexpr const char* DefaultLogName = "talvenor.log";

struct DoorLogState {
    std::string Path = DefaultLogName;
    // The node is known (from --node or the caller's record); until then
    // the lines say "node ?".
    bool NodeKnown = false;
    // The call's start is in the log: its end will be too.
    bool Started = false;
    // A failure to write the log was told on stderr (it is told once).
    bool Warned = false;
    // The local screen is up on the terminal stderr would write over: the
    // notice waits in HeldNotice until the screen is gone.
    bool HoldNotice = false;
    std::string HeldNotice;
};
extern DoorLogState DoorLog;

// Appends one line in UTF-8: the date and time, the node, and the code page
// 437 text as Cp437SysopUtf8 shows it (a control byte as '?'). Each line is
// one write() to the file opened with O_APPEND, so the lines of nodes
// writing at once never mix; the file is created 0640 and never written
// through a symbolic link. A log that cannot be written
// is told once on stderr (where stderr is not the caller's; after the local
// screen, if it is up) and otherwise ignored: it never stops a call.
void LogLine(const std::string& text);
// "start NAME (ALIAS) MODE"; marks the call started.
void LogCallStart();
// "error TEXT".
void LogError(const std::string& text);
// For the exit procedure: the error line of a run-time or internal error,
// and "end NAME REASON N min" for a call that had started.
void LogProgramEnd(const ProgramEnd& end);
// The local screen comes up (true) or is gone (false): while it is up, the
// notice of a log that cannot be written waits, and is written once it is
// gone, so that it never lands on the screen.
void LogLocalScreen(bool up);
// The reason's word: quit, idle, time, carrier, F9, error.
const char* EndReasonName(EndReason reason);
