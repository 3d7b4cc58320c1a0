// The sysop's shell: off unless turned on, the program it runs, the screens
// and the current directory afterwards.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/chat.h"
#include "door/input.h"
#include "door/shell.h"
#include "door/status.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/chat_support.h"

namespace {

std::string CurrentDir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// The environment the shell reads, cleared for each test and put back after.
class ShellTest : public ConsoleTest {
protected:
    static constexpr const char* Vars[] = {"TVDOOR_SYSOP_SHELL", "COMSPEC", "SHELL"};
    std::optional<std::string> Saved[3];
    void SetUp() override {
        ConsoleTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            if (const char* v = std::getenv(Vars[i])) Saved[i] = v;
            unsetenv(Vars[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (Saved[i])
                setenv(Vars[i], Saved[i]->c_str(), 1);
            else
                unsetenv(Vars[i]);
        }
        ConsoleTest::TearDown();
    }
    static void TurnOn() {
        setenv("TVDOOR_SYSOP_SHELL", "1", 1);
        setenv("COMSPEC", "/bin/sysop-shell", 1);
    }
};

TEST_F(ShellTest, AltDDoesNothingUnlessTurnedOn) {
    GoRemote();
    DrawGameScreen();
    std::vector<std::string> before = LocalRows();
    std::string sentBefore = Sent();
    setenv("COMSPEC", "/bin/sh", 1);
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes", "1 "}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            setenv("TVDOOR_SYSOP_SHELL", value, 1);
        else
            unsetenv("TVDOOR_SYSOP_SHELL");
        Fake::ExtKey(Scan::AltD);
        Fake::Keys("k");
        EXPECT_EQ(DoorReadKey(), 'k');
        EXPECT_TRUE(Fake::ProgramsRun().empty());
        EXPECT_EQ(Sent(), sentBefore);
        for (int y = 1; y <= 23; ++y) EXPECT_EQ(LocalRow(y), before[size_t(y)]) << y;
    }
}

TEST_F(ShellTest, TheProgramIsComspecThenShellThenBinSh) {
    struct Case {
        const char *Comspec, *Shell, *Program;
    };
    const Case cases[] = {
        {"/usr/bin/zsh", "/bin/bash", "/usr/bin/zsh"},
        {nullptr, "/bin/bash", "/bin/bash"},
        {"", "/bin/bash", "/bin/bash"},
        {nullptr, nullptr, "/bin/sh"},
        {"", "", "/bin/sh"},
    };
    setenv("TVDOOR_SYSOP_SHELL", "1", 1);
    size_t runs = 0;
    for (const Case& c : cases) {
        if (c.Comspec) setenv("COMSPEC", c.Comspec, 1); else unsetenv("COMSPEC");
        if (c.Shell) setenv("SHELL", c.Shell, 1); else unsetenv("SHELL");
        Fake::ExtKey(Scan::AltD);
        EXPECT_EQ(DoorReadLocalKey(), 0);
        ASSERT_EQ(Fake::ProgramsRun().size(), ++runs);
        EXPECT_EQ(Fake::ProgramsRun().back(), c.Program);
    }
}

TEST_F(ShellTest, BothScreensComeBackAndTheCallersKeysWait) {
    TurnOn();
    GoRemote();
    DrawGameScreen();
    std::vector<std::string> before = LocalRows();
    size_t sentBefore = Sent().size();
    bool ran = false;
    Fake::SetProgramAction([&] {
        ran = true;
        // The caller has been told, the sysop sees how to come back.
        std::string sent = Fake::LineOut().substr(sentBefore);
        EXPECT_EQ(sent, Yellow + LineEnd(Yellow) + "Your sysop has dropped to DOS....." + LineEnd(Yellow));
        const std::vector<Cell>& shown = Fake::Shown();
        std::string row1;
        for (int x = 0; x < 36; ++x) row1 += char(shown[size_t(x)].Ch);
        EXPECT_EQ(row1, "Type EXIT to return to the door.....");
        EXPECT_EQ(shown[0].Attr, 0x07);
        EXPECT_EQ(ScreenRowTrimmed(3), "");
        EXPECT_EQ(ScreenRowTrimmed(25).substr(0, 17), " Security Level: ");
        Fake::LineIn("r"); // typed by the caller while the sysop is away
        Fake::Advance(30000);
    });
    Fake::ExtKey(Scan::AltD);
    EXPECT_EQ(DoorReadKey(), 'r');
    EXPECT_TRUE(ran);
    EXPECT_EQ(Fake::ProgramsRun(), std::vector<std::string>{"/bin/sysop-shell"});
    EXPECT_EQ(Fake::ConsoleOut(), "Type EXIT to return to the door.....\r\n"); // on the shell's terminal
    ExpectGameScreenBack(before);
    ExpectCallerGameScreenBack(sentBefore);
}

TEST_F(ShellTest, TheDoorsDirectoryIsCurrentAgain) {
    TurnOn();
    std::string door = CurrentDir();
    // The shell went elsewhere.
    Fake::SetProgramAction([] { ASSERT_EQ(chdir("/"), 0); });
    SysopShell();
    EXPECT_EQ(CurrentDir(), door);
    // The shell renamed the door's directory and made another of its name:
    // the door stays in its own.
    std::string moved = door + ".moved";
    Fake::SetProgramAction([&] {
        ASSERT_EQ(std::rename(door.c_str(), moved.c_str()), 0);
        ASSERT_EQ(mkdir(door.c_str(), 0700), 0);
        ASSERT_EQ(chdir(door.c_str()), 0);
    });
    SysopShell();
    EXPECT_EQ(CurrentDir(), moved);
    ASSERT_EQ(rmdir(door.c_str()), 0);
    ASSERT_EQ(std::rename(moved.c_str(), door.c_str()), 0);
}

TEST_F(ShellTest, FromTheChatTheShellReturnsIntoTheChat) {
    TurnOn();
    GoRemote();
    Fake::SetProgramAction([] { EXPECT_TRUE(InChat); });
    Fake::Keys("ab");
    Fake::ExtKey(Scan::AltD, 1000);
    Fake::Keys("c", 2000);
    Fake::ExtKey(Scan::F9, 3000);
    EXPECT_EQ(RunToEnd(ChatMode).Code, 0);
    EXPECT_EQ(Fake::ProgramsRun().size(), 1u);
    // The chat's screen came back on both ends and the chat went on.
    EXPECT_EQ(ScreenRowTrimmed(1), "abc");
    EXPECT_EQ(CellAttr(3, 1), 0x0F);
    EXPECT_EQ(ScreenRow(11).substr(32, 13), "[ Chat Mode ]");
    EXPECT_EQ(ScreenRowTrimmed(2), "");
    ExpectCallerSeesLocal();
}

} // namespace
