// How the caller is reached in this call, as the start-up chooses it, and
// what follows from it for the door's own terminal.
#pragma once

#include <optional>

#include "platform/platform.h"

enum class CallMode {
    Unknown, // not chosen yet
    Local,   // the sysop plays at the console
    Serial,  // a COM port
    Socket,  // a socket the host hands over (DOOR32.SYS or --socket)
    Connect, // a connection to the host's port (--connect)
    Stdio,   // standard input and output (--stdio)
};

struct DoorModeRecord {
    CallMode Mode = CallMode::Unknown;
    // The caller's line when it is not a serial port: named by an option
    // from the start, or by DOOR32.SYS once it is read.
    std::optional<LineSpec> Line;
    // Whether the door has tried to open Line (a start-up failure opens it
    // to tell the caller, but only once).
    bool LineTried = false;
};
extern DoorModeRecord DoorMode;

// False once the caller is on a socket or on standard input and output:
// the door's terminal, if it has one, is not the sysop's, so nothing is
// drawn or sounded on it and nothing read from it is a sysop key.
bool DoorHasLocalScreen();
// Whether the descriptor is (one open file with) the caller's line.
bool DoorIsCallersLine(int fd);
// False where standard output is the caller's line (standard input and
// output, or a socket handed over as standard output too): the sysop's
// console messages, UTF-8 there, must not go onto it.
bool DoorHasConsole();
// The mode's word in the log: "local", "serial", "socket", "connect", "stdio".
const char* CallModeName(CallMode mode);
// True for a call whose caller is on a line: every mode but Local (and
// Unknown, before start-up has chosen).
bool CallModeIsRemote(CallMode mode);
