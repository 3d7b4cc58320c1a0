// The door on today's hosts: the caller's line chosen from the options and
// the drop file, no local screen or sysop key on the caller's stream,
// start-up failures told to the caller, and the log of every call.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <cstdlib>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/base/run.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/wait.h"
#include "game/session.h"
#include "platform/fake/fake.h"
#include "platform/files.h"
#include "tests/unit/file_calls.h"
#include "tests/unit/support.h"

namespace {

// DOOR32.SYS as Synchronet writes it for socket I/O (LF ends), and as
// ENiGMA writes it (CR LF, no socket handle).
const std::string SynchronetSocket =
    "2\n14\n38400\nSynchronet BBS for Linux  Version 3.22a\n1\nTest Caller\nTester\n50\n239\n1\n1\n";
const std::string Enigma =
    "2\r\n-1\r\n115200\r\nTalvenor Test BBS\r\n1\r\nTest Caller\r\ntester\r\n100\r\n546\r\n1\r\n1\r\n";
// A DOOR.SYS that puts the caller on COM1, node 2, as hosts with standard
// input and output write it anyway.
const std::string DoorSysCom1 = "COM1:\n57600\n8\n2\nY\nY\nN\nY\nY\nTest Caller\nSpringfield\n555-0134\n555-0199\n"
                                "PW\n110\n42\n03/14/94\n2700\n45\nGR\n";
// A returning player, so that a call goes straight to the title screen.
const std::string TestCallerRecord = "Test Caller\r\nTesty\r\n1\r\n12\r\n15\r\n3\r\n80\r\n1\r\n2\r\n4\r\n";

std::string Door32(const std::string& commType, const std::string& handle, const std::string& rate,
                   const std::string& minutes = "239") {
    return commType + "\n" + handle + "\n" + rate + "\nBBS\n1\nTest Caller\nTester\n50\n" + minutes + "\n1\n1\n";
}

std::vector<std::string> Args(const std::string& line) {
    std::vector<std::string> words{"tvdoor"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Describe(const LineSpec& s) {
    switch (s.Kind) {
    case LineKind::Serial: return "serial " + std::to_string(s.Port);
    case LineKind::Telnet: return "telnet " + std::to_string(s.Fd);
    case LineKind::Plain:
        return s.Fd >= 0 ? "plain " + std::to_string(s.Fd) : "plain connect " + s.Host + ":" + s.Service;
    case LineKind::Stdio: return "stdio " + std::to_string(s.InFd) + " " + std::to_string(s.OutFd);
    }
    return "?";
}

std::string Opened() {
    std::string s;
    for (const LineSpec& spec : Fake::LinesOpened()) s += (s.empty() ? "" : ", ") + Describe(spec);
    return s;
}

std::string Failure(const std::string& text) { return "\a\a\xFE " + text + "\r\n"; }

class ModesTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        WriteFile("t.cfg", "DOOR32\r\n.\r\nMy BBS\r\nSysop\r\n0\r\n");
        WriteFile("DOOR32.SYS", SynchronetSocket);
        for (const char* d : {"n1", "n2", "n3", "n4", "n5", "n6"}) mkdir(d, 0777);
        WriteFile("n1/door32.sys", SynchronetSocket);
        WriteFile("n2/door32.sys", Door32("0", "-1", "0"));
        WriteFile("n3/DOOR32.SYS", Enigma);
        WriteFile("n4/DOOR.SYS", DoorSysCom1);
        WriteFile("n5/door32.sys", Door32("1", "3", "19200"));
        WriteFile("n6/door32.sys", Door32("2", "14", "38400", "1"));
    }
    static ProgramEnd Init(const std::string& line) {
        std::vector<std::string> args = Args(line);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return RunToEnd([&] { DoorInit(int(argv.size()), argv.data()); });
    }
    // The log's lines not read yet, each without its date and time (whose
    // form is checked here).
    std::vector<std::string> NewLogLines(const std::string& path = "talvenor.log") {
        std::string all = ReadFile(path);
        std::vector<std::string> lines;
        std::istringstream in(all.substr(std::min(all.size(), LogRead)));
        LogRead = all.size();
        static const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
        for (std::string l; std::getline(in, l);) {
            EXPECT_TRUE(std::regex_search(l.substr(0, 20), stamp, std::regex_constants::match_continuous)) << l;
            lines.push_back(l.substr(std::min<size_t>(20, l.size())));
        }
        return lines;
    }
    size_t LogRead = 0;
};

using Lines = std::vector<std::string>;

TEST_F(ModesTest, TheLineComesFromTheOptionsElseTheDropFile) {
    struct Case {
        const char* Line;
        const char* Opened;
        CallMode Mode;
        int32_t Rate;
    } cases[] = {
        {"t.cfg", "telnet 14", CallMode::Socket, 38400},
        {"t.cfg --raw --drop-file n1/door32.sys", "plain 14", CallMode::Socket, 38400},
        {"t.cfg --socket 7 --drop-file n1/door32.sys", "telnet 7", CallMode::Socket, 38400},
        {"t.cfg --socket 7 --raw --drop-file n5/door32.sys", "plain 7", CallMode::Socket, 19200},
        {"t.cfg --stdio --drop-file n1/door32.sys", "stdio 0 1", CallMode::Stdio, 38400},
        {"t.cfg --stdio --drop-file n2/door32.sys", "stdio 0 1", CallMode::Stdio, 38400},
        {"t.cfg --stdio --drop-file n4/DOOR.SYS", "stdio 0 1", CallMode::Stdio, 57600},
        {"t.cfg --connect 127.0.0.1:2323 --drop-file n3/DOOR32.SYS", "plain connect 127.0.0.1:2323",
         CallMode::Connect, 115200},
        {"t.cfg --drop-file n4/DOOR.SYS", "serial 1", CallMode::Serial, 57600},
        {"t.cfg --drop-file n5/door32.sys", "serial 1", CallMode::Serial, 19200},
        {"t.cfg --drop-file n2/door32.sys", "", CallMode::Local, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        FreshMachine();
        ProgramEnd end = Init(c.Line);
        ASSERT_EQ(end.Code, -1) << Fake::ConsoleOut();
        EXPECT_EQ(Opened(), c.Opened);
        EXPECT_EQ(DoorMode.Mode, c.Mode);
        EXPECT_EQ(CallerInfo.BaudRate, c.Rate);
        EXPECT_EQ(CallerInfo.CallerName, "Test Caller");
        bool local = c.Mode == CallMode::Serial || c.Mode == CallMode::Local;
        // The caller's terminal is never taken for the sysop's screen.
        EXPECT_EQ(Fake::ScreenOpens(), local ? 1 : 0);
        EXPECT_EQ(DoorHasLocalScreen(), local);
        if (!local) {
            EXPECT_EQ(Fake::OpenPort(), 0);
            EXPECT_TRUE(RemoteMode());
        }
    }
}

TEST_F(ModesTest, ACallerOnTheDoorsOwnStreamsNeverReachesTheSysopsKeysOrScreen) {
    // No sysop's watch either: the door's own keyboard and screen are all
    // there is.
    Fake::AllowWatch(false);
    ASSERT_EQ(Init("t.cfg --stdio --drop-file n1/door32.sys").Code, -1);
    int16_t minutes = CallerInfo.MinutesAllowed;
    Fake::ExtKey(Scan::F9);
    Fake::ExtKey(Scan::F6);
    Fake::Keys("k");
    Fake::LineIn("y");
    DoorWrite("hi\a");
    EXPECT_EQ(DoorReadKey(), 'y');
    EXPECT_EQ(Fake::KeysLeft(), 5u);
    EXPECT_EQ(CallerInfo.MinutesAllowed, minutes);
    EXPECT_NE(Fake::LineOut().find("hi\a"), std::string::npos);
    // The video memory and the status line are kept, but shown nowhere and
    // the door's terminal does not beep.
    EXPECT_EQ(ScreenRowTrimmed(1), "hi");
    EXPECT_EQ(ScreenRow(24).substr(1, 12), "Test Caller ");
    EXPECT_EQ(Fake::Shown()[0].Ch, ' ');
    EXPECT_EQ(Fake::Beeps(), 0);
    EXPECT_EQ(Fake::ConsoleOut(), "");
}

TEST_F(ModesTest, StartUpFailuresReachTheLogAndTheCallersLine) {
    const std::string noSocket = "ERROR: The BBS gave no socket for the caller (DOOR32.SYS handle -1); start the "
                                 "door with --socket FD, --connect HOST:PORT or --stdio!";
    const std::string missing = "ERROR: Unable to open file 'Missing.cfg'!";
    const std::string irq = "ERROR: Invalid Nonstandard IRQ!";
    struct Case {
        const char* Line;
        const char* OpenFailure; // the line does not open, with this message
        std::string Opened, Sent, Console;
        Lines Log;
    } cases[] = {
        // Before the line is known from the drop file: the option's line.
        {"Missing.cfg --stdio", "", "stdio 0 1", Failure(missing), "", {"node ? error " + missing}},
        {"Missing.cfg --socket 9 --node 2", "", "telnet 9", Failure(missing), Failure(missing),
         {"node 2 error " + missing}},
        {"Missing.cfg", "", "", "", Failure(missing), {"node ? error " + missing}},
        // A socket that is standard output too: the console is the caller's.
        {"Missing.cfg --socket 1", "", "telnet 1", Failure(missing), "", {"node ? error " + missing}},
        // Once DOOR32.SYS has named the socket, the caller is told there.
        {"t.cfg 16", "", "telnet 14", Failure(irq), Failure(irq), {"node 1 error " + irq}},
        {"t.cfg --drop-file n3/DOOR32.SYS", "", "", "", Failure(noSocket), {"node 1 error " + noSocket}},
        // A line that does not open is the failure, or is told beside it.
        {"t.cfg --socket 9", "socket 9: Bad file descriptor", "telnet 9", "",
         Failure("Cannot open socket 9: Bad file descriptor"),
         {"node 1 error Cannot open socket 9: Bad file descriptor"}},
        {"Missing.cfg --connect 127.0.0.1:1", "127.0.0.1:1: Connection refused", "plain connect 127.0.0.1:1", "",
         Failure(missing), {"node ? error " + missing, "node ? error Cannot open 127.0.0.1:1: Connection refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        FreshMachine();
        Fake::FailLineOpen(c.OpenFailure);
        ProgramEnd end = Init(c.Line);
        EXPECT_EQ(end.Code, 0);
        EXPECT_EQ(end.Reason, EndReason::Error);
        EXPECT_EQ(Opened(), c.Opened);
        // Code page 437 as it is: the 0xFE block, not its UTF-8 form.
        EXPECT_EQ(Fake::LineOut(), c.Sent);
        EXPECT_EQ(Fake::ConsoleOut(), c.Console);
        EXPECT_EQ(NewLogLines(), c.Log);
        EXPECT_EQ(Fake::ScreenOpens(), 0);
    }
}

// Whole calls as the program runs them, the exit procedure included.
std::vector<std::string> CallArgs;

void CallBody() {
    std::vector<char*> argv;
    for (auto& a : CallArgs) argv.push_back(a.data());
    DoorInit(int(argv.size()), argv.data());
    RunSession();
}

int RunCall(const std::string& line) {
    CallArgs = Args(line);
    return RunProgramBody(CallBody, DoorExitProc);
}

TEST_F(ModesTest, TheLogHasEachCallsStartAndEndWithItsReason) {
    const std::string start = "node 1 start Test Caller (Tester) ";
    struct Case {
        const char* Name;
        const char* Line;
        std::function<void()> Caller;
        int Code;
        Lines Log;
    } cases[] = {
        {"quit", "t.cfg --stdio --node 4", [] { Fake::LineIn("\rq\r"); }, 0,
         {"node 4 start Test Caller (Tester) stdio", "node 4 end Test Caller quit 0 min"}},
        {"idle", "t.cfg --stdio", [] {}, 0, {start + "stdio", "node 1 end Test Caller idle 3 min"}},
        {"time", "t.cfg --drop-file n6/door32.sys", [] {}, 0, {start + "socket", "node 1 end Test Caller time 1 min"}},
        {"carrier", "t.cfg --socket 5", [] { Fake::DropCarrierAt(5000); }, 0,
         {start + "socket", "node 1 end Test Caller carrier 0 min"}},
        {"F9", "t.cfg --drop-file n4/DOOR.SYS", [] { Fake::ExtKey(Scan::F9, 3000); }, 0,
         {"node 2 start Test Caller serial", "node 2 end Test Caller F9 0 min"}},
        {"error", "t.cfg --connect h:1", [] { std::remove("Char.Dat"); }, 2,
         {start + "connect", "node 1 error Runtime error 2: Char.Dat (tvreset creates an empty one)",
          "node 1 end Test Caller error 0 min"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        WriteFile("Char.Dat", TestCallerRecord);
        c.Caller();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCall(c.Line), c.Code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(NewLogLines(), c.Log);
    }
}

// A local screen that cannot be shown ends the call in one line before
// anything is asked. /L is the sysop's command at the console: the line
// goes to stderr (stdout may be a pipe) and the code is 1; a call the BBS
// started fails as its other start-up problems do.
TEST_F(ModesTest, ACallWhoseLocalScreenCannotBeShownEndsInOneLine) {
    const std::string none = "The local screen needs a terminal, and standard output is not one.";
    const std::string small = "The local screen needs at least 80 x 25; this terminal is 80 x 24.";
    struct Case {
        const char* Line;
        ScreenOpenResult Found;
        std::string Why;
        int Code;
        bool OnStderr; // else on the console behind the bells
        const char* Node;
    } cases[] = {
        {"t.cfg /L", ScreenOpenResult::NoTerminal, none, 1, true, "?"},
        {"t.cfg /L", ScreenOpenResult::TooSmall, small, 1, true, "?"},
        {"t.cfg --drop-file n2/door32.sys", ScreenOpenResult::NoTerminal, none, 0, false, "1"},
        {"t.cfg --drop-file n4/DOOR.SYS", ScreenOpenResult::TooSmall, small, 0, false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Line) + ": " + c.Why);
        FreshMachine();
        Fake::SetScreen(c.Found, c.Why);
        Fake::ConsoleIn("Ann");
        testing::internal::CaptureStderr();
        ProgramEnd end = Init(c.Line);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(end.Code, c.Code);
        EXPECT_EQ(err, c.OnStderr ? "tvdoor: " + c.Why + "\n" : "");
        EXPECT_EQ(Fake::ConsoleOut(), c.OnStderr ? "" : Failure(c.Why));
        EXPECT_EQ(NewLogLines(), Lines{"node " + std::string(c.Node) + " error " + c.Why});
    }
}

TEST_F(ModesTest, ALogThatCannotBeWrittenNeverStopsTheCall) {
    struct Case {
        FileFault Fault;
        const char* Why;
    } cases[] = {
        {{"open", "talvenor.log", EACCES, -1}, "Permission denied"},
        {{"write", "talvenor.log", EIO, -1}, "Input/output error"},
        {{"write", "talvenor.log", 0, -1, 10}, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        FreshMachine();
        WriteFile("Char.Dat", TestCallerRecord);
        Fake::LineIn("\rq\r");
        FileCallScript files({c.Fault});
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCall("t.cfg --socket 5"), 0);
        // Told once, though the start and the end were both lost.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("tvdoor: cannot write the log 'talvenor.log' (") + c.Why +
                      "); the call goes on without it\n");
        EXPECT_NE(Fake::LineOut().find("I hope you liked"), std::string::npos);
        EXPECT_EQ(ReadFile("Char.Dat").substr(0, 12), "Test Caller\r");
    }
}

// stderr is the sysop's terminal: while the local screen is up the notice
// would land on it, so it waits for the screen's end; before the screen
// (a start-up problem) it is written at once.
TEST_F(ModesTest, TheNoticeOfALostLogNeverLandsOnTheLocalScreen) {
    const std::string notice =
        "tvdoor: cannot write the log 'talvenor.log' (Permission denied); the call goes on without it\n";
    FileCallScript files({{"open", "talvenor.log", EACCES, -1}});
    Fake::ConsoleIn("Ann");
    testing::internal::CaptureStderr();
    ASSERT_EQ(Init("t.cfg /L").Code, -1); // the call's start is not in the log
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    DoorExitProc();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notice);

    FreshMachine();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Init("t.cfg --drop-file none/DOOR.SYS").Code, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notice);
}

TEST_F(ModesTest, TheLogIsAppendedLineByLineAndNeverThroughALink) {
    umask(022);
    WriteFile("t.cfg", "GAP\r\n.\r\nMy BBS\r\nSysop\r\n0\r\n");
    {
        FileCallScript files;
        Fake::ConsoleIn("Ann\x1b[31m\tLee\x7f\x9b" "2J\x81");
        ASSERT_EQ(Init("t.cfg /L").Code, -1);
        DoorExitProc();
        // A name cannot end a line or carry a terminal's commands, 8-bit
        // ones (0x9B, CSI) included: the log is UTF-8, a control is '?'.
        EXPECT_EQ(NewLogLines(), (Lines{"node 1 start Ann?[31m?Lee?\u00a2" "2J\u00fc local",
                                        "node 1 end Ann?[31m?Lee?\u00a2" "2J\u00fc quit 0 min"}));
        // Each line in one write to a file opened for appending.
        std::vector<std::string> expected;
        for (int i = 0; i < 2; ++i)
            for (const char* call : {"open ", "write ", "close "}) expected.push_back(call + std::string("talvenor.log"));
        std::vector<std::string> calls;
        for (const std::string& e : files.Log())
            if (e.find("talvenor.log") != std::string::npos) calls.push_back(e);
        EXPECT_EQ(calls, expected);
    }
    struct stat st {};
    ASSERT_EQ(stat("talvenor.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // --log names another file; a symbolic link in its place is not followed.
    WriteFile("other.txt", "");
    ASSERT_EQ(symlink("other.txt", "calls.log"), 0);
    FreshMachine();
    Fake::ConsoleIn("Bob");
    testing::internal::CaptureStderr();
    ASSERT_EQ(Init("t.cfg /L --log calls.log").Code, -1);
    DoorExitProc();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tvdoor: cannot write the log 'calls.log' (it is a symbolic link); the call goes on without it\n");
    EXPECT_EQ(ReadFile("other.txt"), "");
}

TEST_F(ModesTest, WithoutALocalScreenTheSysopWatchesTheNodesSocket) {
    struct Case {
        const char* Line;
        const char* Socket; // empty: the local screen, no socket
        const char* Mode;
        int Node;
        const char* Alias;
    } cases[] = {
        {"t.cfg --stdio --node 3", ".node3.sock", "stdio", 3, "Tester"},
        {"t.cfg --socket 5", ".node1.sock", "socket", 1, "Tester"},
        {"t.cfg --connect h:1 --drop-file n3/DOOR32.SYS", ".node1.sock", "connect", 1, "tester"},
        {"t.cfg --drop-file n4/DOOR.SYS", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        FreshMachine();
        ASSERT_EQ(Init(c.Line).Code, -1);
        EXPECT_EQ(Fake::WatchOpenedAt(), c.Socket);
        if (*c.Socket == '\0') continue;
        const WatchInfo& info = Fake::WatchInfoGiven();
        EXPECT_EQ(info.Node, c.Node);
        EXPECT_EQ(info.Caller, "Test Caller");
        EXPECT_EQ(info.Alias, c.Alias);
        EXPECT_EQ(info.Mode, c.Mode);
        EXPECT_EQ(info.MinutesLeft, DoorMinutesLeft());
        // The watcher sees what the caller sees, with the status rows.
        DoorWrite("hi");
        DoorFlush();
        EXPECT_EQ(Fake::Shown()[0].Ch, 'h');
        EXPECT_EQ(Fake::Shown()[23 * ScreenCols + 1].Ch, 'T');
    }
}

TEST_F(ModesTest, AWatchersKeysAreTheSysopsExceptAltD) {
    ASSERT_EQ(Init("t.cfg --stdio --drop-file n1/door32.sys").Code, -1);
    int16_t minutes = CallerInfo.MinutesAllowed;
    int16_t left = DoorMinutesLeft();
    Fake::ExtKey(Scan::F7);
    Fake::ExtKey(Scan::AltD);
    Fake::Keys("k");
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_EQ(CallerInfo.MinutesAllowed, minutes + 5);
    EXPECT_EQ(Fake::WatchInfoGiven().MinutesLeft, left + 5);
    // No shell runs where the sysop cannot see it, and the caller is told nothing.
    EXPECT_TRUE(Fake::ProgramsRun().empty());
    EXPECT_EQ(Fake::LineOut().find("dropped to DOS"), std::string::npos);
}

TEST_F(ModesTest, TheWatcherIsToldWhyTheCallEnded) {
    struct Case {
        const char* Reason;
        const char* Line;
        std::function<void()> Events;
    } cases[] = {
        {"quit", "t.cfg --stdio", [] { Fake::LineIn("\rq\r"); }},
        {"F9", "t.cfg --stdio", [] { Fake::ExtKey(Scan::F9, 3000); }},
        {"carrier", "t.cfg --socket 5", [] { Fake::DropCarrierAt(5000); }},
        {"idle", "t.cfg --socket 5", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reason);
        FreshMachine();
        WriteFile("Char.Dat", TestCallerRecord);
        c.Events();
        EXPECT_EQ(RunCall(c.Line), 0);
        EXPECT_EQ(Fake::WatchClosedWith(), c.Reason);
    }
}

TEST_F(ModesTest, TheCallerGetsTheSameBytesWhetherTheNodeIsWatchedOrNot) {
    std::string got[2];
    for (bool watched : {false, true}) {
        FreshMachine();
        Fake::AllowWatch(watched);
        WriteFile("Char.Dat", TestCallerRecord);
        Fake::LineIn("\rfq\rq\r");
        EXPECT_EQ(RunCall("t.cfg --socket 5"), 0);
        EXPECT_EQ(Fake::WatchOpenedAt().empty(), !watched);
        got[watched] = Fake::LineOut();
    }
    EXPECT_GT(got[0].size(), 1000u);
    EXPECT_EQ(got[0], got[1]);
}

TEST_F(ModesTest, AWatchThatCannotBeOfferedIsLoggedAndTheCallGoesOn) {
    Fake::AllowWatch(false);
    WriteFile("Char.Dat", TestCallerRecord);
    Fake::LineIn("\rq\r");
    EXPECT_EQ(RunCall("t.cfg --socket 5 --node 2"), 0);
    EXPECT_EQ(NewLogLines(), (Lines{"node 2 note The sysop socket cannot be opened on this machine.",
                                    "node 2 start Test Caller (Tester) socket", "node 2 end Test Caller quit 0 min"}));
    EXPECT_NE(Fake::LineOut().find("I hope you liked"), std::string::npos);
}

// The call's character set: the option, else TVDOOR_CHARSET, else the
// line's default (the probe on a socket, code page 437 elsewhere).
TEST_F(ModesTest, TheCharacterSetComesFromTheOptionElseTheEnvironmentElseTheLine) {
    struct Case {
        const char* Line;
        const char* Env; // nullptr: not set
        Charset Asked;
    } cases[] = {
        {"t.cfg", nullptr, Charset::Auto}, // DOOR32.SYS's telnet socket
        {"t.cfg --socket 7 --raw --drop-file n5/door32.sys", nullptr, Charset::Auto},
        {"t.cfg --connect 127.0.0.1:2323 --drop-file n3/DOOR32.SYS", nullptr, Charset::Auto},
        {"t.cfg --stdio --drop-file n1/door32.sys", nullptr, Charset::Cp437},
        {"t.cfg --drop-file n4/DOOR.SYS", nullptr, Charset::Cp437}, // serial
        {"t.cfg --drop-file n2/door32.sys", nullptr, Charset::Cp437}, // local
        {"t.cfg", "utf8", Charset::Utf8},
        {"t.cfg --stdio --drop-file n1/door32.sys", "AUTO", Charset::Auto},
        {"t.cfg --drop-file n4/DOOR.SYS", "", Charset::Cp437}, // empty: not set
        {"t.cfg --charset cp437", "utf8", Charset::Cp437},     // the option wins
        {"t.cfg --stdio --charset utf8 --drop-file n1/door32.sys", nullptr, Charset::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line + std::string(" with ") + (c.Env ? c.Env : "no TVDOOR_CHARSET"));
        FreshMachine();
        if (c.Env)
            setenv("TVDOOR_CHARSET", c.Env, 1);
        else
            unsetenv("TVDOOR_CHARSET");
        ProgramEnd end = Init(c.Line);
        unsetenv("TVDOOR_CHARSET");
        ASSERT_EQ(end.Code, -1) << Fake::ConsoleOut();
        EXPECT_EQ(LineCharset.Asked, c.Asked);
        EXPECT_EQ(LineCharset.Line, c.Asked);
    }
}

TEST_F(ModesTest, ABadTvdoorCharsetIsAStartUpFailureToldOnTheLine) {
    setenv("TVDOOR_CHARSET", "latin1", 1);
    ProgramEnd end = Init("t.cfg --stdio --drop-file n1/door32.sys");
    unsetenv("TVDOOR_CHARSET");
    std::string message = "ERROR: TVDOOR_CHARSET is 'latin1'; it takes cp437, utf8 or auto!";
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(end.Reason, EndReason::Error);
    EXPECT_EQ(Fake::LineOut(), Failure(message));
    EXPECT_EQ(NewLogLines(), Lines{"node ? error " + message});
}

// With utf8 the start-up failure the caller reads is UTF-8 too.
TEST_F(ModesTest, AStartUpFailureReachesAUtf8CallerInUtf8) {
    ProgramEnd end = Init("Missing.cfg --socket 9 --charset utf8");
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::LineOut(), "\a\a\u25A0 ERROR: Unable to open file 'Missing.cfg'!\r\n");
}

// A UTF-8 caller's typing is code page 437 by the time the game reads it.
TEST_F(ModesTest, AUtf8CallersAliasIsReadAsCodePage437) {
    WriteFile("Char.Dat", "");
    ASSERT_EQ(Init("t.cfg --socket 5 --charset utf8").Code, -1);
    Fake::LineIn("M\xC3\xBC");
    Fake::LineIn("ller\r", 100);
    EXPECT_EQ(DoorReadLine(true), "M\x81ller");
    // The echo went back as UTF-8.
    EXPECT_NE(Fake::LineOut().find("M\u00FCller"), std::string::npos);
}

} // namespace
