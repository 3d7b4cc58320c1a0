// The door's start-up: command line, configuration file, local logon, and
// the exit procedure.
#include <vector>

#include "door/console.h"
#include "door/status.h"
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
    EXPECT_EQ(Window.Top, 1);
    EXPECT_EQ(Window.Bottom, 23);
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

TEST_F(StartupTest, LocalLogonWithoutAConsoleEndsClearly) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    ProgramEnd end = Init({"t.cfg", "/L"});
    EXPECT_EQ(end.Code, 0);
    EXPECT_NE(Fake::ConsoleOut().find(Bells + "ERROR: No name was typed for the local logon!\r\n"),
              std::string::npos);
}

TEST_F(StartupTest, LocalLogonAsThirdParameterIsIgnored) {
    WriteFile("t.cfg", "GAP\r\nC:\\BBS\r\nB\r\nS\r\n0\r\n");
    ProgramEnd end = Init({"t.cfg", "3", "/L"});
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::ConsoleOut().find("Local Logon"), std::string::npos);
    EXPECT_EQ(DoorConfig.DropFilePath, "C:\\BBS\\");
}

TEST_F(StartupTest, ExitProcedureResetsColourAndClearsTheStatusRows) {
    WriteFile("t.cfg", "GAP\r\n.\r\nB\r\nS\r\n0\r\n");
    Fake::ConsoleIn("Bob");
    ASSERT_EQ(Init({"t.cfg", "/L"}).Code, -1);
    DoorSetColor(14, 1);
    DoorWrite("text");
    DoorExitProc();
    EXPECT_EQ(TextAttr, 7);
    EXPECT_EQ(ScreenRowTrimmed(1), "text");
    EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrs(25), ScreenAttrs(24));
    EXPECT_EQ(CellAttr(1, 24), 7);
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(Window.Top + ScrWhereY() - 1, 24);
}

} // namespace
