// The character file: finding the caller's record, and the rewrite that
// moves it to the end of the file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/textfile.h"
#include "game/data/charfile.h"
#include "game/data/maint.h"
#include "game/data/player.h"
#include "tests/unit/support.h"

namespace {

// Ten lines, CR LF each.
std::string Rec(const std::string& name, const std::string& alias, std::vector<int> numbers) {
    std::string s = name + "\r\n" + alias + "\r\n";
    for (int n : numbers) s += std::to_string(n) + "\r\n";
    return s;
}

const std::string Ann = Rec("Ann Lee", "Annie", {1, 12, 15, 3, 80, 1, 2, 4});
const std::string Cy = Rec("Cy Dunn", "Cyclone", {2, 18, 30, 9, 55, 2, 3, 0});
const std::string BobOld = Rec("Bob Ray", "Bobcat", {3, 20, 45, 7, 150, 2, 1, 2});

struct Fields {
    std::string Alias;
    int Level, HitPoints, Kills, Treasure, Ammo, Armor, Weapon;
};

Fields Of(const PlayerRecord& p) {
    return {p.Alias, p.Level, p.HitPoints, p.Kills, p.Treasure, p.Ammo, p.Armor, p.Weapon};
}

bool operator==(const Fields& a, const Fields& b) {
    return a.Alias == b.Alias && a.Level == b.Level && a.HitPoints == b.HitPoints && a.Kills == b.Kills &&
           a.Treasure == b.Treasure && a.Ammo == b.Ammo && a.Armor == b.Armor && a.Weapon == b.Weapon;
}

std::ostream& operator<<(std::ostream& o, const Fields& f) {
    return o << '"' << f.Alias << "\" " << f.Level << ' ' << f.HitPoints << ' ' << f.Kills << ' ' << f.Treasure
             << ' ' << f.Ammo << ' ' << f.Armor << ' ' << f.Weapon;
}

const Fields Untouched{"New", 0, 0, 0, 0, 0, 0, 0};

class CharFileTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CallerInfo.CallerName = "Bob Ray";
        CurrentPlayer.UserName = "Bob Ray";
        CurrentPlayer.Alias = "New";
    }
};

} // namespace

TEST_F(CharFileTest, LoadPlayerFollowsTheReadingRules) {
    struct Case {
        const char* What;
        std::string File;
        Fields Expect;
    };
    const std::vector<Case> cases = {
        {"empty file", "", Untouched},
        {"only others", Ann + Cy, Untouched},
        {"name compared case-sensitively", Rec("bob ray", "Lower", {1, 1, 1, 1, 1, 1, 1, 1}), Untouched},
        {"caller in the middle", Ann + BobOld + Cy, {"Bobcat", 3, 20, 45, 7, 150, 2, 1}},
        {"last line (Weapon) without line end", "Bob Ray\r\nBobcat\r\n3\r\n20\r\n45\r\n7\r\n150\r\n2\r\n1",
         {"Bobcat", 3, 20, 45, 7, 150, 2, 1}},
        {"two records of the caller: the last wins", BobOld + Ann + Rec("Bob Ray", "Second", {4, 5, 6, 7, 8, 9, 1, 0}),
         {"Second", 4, 5, 6, 7, 8, 9, 1}},
        {"blanks and tabs around a number", "Bob Ray\r\nB\r\n  3  \r\n\t20\t\r\n45 junk\r\n7\r\n150\r\n2\r\n1\r\n0\r\n",
         {"B", 3, 20, 45, 7, 150, 2, 1}},
        {"an empty number line takes the next line's word", "Bob Ray\r\nB\r\n\r\n6\r\n0\r\n0\r\n100\r\n0\r\n0\r\n0\r\n",
         {"B", 6, 0, 0, 100, 0, 0, 0}},
        {"0x1A hides the rest", BobOld + "\x1a" + Rec("Bob Ray", "Hidden", {9, 9, 9, 9, 9, 9, 9, 0}),
         {"Bobcat", 3, 20, 45, 7, 150, 2, 1}},
        {"0x1A before the caller's record", Ann + "\x1a" + BobOld, Untouched},
        {"low 16 bits of the number", "Bob Ray\r\nB\r\n65537\r\n32768\r\n-1\r\n-65536\r\n0\r\n0\r\n0\r\n0\r\n",
         {"B", 1, -32768, -1, 0, 0, 0, 0}},
        {"record cut short", Ann + "Bob Ray\r\nBobcat\r\n3\r\n", {"Bobcat", 3, 0, 0, 0, 0, 0, 0}},
        {"a bad number in another record is passed over",
         "Ann Lee\r\nAnnie\r\nx1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n" + BobOld, {"Bobcat", 3, 20, 45, 7, 150, 2, 1}},
        {"LF alone is part of the text", "Bob Ray\r\nBob\nCat\r\n3\r\n20\r\n45\r\n7\r\n150\r\n2\r\n1\r\n0\r\n",
         {"Bob\nCat", 3, 20, 45, 7, 150, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentPlayer = PlayerRecord{};
        CurrentPlayer.Alias = "New";
        WriteFile("Char.Dat", c.File);
        ProgramEnd end = RunToEnd(LoadPlayer);
        EXPECT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(Of(CurrentPlayer), c.Expect);
    }
}

TEST_F(CharFileTest, LoadPlayerFindsTheFileWhateverItsCase) {
    WriteFile("CHAR.DAT", BobOld);
    LoadPlayer();
    EXPECT_EQ(CurrentPlayer.Alias, "Bobcat");
}

TEST_F(CharFileTest, BadNumberInTheCallersRecordIsRunError106) {
    WriteFile("Char.Dat", Ann + "Bob Ray\r\nBobcat\r\n3\r\n2O\r\n45\r\n7\r\n150\r\n2\r\n1\r\n0\r\n");
    ProgramEnd end = RunToEnd(LoadPlayer);
    EXPECT_TRUE(end.RuntimeError);
    EXPECT_EQ(end.Code, 106);
    EXPECT_NE(end.Message.find("Char.Dat"), std::string::npos) << end.Message;
}

TEST_F(CharFileTest, MissingFileIsRunError2WithTheRemedy) {
    for (auto f : {LoadPlayer, SavePlayer}) {
        ProgramEnd end = RunToEnd(f);
        EXPECT_TRUE(end.RuntimeError);
        EXPECT_EQ(end.Code, 2);
        EXPECT_EQ(end.Message, "Runtime error 2: Char.Dat (tvreset creates an empty one)");
        EXPECT_FALSE(FileExists("Char.Dat"));
        EXPECT_FALSE(FileExists("Temp.dat"));
    }
}

TEST_F(CharFileTest, SaveRewritesTheFileByteForByte) {
    const std::string bobNew = "Bob Ray\r\nBobcat\r\n4\r\n-3\r\n46\r\n8\r\n32767\r\n2\r\n1\r\n0\r\n";
    const std::string longName(300, 'L');
    struct Case {
        const char* What;
        std::string Before, After;
    };
    const std::vector<Case> cases = {
        {"empty file", "", bobNew},
        {"others keep their order, the caller goes last", Ann + BobOld + Cy, Ann + Cy + bobNew},
        {"every old record of the caller is dropped", BobOld + Ann + BobOld, Ann + bobNew},
        {"last line without line end gets one", Ann + Cy.substr(0, Cy.size() - 2), Ann + Cy + bobNew},
        {"number lines are copied as text", "Ann Lee\r\nAnnie\r\n  1  \r\nx1\r\n\r\n3\r\n80\r\n1\r\n2\r\n4\r\n",
         "Ann Lee\r\nAnnie\r\n  1  \r\nx1\r\n\r\n3\r\n80\r\n1\r\n2\r\n4\r\n" + bobNew},
        {"nothing after 0x1A survives", Ann + "\x1a" + Cy, Ann + bobNew},
        // Cut short by the end of the file: completed as it reads, so that the
        // caller's record after it stays in step; stray empty lines dropped.
        {"a record cut short is completed", Ann + "Cy Dunn\r\nCyclone\r\n2",
         Ann + "Cy Dunn\r\nCyclone\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n" + bobNew},
        {"a name alone is completed", Ann + "Dee",
         Ann + "Dee\r\n\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n" + bobNew},
        {"a single empty line is dropped", "\r\n", bobNew},
        {"empty lines after the last record are dropped", Ann + "\r\n\r\n", Ann + bobNew},
        {"lines longer than 255 characters are cut", longName + "\r\n" + Ann.substr(9),
         longName.substr(0, 255) + "\r\n" + Ann.substr(9) + bobNew},
        {"a bare LF stays inside its line", "Ann\nLee\r\n" + Ann.substr(9), "Ann\nLee\r\n" + Ann.substr(9) + bobNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile("Char.Dat", c.Before);
        CurrentPlayer = PlayerRecord{"ignored: the caller's name is used", "Bobcat", 4, -3, 46, 8, 32767, 2, 1, 17};
        ProgramEnd end = RunToEnd(SavePlayer);
        EXPECT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(ReadFile("Char.Dat"), c.After);
        EXPECT_FALSE(FileExists("Temp.dat"));
    }
}

TEST_F(CharFileTest, SaveNeverUsesAStaleWorkFile) {
    WriteFile("Char.Dat", Ann);
    WriteFile("Temp.dat", Cy + BobOld); // left by a crash
    CurrentPlayer = PlayerRecord{"Bob Ray", "Bobcat", 0, 6, 0, 0, 100, 0, 0, 0};
    SavePlayer();
    EXPECT_EQ(ReadFile("Char.Dat"), Ann + Rec("Bob Ray", "Bobcat", {0, 6, 0, 0, 100, 0, 0, 0}));
    EXPECT_FALSE(FileExists("Temp.dat"));
}

TEST_F(CharFileTest, SaveKeepsTheFilesSpelling) {
    WriteFile("char.dat", Ann);
    CurrentPlayer.Alias = "Bobcat";
    SavePlayer();
    EXPECT_FALSE(FileExists("Char.Dat"));
    EXPECT_EQ(ReadFile("char.dat"), Ann + Rec("Bob Ray", "Bobcat", {0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CharFileTest, SaveWaitsForTheLockAndChangesNothingWithoutIt) {
    WriteFile("Char.Dat", Ann);
    // Another node in the middle of its own rewrite.
    int fd = ::open(LockPathFor("Char.Dat").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    CurrentPlayer.Alias = "Bobcat";
    ProgramEnd end = RunToEnd(SavePlayer);
    ::close(fd);
    EXPECT_TRUE(end.RuntimeError);
    EXPECT_EQ(ReadFile("Char.Dat"), Ann);
    EXPECT_FALSE(FileExists("Temp.dat"));
}

TEST_F(CharFileTest, RecordsReadBackAsWritten) {
    PlayerRecord p{"Eve \x8E", "  ", 9, 32767, -32768, 0, 1, 9, 9, 31};
    std::string text;
    WriteRecord(text, p);
    EXPECT_EQ(text, "Eve \x8E\r\n  \r\n9\r\n32767\r\n-32768\r\n0\r\n1\r\n9\r\n9\r\n31\r\n");
    WriteRecord(text, PlayerRecord{});
    TextIn in;
    TextFromString(in, text, CharFileRules, "Char.Dat");
    PlayerRecord back = ReadRecord(in);
    EXPECT_EQ(Of(back), Of(p));
    EXPECT_EQ(back.UserName, p.UserName);
    EXPECT_EQ(back.DaysAway, 31);
    EXPECT_EQ(Of(ReadRecord(in)), (Fields{"", 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(TextEof(in));
}

// A file converted to LF line ends would read as one long line, and one
// saved as UTF-16 (NUL bytes) as names that match no caller: either would
// lose every player at the next rewrite. Every reader refuses them with a
// reason, and nothing changes.
TEST_F(CharFileTest, FilesThatWouldLoseEveryPlayerAreRefusedAndKept) {
    const std::string lfOnly = "Ann Lee\nAnnie\n1\n6\n0\n0\n100\n0\n0\n0\nBob\nB\n0\n6\n0\n0\n100\n0\n0\n0\n";
    std::string utf16 = "\xff\xfe"; // little-endian, as Windows tools save it
    for (char c : Ann + Cy) utf16 += std::string{c, '\0'};
    struct Case {
        const char* What;
        std::string File, Reason;
    };
    const std::vector<Case> cases = {
        {"LF line ends", lfOnly, "(its lines end in LF alone; they must end in CR LF)"},
        {"UTF-16", utf16, "(it holds NUL bytes, as a UTF-16 file does; it must be plain text)"},
        {"one NUL in a name", Ann + std::string("Cy\0Dunn", 7) + Cy.substr(7), "(it holds NUL bytes, as a UTF-16 file does; it must be plain text)"},
    };
    for (const Case& c : cases) {
        for (auto f : {LoadPlayer, SavePlayer, RunMaintenance}) {
            SCOPED_TRACE(c.What);
            WriteFile("Char.Dat", c.File);
            ProgramEnd end = RunToEnd(f);
            EXPECT_EQ(end.Code, 106);
            EXPECT_NE(end.Message.find(c.Reason), std::string::npos) << end.Message;
            EXPECT_EQ(ReadFile("Char.Dat"), c.File);
            EXPECT_FALSE(FileExists("Temp.dat"));
        }
    }
    // A LF inside a line of a CR LF file stays an ordinary character, and
    // NULs after the 0x1A that ends the file are never read.
    WriteFile("Char.Dat", "Ann Lee\r\nAn\nnie\r\n1\r\n6\r\n0\r\n0\r\n100\r\n0\r\n0\r\n0\r\n\x1a" + std::string(4, '\0'));
    CallerInfo.CallerName = "Ann Lee";
    EXPECT_EQ(RunToEnd(LoadPlayer).Code, -1);
    EXPECT_EQ(CurrentPlayer.Alias, "An\nnie");
}

// The file is read in blocks: wherever a block ends (inside a number, between
// CR and LF, inside a line longer than 255 characters), every reader and
// rewrite gives what it gives on the whole file at once.
TEST_F(CharFileTest, WhereTheFilesBlocksEndChangesNothing) {
    // Lines in odd forms, read with the general rules; behind a name longer
    // than a record in the common form can be, they meet the block ends.
    const std::string odd = "Bob\nCat\r\n  3 \r\n+20\r\n045\r\n7\t\r\n150\r\n2\r\n1\r\n0\r\n";
    const std::string file = Ann + "Bob Ray\r\n" + odd + std::string(6000, 'L') + "\r\n" + odd +
                             std::string(300, 'M') + "\r\n" + Ann.substr(9) + Cy +
                             Rec("Eve", "", {-7, 65537, 0, 0, 0, 0, 0, 9}) + "Dee\r\nD\r\n4";
    struct Result {
        Fields Loaded;
        std::string Saved, Refreshed;
    };
    auto run = [&] {
        Result r;
        WriteFile("Char.Dat", file);
        CurrentPlayer = PlayerRecord{};
        CurrentPlayer.Alias = "New";
        EXPECT_EQ(RunToEnd(LoadPlayer).Code, -1);
        r.Loaded = Of(CurrentPlayer);
        EXPECT_EQ(RunToEnd(SavePlayer).Code, -1);
        r.Saved = ReadFile("Char.Dat");
        WriteFile("Char.Dat", file);
        EXPECT_EQ(RunToEnd(RunMaintenance).Code, -1);
        r.Refreshed = ReadFile("Char.Dat");
        return r;
    };
    const Result whole = run();
    EXPECT_EQ(whole.Loaded, (Fields{"Bob\nCat", 3, 20, 45, 7, 150, 2, 1}));
    EXPECT_EQ(whole.Refreshed, RefreshCharFile(file));
    const size_t defaultBlock = TextBlockSize;
    for (size_t block : {1, 2, 3, 7, 8, 9, 63, 64, 65, 255, 256, 257, 1000}) {
        SCOPED_TRACE(block);
        TextBlockSize = block;
        Result r = run();
        EXPECT_EQ(r.Loaded, whole.Loaded);
        EXPECT_EQ(r.Saved, whole.Saved);
        EXPECT_EQ(r.Refreshed, whole.Refreshed);
    }
    TextBlockSize = defaultBlock;
}

// A file checked for NUL bytes and LF line ends as a whole, also when the
// fault lies in a later block than the one being read.
TEST_F(CharFileTest, TheWholeFileIsCheckedWhenTheFaultIsInALaterBlock) {
    const size_t defaultBlock = TextBlockSize;
    TextBlockSize = 16;
    const std::string bad = Ann + "Bob Ray\r\nBobcat\r\n3\r\nx\r\n45\r\n7\r\n150\r\n2\r\n1\r\n0\r\n" + Cy +
                            std::string("Zed\0", 4) + "\r\n";
    for (auto f : {LoadPlayer, SavePlayer, RunMaintenance}) {
        WriteFile("Char.Dat", bad);
        ProgramEnd end = RunToEnd(f);
        EXPECT_EQ(end.Code, 106);
        EXPECT_NE(end.Message.find("(it holds NUL bytes"), std::string::npos) << end.Message;
        EXPECT_EQ(ReadFile("Char.Dat"), bad);
        EXPECT_FALSE(FileExists("Temp.dat"));
    }
    TextBlockSize = defaultBlock;
}
