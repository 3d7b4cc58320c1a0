// The call plan: command line x environment x drop file -> the line, its
// character set, the node, the caller and whether the call is remote, or the
// start-up failure, with nothing read or opened.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/base/callplan.h"

namespace {

CallFacts Facts(const std::string& line, std::optional<DropRecord> drop = std::nullopt, const char* env = nullptr) {
    std::vector<std::string> words{"tvdoor"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    CallFacts f;
    std::string error;
    EXPECT_TRUE(ParseDoorOptions(words, f.Options, error)) << error;
    f.Drop = std::move(drop);
    if (env) f.CharsetEnv = env;
    return f;
}

DropRecord Door32(int16_t type, int32_t handle, int32_t rate) {
    DropRecord r;
    r.CallerName = "Test Caller";
    r.CommType = type;
    r.CommHandle = handle;
    r.ComPort = type == 1 ? 1 : 0;
    r.BaudRate = type == 0 ? 0 : rate;
    r.NodeNumber = 1;
    return r;
}

DropRecord DoorSys(int16_t port, int32_t rate, std::optional<int16_t> node = 2) {
    DropRecord r;
    r.CallerName = "Test Caller";
    r.ComPort = port;
    r.BaudRate = rate;
    r.NodeNumber = node;
    return r;
}

// The plan's call in one line: mode, line, character set, remote or local
// with the rate shown, the node ("?" while the log may not name it).
std::string Shown(const CallPlan& p) {
    std::string s = CallModeName(p.Mode);
    if (!p.Line) {
        s += " port " + std::to_string(p.Caller.ComPort);
    } else {
        const LineSpec& l = *p.Line;
        switch (l.Kind) {
        case LineKind::Serial: s += " serial?"; break;
        case LineKind::Telnet: s += " telnet " + std::to_string(l.Fd); break;
        case LineKind::Plain:
            s += l.Fd >= 0 ? " plain " + std::to_string(l.Fd) : " connect " + l.Host + ":" + l.Service;
            break;
        case LineKind::Stdio: s += " stdio " + std::to_string(l.InFd) + " " + std::to_string(l.OutFd); break;
        }
    }
    s += std::string(" ") + CharsetName(p.LineCharset);
    s += p.Remote() ? " remote " : " local ";
    s += std::to_string(p.Caller.BaudRate);
    s += " node " + std::to_string(p.Caller.NodeNumber) + (p.NodeKnown ? "" : "?");
    return s;
}

TEST(CallPlan, TheCallFromTheOptionsTheEnvironmentAndTheDropFile) {
    struct Case {
        const char* Line;
        std::optional<DropRecord> Drop;
        const char* Env;
        const char* Plan;
    } cases[] = {
        // DOOR32.SYS's socket, unless an option names the line.
        {"t.cfg", Door32(2, 14, 38400), nullptr, "socket telnet 14 auto remote 38400 node 1"},
        {"t.cfg --raw", Door32(2, 14, 38400), nullptr, "socket plain 14 auto remote 38400 node 1"},
        {"t.cfg --socket 7", Door32(2, 14, 38400), nullptr, "socket telnet 7 auto remote 38400 node 1"},
        {"t.cfg --socket 7 --raw", Door32(1, 3, 19200), nullptr, "socket plain 7 auto remote 19200 node 1"},
        {"t.cfg --connect h:23", Door32(2, -1, 115200), nullptr, "connect connect h:23 auto remote 115200 node 1"},
        {"t.cfg --stdio", Door32(0, -1, 0), nullptr, "stdio stdio 0 1 cp437 remote 38400 node 1"},
        {"t.cfg --stdio", DoorSys(1, 57600), nullptr, "stdio stdio 0 1 cp437 remote 57600 node 2"},
        // A line without a rate is shown at 38400; a drop file's rate of 0
        // is a local call, except on DOOR32.SYS's serial port.
        {"t.cfg", Door32(2, 14, 0), nullptr, "socket telnet 14 auto remote 38400 node 1"},
        {"t.cfg", Door32(1, 3, 0), nullptr, "serial port 1 cp437 remote 38400 node 1"},
        {"t.cfg", Door32(1, 3, -5), nullptr, "serial port 1 cp437 remote 38400 node 1"},
        {"t.cfg", Door32(0, -1, 0), nullptr, "local port 0 cp437 local 0 node 1"},
        {"t.cfg", DoorSys(1, 57600), nullptr, "serial port 1 cp437 remote 57600 node 2"},
        {"t.cfg", DoorSys(1, 0), nullptr, "local port 1 cp437 local 0 node 2"},
        {"t.cfg", DoorSys(1, -5), nullptr, "serial port 1 cp437 remote -5 node 2"},
        {"t.cfg", DoorSys(0, 2400), nullptr, "serial port 0 cp437 remote 2400 node 2"},
        // --node, else the drop file's node, else 1.
        {"t.cfg --node 4", DoorSys(1, 57600), nullptr, "serial port 1 cp437 remote 57600 node 4"},
        {"t.cfg", DoorSys(1, 57600, std::nullopt), nullptr, "serial port 1 cp437 remote 57600 node 1"},
        // The character set: the option, else TVDOOR_CHARSET, else the line's.
        {"t.cfg", Door32(2, 14, 38400), "utf8", "socket telnet 14 utf8 remote 38400 node 1"},
        {"t.cfg --stdio", Door32(2, 14, 38400), "AUTO", "stdio stdio 0 1 auto remote 38400 node 1"},
        {"t.cfg --charset cp437", Door32(2, 14, 38400), "utf8", "socket telnet 14 cp437 remote 38400 node 1"},
        {"t.cfg --stdio --charset utf8", Door32(2, 14, 38400), nullptr, "stdio stdio 0 1 utf8 remote 38400 node 1"},
        {"t.cfg", DoorSys(1, 57600), "utf8", "serial port 1 utf8 remote 57600 node 2"},
        // Before the drop file: the options' line and node only.
        {"t.cfg --socket 9 --node 2", std::nullopt, nullptr, "socket telnet 9 auto remote 38400 node 2"},
        {"t.cfg", std::nullopt, nullptr, "unknown port 0 cp437 local 0 node 1?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Line) + (c.Env ? std::string(" TVDOOR_CHARSET=") + c.Env : ""));
        CallPlan plan = PlanCall(Facts(c.Line, c.Drop, c.Env));
        EXPECT_EQ(plan.Failure, "");
        EXPECT_EQ(Shown(plan), c.Plan);
    }
}

TEST(CallPlan, TheLocalLogon) {
    CallFacts f = Facts("t.cfg /L --node 3");
    f.LogonName = "Ann Lee";
    f.Config.LockedBaud = 19200;
    CallPlan plan = PlanCall(f);
    EXPECT_EQ(plan.Failure, "");
    EXPECT_EQ(Shown(plan), "local port 0 cp437 local 0 node 3");
    EXPECT_EQ(plan.Caller.CallerName, "Ann Lee");
    EXPECT_EQ(plan.Caller.CallerFirstName, "Ann");
    EXPECT_TRUE(plan.Notes.empty()); // no port to lock
    EXPECT_EQ(plan.Caller.NonstandardIrq, 0);
}

// The name is the key line of the caller's record in the character file.
TEST(CallPlan, TheCallersNameEndsAtALineEndOrEndMark) {
    struct Case {
        const char* Name;
        const char* Kept;
        const char* First;
    } cases[] = {
        {"Ann Lee", "Ann Lee", "Ann"}, {"Ann\rLee X", "Ann", "Ann"}, {"Ann Lee\nX", "Ann Lee", "Ann"},
        {"Ann\x1a Lee", "Ann", "Ann"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        DropRecord r = DoorSys(1, 2400);
        r.CallerName = c.Name;
        CallPlan plan = PlanCall(Facts("t.cfg", r));
        EXPECT_EQ(plan.Caller.CallerName, c.Kept) << c.Name;
        EXPECT_EQ(plan.Caller.CallerFirstName, c.First) << c.Name;
    }
}

TEST(CallPlan, TheLockedRateIsNotedAndSetsTheLine) {
    CallFacts f = Facts("t.cfg", DoorSys(1, 57600));
    f.Config.LockedBaud = 19200;
    CallPlan plan = PlanCall(f);
    EXPECT_EQ(plan.Notes, std::vector<std::string>{"Serial port locked at: 19200"});
    EXPECT_EQ(plan.PortRate, 19200);
    EXPECT_EQ(plan.Caller.BaudRate, 57600);
    EXPECT_EQ(PlanCall(Facts("t.cfg", DoorSys(1, 57600))).PortRate, 57600);
    EXPECT_EQ(PlanCall(Facts("t.cfg --stdio", Door32(0, -1, 0))).PortRate, 38400);
}

TEST(CallPlan, IrqParameter) {
    struct Case {
        const char* Param;
        int16_t Irq; // -1: the failure
    } cases[] = {
        {"15", 15}, {" 5", 5}, {"abc", 0}, {"0", 0}, {"16", -1}, {"-1", -1}, {"99999999999", -1}, {"+3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Param);
        CallPlan plan = PlanCall(Facts(std::string("t.cfg ") + c.Param, DoorSys(1, 2400)));
        EXPECT_EQ(plan.Failure, c.Irq < 0 ? "ERROR: Invalid Nonstandard IRQ!" : "");
        if (c.Irq >= 0) {
            EXPECT_EQ(plan.Caller.NonstandardIrq, c.Irq);
        }
    }
}

// The failures come in the order start-up meets them; the rest of the plan
// goes as far as the facts do, so that the message reaches the caller's line
// in its set and the log names the node once it may. A failed call is
// remote only where the drop file says so.
TEST(CallPlan, FailuresAndWhereTheyAreTold) {
    const std::string noSocket = "ERROR: The BBS gave no socket for the caller (DOOR32.SYS handle -1); start the "
                                 "door with --socket FD, --connect HOST:PORT or --stdio!";
    const std::string env = "ERROR: TVDOOR_CHARSET is 'latin1'; it takes cp437, utf8 or auto!";
    const std::string missing = "ERROR: Unable to open file 'Missing.cfg'!";
    const std::string irq = "ERROR: Invalid Nonstandard IRQ!";
    struct Case {
        const char* Line;
        std::optional<DropRecord> Drop;
        const char* Env;
        std::string ReadFailure;
        int32_t Locked;
        std::string Failure;
        std::vector<std::string> Notes;
        const char* Plan;
    } cases[] = {
        {"t.cfg --stdio", std::nullopt, "latin1", "", 0, env, {}, "unknown stdio 0 1 cp437 local 38400 node 1?"},
        {"t.cfg --socket 4 --node 2", std::nullopt, "latin1", missing, 0, env, {},
         "unknown telnet 4 cp437 local 38400 node 2"},
        {"t.cfg --charset utf8", std::nullopt, "latin1", missing, 0, missing, {}, "unknown port 0 utf8 local 0 node 1?"},
        {"t.cfg --socket 9 --node 2", std::nullopt, nullptr, missing, 0, missing, {},
         "unknown telnet 9 auto local 38400 node 2"},
        {"t.cfg", Door32(2, -1, 115200), nullptr, "", 19200, noSocket, {}, "unknown port 0 cp437 local 115200 node 1"},
        {"t.cfg 16", Door32(2, 14, 38400), nullptr, "", 19200, irq, {"Serial port locked at: 19200"},
         "socket telnet 14 auto remote 38400 node 1"},
        {"t.cfg 16 --stdio", DoorSys(1, 57600), nullptr, "", 0, irq, {}, "stdio stdio 0 1 cp437 remote 57600 node 2"},
        {"t.cfg 16 --stdio", Door32(0, -1, 0), nullptr, "", 0, irq, {}, "unknown stdio 0 1 cp437 local 38400 node 1"},
        // The IRQ is looked at once the caller is known.
        {"t.cfg 16", std::nullopt, nullptr, "", 0, "", {}, "unknown port 0 cp437 local 0 node 1?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        CallFacts f = Facts(c.Line, c.Drop, c.Env);
        f.ReadFailure = c.ReadFailure;
        f.Config.LockedBaud = c.Locked;
        CallPlan plan = PlanCall(f);
        EXPECT_EQ(plan.Failure, c.Failure);
        EXPECT_EQ(plan.Notes, c.Notes);
        EXPECT_EQ(Shown(plan), c.Plan);
    }
}

} // namespace
