// The call from start to save: new and returning players, the alias prompt,
// the instructions offer, the ANSI check, the farewell, and the ends that
// skip the save.
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/com.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/status.h"
#include "door/wait.h"
#include "game/data/charfile.h"
#include "game/menu.h"
#include "game/session.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

constexpr const char* Enter = "\r";

std::string Rec(const std::string& name, const std::string& alias, std::vector<int> numbers) {
    std::string s = name + "\r\n" + alias + "\r\n";
    for (int n : numbers) s += std::to_string(n) + "\r\n";
    return s;
}

const std::string Ann = Rec("Ann Lee", "Annie", {1, 12, 15, 3, 80, 1, 2, 4});
const std::string Bob = Rec("Bob Ray", "Bobcat", {3, 20, 45, 7, 150, 2, 1, 2});

// Bytes of the line in the order the door sent them.
std::string Sent() {
    DoorFlush();
    return Fake::LineOut();
}

class SessionTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CallerInfo.CallerName = "Bob Ray";
    }
    static void GoRemote() {
        DoorMode.Mode = CallMode::Serial;
        CallerInfo.BaudRate = 38400;
        CallerInfo.ComPort = 1;
        ComOpen(1);
    }
    // The keys of a new player's way to the menu: the greeting, the alias
    // and the instructions answer.
    static void NewPlayerKeys(const std::string& aliasKeys, const std::string& answer = "n") {
        Fake::Keys(Enter);
        Fake::Keys(aliasKeys);
        Fake::Keys(answer);
    }
    // The title screen, quitting at once, and the farewell.
    static void QuitKeys() { Fake::Keys(std::string(Enter) + "q" + Enter); }
    static ProgramEnd Call() { return RunToEnd(RunSession); }
    // A fresh machine for the next case of a table.
    static void FreshCall() {
        FreshMachine();
        CallerInfo.CallerName = "Bob Ray";
    }
};

char Hex(uint8_t attr) { return "0123456789ABCDEF"[attr & 15]; }

void ExpectNormalEnd(const ProgramEnd& end) {
    EXPECT_FALSE(end.RuntimeError) << end.Message;
    EXPECT_EQ(end.Code, 0);
}

} // namespace

TEST_F(SessionTest, NewPlayerFromAnEmptyFileLeavesOneRecord) {
    WriteFile("Char.Dat", "");
    NewPlayerKeys("Zed\r");
    QuitKeys();
    ExpectNormalEnd(Call());
    EXPECT_EQ(ReadFile("Char.Dat"), Rec("Bob Ray", "Zed", {0, 6, 0, 0, 100, 0, 0, 0}));
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(Status.DoorTitle, "Talvenor");
}

TEST_F(SessionTest, ReturningPlayerGoesStraightToTheMenu) {
    GoRemote();
    WriteFile("Char.Dat", Bob + Ann);
    QuitKeys();
    ExpectNormalEnd(Call());
    std::string sent = Sent();
    EXPECT_EQ(sent.find("Hello! New Player!"), std::string::npos);
    EXPECT_EQ(sent.find("Yes or No"), std::string::npos);
    EXPECT_NE(sent.find("Bobcat"), std::string::npos);
    EXPECT_EQ(ReadFile("Char.Dat"), Ann + Rec("Bob Ray", "Bobcat", {3, 20, 45, 7, 150, 2, 1, 0}));
}

TEST_F(SessionTest, StoredAliasNewMakesANewPlayerAgain) {
    WriteFile("Char.Dat", Rec("Bob Ray", "New", {5, 30, 200, 50, 900, 4, 4, 3}) + Ann);
    NewPlayerKeys("Zed\r");
    QuitKeys();
    ExpectNormalEnd(Call());
    EXPECT_EQ(ReadFile("Char.Dat"), Ann + Rec("Bob Ray", "Zed", {0, 6, 0, 0, 100, 0, 0, 0}));
}

TEST_F(SessionTest, AliasPromptAsksAgainInMagentaForEmptyAndBlank) {
    struct Case {
        std::string Keys;
        uint8_t PromptAttr;
    };
    for (const Case& c : {Case{"", 0x0A}, Case{"\r", 0x05}, Case{"\r \r", 0x05}}) {
        SCOPED_TRACE(c.Keys);
        FreshCall();
        WriteFile("Char.Dat", Ann);
        NewPlayerKeys(c.Keys, "");
        Fake::ExtKey(Scan::F9); // the sysop ends the call at the prompt
        ExpectNormalEnd(Call());
        EXPECT_EQ(ScreenRowTrimmed(1), "Name to use in Game :");
        EXPECT_EQ(CellAttr(1, 1), c.PromptAttr);
        EXPECT_EQ(ScrWhereX(), 23);
        EXPECT_EQ(ReadFile("Char.Dat"), Ann);
    }
}

TEST_F(SessionTest, AliasIsStoredAsTypedWithoutControlKeys) {
    struct Case {
        const char* What;
        std::string Keys, Alias;
    };
    const std::vector<Case> cases = {
        {"two blanks", "  \r", "  "},
        {"blank then letter", " x\r", " x"},
        {"refused lines first", "\r \r\x01\rZed\r", "Zed"},
        {"control keys not taken", "\x01\x1bZ\x1a" "e\n\td\r", "Zed"},
        {"DEL erases like backspace", "Zex\x7f" "d\r", "Zed"},
        {"backspace edits", "Zex\bd\r", "Zed"},
        {"the name New is kept as typed", "New\r", "New"},
        {"code page 437 letters", "\x8Erik\r", "\x8Erik"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshCall();
        WriteFile("Char.Dat", "");
        NewPlayerKeys(c.Keys);
        QuitKeys();
        ExpectNormalEnd(Call());
        EXPECT_EQ(ReadFile("Char.Dat"), Rec("Bob Ray", c.Alias, {0, 6, 0, 0, 100, 0, 0, 0}));
        EXPECT_EQ(Fake::KeysLeft(), 0u);
    }
}

TEST_F(SessionTest, InstructionsShownOnYes) {
    WriteFile("Char.Dat", "");
    WriteFile("INSTRUCT.DOC", "First line\r\nSecond line\r\n");
    NewPlayerKeys("Zed\r", "Y");
    Fake::ExtKey(Scan::F9); // at the <EnTeR> after the file
    ExpectNormalEnd(Call());
    EXPECT_EQ(ScreenRowTrimmed(1), "First line");
    EXPECT_EQ(CellAttr(1, 1), 0x0F);
    EXPECT_EQ(ScreenRowTrimmed(2), "Second line");
    EXPECT_EQ(ScreenRowTrimmed(3), "");
    EXPECT_EQ(ScreenRowTrimmed(4), "<EnTeR>");
    EXPECT_EQ(CellAttr(1, 4), 0x0F);
    EXPECT_EQ(MenuKey, 'Y');
}

// The game directory's own instructions win over the installed ones; the
// installed ones serve a game directory that has none.
TEST_F(SessionTest, InstructionsFromTheGameDirectoryFirstThenTheShareDirectory) {
    struct Case {
        const char* What;
        const char* Local;  // the game directory's file, or none
        const char* Shared; // the share directory's file, or none
        const char* Shown;
    };
    const Case cases[] = {
        {"both: the game directory's", "instruct.doc", "instruct.doc", "Local rules"},
        {"any letter case in the game directory", "Instruct.Doc", "instruct.doc", "Local rules"},
        {"only the installed one", nullptr, "instruct.doc", "Installed rules"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshCall();
        for (const char* f : {"instruct.doc", "Instruct.Doc", "share/instruct.doc"})
            std::remove((Dir + "/" + f).c_str());
        ::mkdir((Dir + "/share").c_str(), 0755);
        Fake::SetShareDir(Dir + "/share");
        WriteFile("Char.Dat", "");
        if (c.Local) WriteFile(c.Local, "Local rules\r\n");
        if (c.Shared) WriteFile(std::string("share/") + c.Shared, "Installed rules\r\n");
        NewPlayerKeys("Zed\r", "y");
        Fake::ExtKey(Scan::F9); // at the <EnTeR> after the file
        ExpectNormalEnd(Call());
        EXPECT_EQ(ScreenRowTrimmed(1), c.Shown);
    }
}

TEST_F(SessionTest, OfferOverwritesTheTopOfTheAliasScreen) {
    WriteFile("Char.Dat", "");
    NewPlayerKeys("Zed\r", "x");
    Fake::ExtKey(Scan::F9); // still waiting for y or n
    ExpectNormalEnd(Call());
    EXPECT_EQ(ScreenRowTrimmed(1), "                    This is your ONLY chance to see Instructions");
    EXPECT_EQ(CellAttr(21, 1), 0x0A);
    EXPECT_EQ(ScreenRowTrimmed(2), "");
    EXPECT_EQ(ScreenRowTrimmed(3), "                                    Yes or No");
    EXPECT_EQ(CellAttr(37, 3), 0x0D);
}

TEST_F(SessionTest, MissingInstructionsStillEndWithEnter) {
    WriteFile("Char.Dat", "");
    NewPlayerKeys("Zed\r", "y");
    Fake::Keys(Enter); // closes the empty instructions
    QuitKeys();
    ExpectNormalEnd(Call());
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(ReadFile("Char.Dat"), Rec("Bob Ray", "Zed", {0, 6, 0, 0, 100, 0, 0, 0}));
}

TEST_F(SessionTest, WithoutAnsiTheCallerIsTurnedAwayAndNoFileIsOpened) {
    GoRemote();
    CallerInfo.GraphicsMode = false;
    // Keys come after the probe's wait: a waiting local key would wake the
    // wait for the answer at once, over and over.
    Fake::Keys(Enter, 10000);
    ExpectNormalEnd(Call()); // no Char.Dat, yet no run-time error
    EXPECT_FALSE(CallerInfo.GraphicsMode);
    EXPECT_NE(Sent().find("\x0cSorry Ansi is Required!\r\n\r\n<EnTeR>\r\n\x0c"), std::string::npos);
    EXPECT_FALSE(FileExists("Char.Dat"));
}

TEST_F(SessionTest, AnAnsiAnswerLetsTheCallerPlay) {
    GoRemote();
    CallerInfo.GraphicsMode = false;
    WriteFile("Char.Dat", Bob);
    Fake::LineIn("\x1b[12;1R", 200); // the answer to the position request
    Fake::Keys("\rq\r", 10000); // title, quit, farewell: after the probe, as above
    ExpectNormalEnd(Call());
    EXPECT_TRUE(CallerInfo.GraphicsMode);
    EXPECT_EQ(ReadFile("Char.Dat"), Rec("Bob Ray", "Bobcat", {3, 20, 45, 7, 150, 2, 1, 0}));
}

TEST_F(SessionTest, EndsInsideAKeyWaitSkipTheSave) {
    struct Case {
        const char* What;
        bool Remote, Carrier;
        std::string Keys;  // then F9 when Sysop
        bool Sysop;
    };
    const std::vector<Case> cases = {
        {"carrier lost", true, false, "", false},
        {"F9 in the menu after a trade", false, true, "\rha", true},
        {"F9 at the farewell", false, true, "\rhq", true},
        {"caller idle in the menu", false, true, "\rh", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshCall();
        if (c.Remote) GoRemote();
        Fake::SetCarrier(c.Carrier);
        WriteFile("Char.Dat", Bob + Ann);
        Fake::Keys(c.Keys);
        if (c.Sysop) Fake::ExtKey(Scan::F9);
        ExpectNormalEnd(Call());
        EXPECT_EQ(ReadFile("Char.Dat"), Bob + Ann);
        EXPECT_FALSE(FileExists("Temp.dat"));
    }
}

TEST_F(SessionTest, FarewellScreen) {
    WriteFile("Char.Dat", Bob);
    Fake::Keys("\rq");
    Fake::ExtKey(Scan::F9); // at the farewell's <EnTeR>
    ExpectNormalEnd(Call());
    EXPECT_EQ(ScreenRowTrimmed(10), std::string(19, ' ') + "I hope you liked Talvenor Version 4.2b");
    std::string attrs;
    for (int x = 20; x <= 57; ++x) attrs += Hex(CellAttr(x, 10));
    EXPECT_EQ(attrs, std::string(17, 'A') + std::string(9, '2') + std::string(12, 'A'));
    EXPECT_EQ(ScreenRowTrimmed(14), "<EnTeR>");
    EXPECT_EQ(CellAttr(1, 14), 0x0A);
}

TEST_F(SessionTest, FileErrorsAreRunTimeErrorsBeforeTheMenu) {
    struct Case {
        const char* What;
        bool Create;
        std::string File;
        int Code;
    };
    const std::vector<Case> cases = {
        {"missing file", false, "", 2},
        {"bad number in the caller's record", true, "Bob Ray\r\nBobcat\r\n3\r\nlots\r\n", 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshCall();
        if (c.Create) WriteFile("Char.Dat", c.File);
        QuitKeys();
        ProgramEnd end = Call();
        EXPECT_TRUE(end.RuntimeError);
        EXPECT_EQ(end.Code, c.Code);
        EXPECT_EQ(Fake::KeysLeft(), 3u); // the title screen never came
    }
}

TEST_F(SessionTest, TheTimeMarginEndsTheCallWithTheSave) {
    CallerInfo.MinutesAllowed = 5;
    WriteFile("Char.Dat", Rec("Bob Ray", "Bobcat", {3, 10, 45, 7, 150, 2, 1, 2}) + Ann);
    Fake::Keys(Enter);         // title
    Fake::Keys("h", 30000);    // 5 minutes left: healed
    Fake::Keys("a", 61000);    // 4 left: still taken
    Fake::Keys("h", 121000);   // 3 left: ends the call instead
    Fake::Keys(Enter, 122000); // farewell
    ExpectNormalEnd(Call());
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(ReadFile("Char.Dat"), Ann + Rec("Bob Ray", "Bobcat", {3, 11, 45, 5, 160, 2, 1, 0}));
}

// A save that has to wait for other nodes' saves tells the caller on one
// line under the farewell, and the sysop on the status line and in the log;
// a save that does not wait shows nothing of it.
TEST_F(SessionTest, ASaveThatWaitsSaysSo) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "file busy" : "file free");
        FreshCall();
        GoRemote();
        WriteFile("Char.Dat", Bob + Ann);
        ::unlink("talvenor.log");
        int holder = -1;
        std::string statusWhileWaiting;
        if (busy) {
            holder = ::open("Char.Dat.lck", O_RDWR | O_CREAT, 0666);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        int steps = 0;
        // Another node rewriting for 3 s, then it takes the pending save in.
        Fake::SetLockWaitAction([&] {
            if (++steps < 150) {
                WriteFile("Temp.dat", std::string(size_t(steps), 'x'));
                if (steps == 100) statusWhileWaiting = ScreenRow(24);
                return;
            }
            if (steps > 150) return;
            std::string file = Ann;
            std::vector<PendingSave> pending = ReadPendingSaves();
            for (const PendingSave& s : pending) WriteRecord(file, s.Record);
            WriteFile("Char.Dat", file);
            PendingSavesTaken(pending);
            ::unlink("Temp.dat");
            ::close(holder);
        });
        Fake::Keys("\rq\r");
        ExpectNormalEnd(Call());
        Fake::SetLockWaitAction(nullptr);
        std::string line = Sent();
        std::string log = FileExists("talvenor.log") ? ReadFile("talvenor.log") : "";
        EXPECT_EQ(ReadFile("Char.Dat"), Ann + Rec("Bob Ray", "Bobcat", {3, 20, 45, 7, 150, 2, 1, 0}));
        EXPECT_EQ(line.find("Saving... other callers are saving too, one moment.") != std::string::npos, busy);
        EXPECT_EQ(log.find("save waits: another node is writing the character file") != std::string::npos, busy);
        EXPECT_EQ(log.find("save done after 3 s of waiting") != std::string::npos, busy) << log;
        if (busy) {
            EXPECT_NE(statusWhileWaiting.find("Talvenor - saving, file busy"), std::string::npos) << statusWhileWaiting;
        }
    }
}
