// The call decided at once. From the command line, the environment, the
// configuration and the drop file's record the plan says which line the
// caller is on, the character set it speaks, the node, the caller and
// whether the call is remote, or the message the call cannot start with.
// Nothing here reads or opens anything: start-up reads, asks the plan, makes
// it the call's state and opens what it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/dropfiles.h"
#include "door/base/mode.h"
#include "door/base/options.h"
#include "platform/platform.h"

// What start-up knows when it asks.
struct CallFacts {
    DoorOptionsRecord Options;             // the command line, its parameters in Params
    std::optional<std::string> CharsetEnv; // TVDOOR_CHARSET, when it is set and not empty
    // Why the configuration file, the local logon or the drop file could not
    // be read: the first failure, after which nothing more is read.
    std::string ReadFailure;
    DoorConfigRecord Config;               // the configuration file, once read
    std::optional<std::string> LogonName;  // the name typed at the local logon
    std::optional<DropRecord> Drop;        // the drop file's record, once read
};

struct CallPlan {
    // Not empty: the call cannot start, and this is its message. The rest is
    // decided as far as the facts go, so that the message reaches the
    // caller's line, in its character set, and the log names the node.
    std::string Failure;
    // Start-up messages for the sysop, shown before the call (or its failure).
    std::vector<std::string> Notes;
    CallMode Mode = CallMode::Unknown;
    // The caller's line when it is not a serial port; none: Caller.ComPort
    // (no port at all in a local call).
    std::optional<LineSpec> Line;
    Charset LineCharset = Charset::Cp437;
    bool NodeKnown = false; // whether the log may name the node yet
    // The caller with the node, the rate the status line shows and the IRQ.
    CallerInfoRecord Caller;
    int32_t PortRate = 0; // what the line is set to: the locked rate, else the caller's

    bool Remote() const { return CallModeIsRemote(Mode); }
};

CallPlan PlanCall(const CallFacts& facts);
