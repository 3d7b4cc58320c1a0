// Shared pieces of the console's tests.
#pragma once

#include <string>

#include "door/base/caller.h"
#include "door/base/mode.h"
#include "door/com.h"
#include "door/output.h"
#include "door/wait.h"
#include "platform/fake/fake.h"
#include "tests/unit/support.h"

// A remote call on COM1 at the given rate.
inline void GoRemote(int32_t rate = 2400) {
    DoorMode.Mode = CallMode::Serial;
    CallerInfo.BaudRate = rate;
    CallerInfo.ComPort = 1;
    ComOpen(1);
}

// Everything sent to the caller so far, after bringing the line up to date.
inline std::string Sent() {
    DoorFlush();
    return Fake::LineOut();
}

// The colour sequences of the attributes the tests use most.
inline const std::string Grey = "\x1b[0;37;40m";
inline const std::string Yellow = "\x1b[0;1;33;40m";

// The bytes of DoorWriteLn's line end when the colour is attr.
inline std::string LineEnd(const std::string& colour) { return Grey + "\r\n" + colour; }
// The same line end on the window's last row, where it scrolls the window:
// the caller's rows 1-23 scroll inside a region set for the one line feed.
inline std::string ScrollingLineEnd(const std::string& colour) {
    return Grey + "\r\x1b[1;23r\x1b[23;1H\n\x1b[r\x1b[23;1H" + colour;
}

// Console tests: a fresh machine.
using ConsoleTest = DoorTest;
