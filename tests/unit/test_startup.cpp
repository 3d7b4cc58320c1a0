// The door's start-up: command line, configuration file, local logon, and
// the exit procedure.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/reset.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/startup.h"
#include "platform/fake/fake.h"
#include "tests/unit/support.h"

namespace {

const std::string Bells = "\a\a\xFE ";

class StartupTest : public DoorTest {
protected:
    // Runs DoorInit with the given parameters (program name first).
    ProgramEnd Init(std::vector<std::string> args) {
        args.insert(args.begin(), "tvdoor");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return RunToEnd([&] { DoorInit(int(argv.size()), argv.data()); });
    }
};

TEST_F(StartupTest, FailuresWriteTheirMessageAndEndWithCodeZero) {
    WriteFile("none.cfg", "GAP\r\nC:\\BBS\r\nMy BBS\r\nSysop\r\nnone\r\n");
    WriteFile("bad.cfg", " gap\r\nC:\\BBS\r\nMy BBS\r\nSysop\r\n0\r\n");
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{}, "ERROR: Config file name not specified on command line!"},
        {{"Missing.cfg"}, "ERROR: Unable to open file 'Missing.cfg'!"},
        {{"none.cfg", "/L"}, "Error in configuration file 'none.cfg'!"},
        {{"bad.cfg"}, "Error in configuration--invalid BBS type ' GAP'!"},
    };
    for (const Case& c : cases) {
        Fake::Reset();
        DoorResetState();
        ProgramEnd end = Init(c.Args);
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + c.Message + "\r\n");
    }
}

TEST_F(StartupTest, LocalLogonAsksUntilANameIsTypedAndKeepsTheDefaults) {
    WriteFile("TALVENOR.cfg", "gap\r\nC:\\BBS\r\nMy BBS\r\nSysop\r\n19200\r\n");
    Fake::ConsoleIn("");
    Fake::ConsoleIn("Ann Smith");
    ProgramEnd end = Init({"talvenor.cfg", "/l"});
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(Fake::ConsoleOut(),
              "\xFE Local Logon\r\n\xFE Please enter your name: \xFE Please enter your name: ");
    EXPECT_EQ(CallerInfo.CallerName, "Ann Smith");
    EXPECT_EQ(CallerInfo.CallerFirstName, "Ann");
    EXPECT_EQ(CallerInfo.BaudRate, 0);
    EXPECT_TRUE(CallerInfo.GraphicsMode);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 60);
    EXPECT_EQ(CallerInfo.SecurityLevel, 0);
    EXPECT_EQ(CallerInfo.NodeNumber, 1);
    EXPECT_EQ(CallerInfo.ComPort, 0);
    EXPECT_EQ(CallerInfo.NonstandardIrq, 0);
    EXPECT_EQ(DoorConfig.LockedBaud, 19200);
    EXPECT_EQ(DoorConfig.DropFilePath, "C:\\BBS"); // a local logon leaves it as read
    EXPECT_EQ(Fake::OpenPort(), 0);
    // The screen is ready: window rows 1-23, status rows drawn in 70h.
    EXPECT_EQ(Scr.Window.Top, 1);
    EXPECT_EQ(Scr.Window.Bottom, 23);
    EXPECT_EQ(CellAttr(1, 24), 0x70);
    EXPECT_EQ(CellAttr(80, 25), 0x70);
    EXPECT_EQ(ScreenRow(24).substr(1, 10), "Ann Smith ");
}

TEST_F(StartupTest, ShortConfigurationFilesReadAsZeroRate) {
    const char* files[] = {"GAP\r\n\r\nB\r\nS\r\n", "GAP\r\n\r\nB\r\nS\r\n\r\n", "GAP\n\nB\nS\n0\n"};
    for (const char* f : files) {
        Fake::Reset();
        DoorResetState();
        WriteFile("t.cfg", f);
        Fake::ConsoleIn("Bob");
        ProgramEnd end = Init({"t.cfg", "/L"});
        EXPECT_EQ(end.Code, -1) << f;
        EXPECT_EQ(DoorConfig.LockedBaud, 0);
        EXPECT_EQ(DoorConfig.SysopName, "S");
    }
}

// The name is the key line of the caller's record: nothing after a line end
// or the file's end mark may reach the character file.
TEST_F(StartupTest, TheCallersNameEndsAtALineEndOrEndMark) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    for (const char* typed : {"Ann\x1aX", "Ann\rX", "Ann\nX"}) {
        Fake::Reset();
        DoorResetState();
        Fake::ConsoleIn(typed);
        ASSERT_EQ(Init({"t.cfg", "/L"}).Code, -1);
        EXPECT_EQ(CallerInfo.CallerName, "Ann");
    }
}

TEST_F(StartupTest, LocalLogonWithoutAConsoleEndsClearly) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    ProgramEnd end = Init({"t.cfg", "/L"});
    EXPECT_EQ(end.Code, 0);
    EXPECT_NE(Fake::ConsoleOut().find(Bells + "ERROR: No name was typed for the local logon!\r\n"),
              std::string::npos);
}

TEST_F(StartupTest, LocalLogonAsThirdParameterIsIgnored) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    WriteFile("DOOR.SYS", "COM0:\r\n0\r\n8\r\n1\r\n\r\n\r\n\r\n\r\n\r\nAnn Smith\r\n");
    ProgramEnd end = Init({"t.cfg", "3", "/L"});
    EXPECT_EQ(end.Code, -1) << Fake::ConsoleOut();
    EXPECT_EQ(Fake::ConsoleOut().find("Local Logon"), std::string::npos);
    EXPECT_EQ(DoorConfig.DropFilePath, ".\\");
    EXPECT_EQ(CallerInfo.CallerName, "Ann Smith");
    EXPECT_EQ(CallerInfo.NonstandardIrq, 3);
}

// A DOOR.SYS as a host writes it, with the caller on COM1 at 38400.
std::string DoorSys(const std::string& port = "COM1:") {
    return port + "\n38400\n8\n2\nY\nY\nN\nY\nY\nJohn Q Public\nSpringfield\n555-0134\n555-0199\n"
                  "PW\n110\n42\n03/14/94\n2700\n45\nGR\n";
}

TEST_F(StartupTest, TypeCodesInAnyCaseChooseTheirDropFile) {
    struct Case {
        const char* Type;
        const char* File;
    } cases[] = {
        {"gap", "DOOR.SYS"},  {"Pcb", "PCBOARD.SYS"},   {"sf", "SFDOORS.DAT"}, {"rbbs", "DORINFO1.DEF"},
        {"wC", "CALLINFO.BBS"}, {"TriBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        Fake::Reset();
        DoorResetState();
        WriteFile("t.cfg", std::string(c.Type) + "\r\nc:\\bbs\r\nB\r\nS\r\n19200\r\n");
        ProgramEnd end = Init({"t.cfg"});
        EXPECT_EQ(end.Code, 0);
        // The drop file is looked for first; the locked rate is not shown.
        EXPECT_EQ(Fake::ConsoleOut(), Bells + "ERROR: C:\\BBS\\" + c.File + " not found!\r\n");
    }
}

TEST_F(StartupTest, DropFilePathGetsItsFinalSeparator) {
    struct Case {
        std::string Line, Path, Shown;
    } cases[] = {
        {"C:\\BBS", "C:\\BBS\\", "C:\\BBS\\"},
        {"c:\\bbs\\", "c:\\bbs\\", "C:\\BBS\\"},
        {"", "\\", "\\"},
        {"/var/bbs/node1", "/var/bbs/node1/", "/VAR/BBS/NODE1/"},
        {"/var/bbs/node1/", "/var/bbs/node1/", "/VAR/BBS/NODE1/"},
        {"node1", "node1\\", "NODE1\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        Fake::Reset();
        DoorResetState();
        WriteFile("t.cfg", "GAP\n" + c.Line + "\nB\nS\n0\n");
        ProgramEnd end = Init({"t.cfg"});
        EXPECT_EQ(end.Code, 0);
        EXPECT_EQ(DoorConfig.DropFilePath, c.Path);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + "ERROR: " + c.Shown + "DOOR.SYS not found!\r\n");
    }
}

TEST_F(StartupTest, BbsStartReadsTheDropFileAndProgramsTheLockedRate) {
    mkdir("Node1", 0777);
    WriteFile("Node1/door.sys", DoorSys());
    WriteFile("locked.cfg", "gap\n" + Dir + "/Node1\nMy BBS\nSysop\n19200\n");
    ProgramEnd end = Init({"locked.cfg"});
    EXPECT_EQ(end.Code, -1) << Fake::ConsoleOut();
    EXPECT_EQ(Fake::ConsoleOut(), "\xFE Serial port locked at: 19200\r\n");
    EXPECT_EQ(DoorConfig.DropFilePath, Dir + "/Node1/");
    EXPECT_EQ(CallerInfo.CallerName, "John Q Public");
    EXPECT_EQ(CallerInfo.CallerFirstName, "John");
    EXPECT_EQ(CallerInfo.BaudRate, 38400);
    EXPECT_EQ(Fake::OpenPort(), 1);
    EXPECT_EQ(Fake::ConfiguredRate(), 19200);

    Fake::Reset();
    DoorResetState();
    WriteFile("free.cfg", "GAP\r\n" + Dir + "/Node1/\r\nMy BBS\r\nSysop\r\n0\r\n");
    ASSERT_EQ(Init({"free.cfg"}).Code, -1);
    EXPECT_EQ(Fake::ConsoleOut(), "");
    EXPECT_EQ(Fake::ConfiguredRate(), 38400);
}

TEST_F(StartupTest, IrqParameterIsCheckedAfterTheDropFile) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    const std::string irqMessage = Bells + "ERROR: Invalid Nonstandard IRQ!\r\n";
    struct Case {
        std::string Param;
        bool DropFile;
        int Code;
        std::string Console;
        int16_t Irq;
    } cases[] = {
        {"16", true, 0, irqMessage, 0},
        {"-1", true, 0, irqMessage, 0},
        {"99999999999", true, 0, irqMessage, 0},
        {"16", false, 0, Bells + "ERROR: .\\DOOR.SYS not found!\r\n", 0},
        {"abc", true, -1, "", 0},
        {" 5", true, -1, "", 5},
        {"15", true, -1, "", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Param);
        Fake::Reset();
        DoorResetState();
        std::remove("DOOR.SYS");
        if (c.DropFile) WriteFile("DOOR.SYS", DoorSys("COM0:"));
        ProgramEnd end = Init({"t.cfg", c.Param});
        EXPECT_EQ(end.Code, c.Code);
        EXPECT_EQ(Fake::ConsoleOut(), c.Console);
        if (c.Code == -1) {
            EXPECT_EQ(CallerInfo.NonstandardIrq, c.Irq);
        }
        if (c.DropFile) {
            EXPECT_EQ(CallerInfo.CallerName, "John Q Public");
        }
    }
}

TEST_F(StartupTest, ConfigurationFileThatCannotBeOpenedOrRead) {
    mkdir("dir.cfg", 0777);
    // Reads of this process's memory at address 0 fail with EIO.
    ASSERT_EQ(symlink("/proc/self/mem", "mem.cfg"), 0);
    struct Case {
        const char* Name;
        std::string Message;
    } cases[] = {
        {"dir.cfg", "ERROR: Unable to open file 'dir.cfg'!"},
        {"mem.cfg", "Error in configuration file 'mem.cfg'!"},
    };
    for (const Case& c : cases) {
        Fake::Reset();
        DoorResetState();
        ProgramEnd end = Init({c.Name});
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + c.Message + "\r\n");
    }
}

TEST_F(StartupTest, ExitProcedureResetsColourAndClearsTheStatusRows) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    Fake::ConsoleIn("Bob");
    ASSERT_EQ(Init({"t.cfg", "/L"}).Code, -1);
    DoorSetColor(14, 1);
    DoorWrite("text");
    DoorExitProc();
    EXPECT_EQ(Scr.TextAttr, 7);
    EXPECT_EQ(ScreenRowTrimmed(1), "text");
    EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrs(25), ScreenAttrs(24));
    EXPECT_EQ(CellAttr(1, 24), 7);
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(Scr.Window.Top + ScrWhereY() - 1, 24);
}

} // namespace
