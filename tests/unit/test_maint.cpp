// The nightly maintenance: the refresh of every record, the drop rule, and
// the run over the file in the current directory.
#include <dirent.h>

#include <set>
#include <vector>

#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "game/data/maint.h"
#include "platform/fake/fake.h"
#include "tests/unit/support.h"

namespace {

// A record's ten lines as the game writes them.
std::string Rec(const std::string& name, const std::string& alias, std::vector<int> n) {
    std::string s = name + "\r\n" + alias + "\r\n";
    for (int v : n) s += std::to_string(v) + "\r\n";
    return s;
}

std::set<std::string> DirEntries() {
    std::set<std::string> names;
    DIR* d = opendir(".");
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

using MaintTest = DoorTest;

// Fields: Level, HitPoints, Kills, Treasure, Ammo, Armor, Weapon, DaysAway.
TEST_F(MaintTest, RefreshTable) {
    struct Case {
        const char* What;
        std::string In, Out;
    } cases[] = {
        {"worked example", Rec("Ann", "Annie", {5, 2, 17, 7, 15, 3, 4, 0}),
         Rec("Ann", "Annie", {5, 24, 17, 12, 65, 3, 4, 1})},
        {"hit points above the maximum come down to it", Rec("Bo", "B", {1, 50, 0, 0, 0, 1, 0, 3}),
         Rec("Bo", "B", {1, 12, 0, 5, 10, 1, 0, 4})},
        {"30 days survive as 31, 31 are dropped, order kept",
         Rec("A", "a", {0, 6, 0, 0, 0, 0, 0, 30}) + Rec("B", "b", {0, 6, 0, 0, 0, 0, 0, 31}) +
             Rec("C", "c", {0, 6, 0, 0, 0, 0, 9, 2}),
         Rec("A", "a", {0, 6, 0, 5, 10, 0, 0, 31}) + Rec("C", "c", {0, 6, 0, 5, 100, 0, 9, 3})},
        {"empty file", "", ""},
        {"trailing empty line is one more blank record", Rec("A", "a", {0, 6, 0, 0, 0, 0, 0, 0}) + "\r\n",
         Rec("A", "a", {0, 6, 0, 5, 10, 0, 0, 1}) + Rec("", "", {0, 6, 0, 5, 10, 0, 0, 1})},
        {"hand-edited blanks around numbers are gone",
         "Ann\r\nAnnie\r\n 5 \r\n\t2\r\n17  \r\n 7\r\n15\t\r\n3\r\n  4  \r\n0 \r\n",
         Rec("Ann", "Annie", {5, 24, 17, 12, 65, 3, 4, 1})},
        {"growth stops at 32767", Rec("A", "a", {0, 6, 0, 32765, 32700, 0, 9, 0}),
         Rec("A", "a", {0, 6, 0, 32767, 32767, 0, 9, 1})},
        {"values already at the top stay there", Rec("A", "a", {0, 6, 0, 32767, 32767, 0, 0, -1}),
         Rec("A", "a", {0, 6, 0, 32767, 32767, 0, 0, 0})},
        {"the low 16 bits of a 32-bit number", Rec("A", "a", {0, 6, 0, 65537, 0, 0, 0, 0}),
         Rec("A", "a", {0, 6, 0, 6, 10, 0, 0, 1})},
        {"last line without a line end", "A\r\na\r\n0\r\n6\r\n0\r\n0\r\n0\r\n0\r\n0\r\n7",
         Rec("A", "a", {0, 6, 0, 5, 10, 0, 0, 8})},
        {"a record cut short reads 0 for what is missing", "A\r\na\r\n3\r\n",
         Rec("A", "a", {3, 6, 0, 5, 10, 0, 0, 1})},
        {"nothing after 0x1A is read", Rec("A", "a", {0, 6, 0, 0, 0, 0, 0, 0}) + "\x1a" + Rec("B", "b", {0, 6, 0, 0, 0, 0, 0, 0}),
         Rec("A", "a", {0, 6, 0, 5, 10, 0, 0, 1})},
    };
    for (const Case& c : cases) EXPECT_EQ(RefreshCharFile(c.In), c.Out) << c.What;
}

TEST_F(MaintTest, PlayerAwayForGoodIsRemovedByThe32ndRunAfterTheLastSave) {
    std::string file = Rec("Gone", "g", {0, 6, 0, 0, 0, 0, 0, 0}) + Rec("Here", "h", {0, 6, 0, 0, 0, 0, 0, 0});
    int runs = 0;
    while (file.find("Gone") != std::string::npos) {
        file = RefreshCharFile(file);
        ++runs;
        // "Here" saves after every night.
        size_t at = file.find("Here");
        file = file.substr(0, at) + Rec("Here", "h", {0, 6, 0, 0, 0, 0, 0, 0});
    }
    EXPECT_EQ(runs, 32);
    EXPECT_EQ(file, Rec("Here", "h", {0, 6, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MaintTest, BadNumberEndsWithRuntimeError106) {
    ProgramEnd end = RunToEnd([] { RefreshCharFile(Rec("A", "a", {1, 2, 3}) + "x7\r\n"); });
    EXPECT_EQ(end.Code, 106);
    EXPECT_TRUE(end.RuntimeError);
    EXPECT_EQ(end.Message, "Runtime error 106: char.dat");
}

TEST_F(MaintTest, RunRefreshesTheGamesFileInPlaceAndLeavesNoWorkFile) {
    // The game's spelling of both names; a work file left by a crash must
    // not be taken for data.
    WriteFile("Char.Dat", Rec("Ann", "Annie", {5, 2, 17, 7, 15, 3, 4, 0}));
    WriteFile("Temp.dat", "stale half-written work file");
    ProgramEnd end = RunToEnd(RunMaintenance);
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(Fake::ConsoleOut(), "<clear>Talvenor v3.1 Maint\r\n");
    EXPECT_EQ(ReadFile("Char.Dat"), Rec("Ann", "Annie", {5, 24, 17, 12, 65, 3, 4, 1}));
    EXPECT_EQ(DirEntries(), (std::set<std::string>{"Char.Dat", "Char.Dat.lck"}));
}

TEST_F(MaintTest, WorksOnTheFileTheDoorSavesToWhenTwoSpellingsExist) {
    WriteFile("Char.Dat", Rec("Ann", "Annie", {5, 2, 17, 7, 15, 3, 4, 0}));
    WriteFile("char.dat", "left by hand");
    EXPECT_EQ(RunToEnd(RunMaintenance).Code, -1);
    EXPECT_EQ(ReadFile("Char.Dat"), Rec("Ann", "Annie", {5, 24, 17, 12, 65, 3, 4, 1}));
    EXPECT_EQ(ReadFile("char.dat"), "left by hand");
}

TEST_F(MaintTest, FailedRunsChangeNothing) {
    // No character file: error 2 and nothing is created.
    ProgramEnd end = RunToEnd(RunMaintenance);
    EXPECT_EQ(end.Code, 2);
    EXPECT_EQ(end.Message, "Runtime error 2: char.dat (tvreset creates an empty one)");
    EXPECT_TRUE(DirEntries().empty());

    // A bad number: error 106, the file as it was, no work file.
    const std::string bad = Rec("Ann", "Annie", {5, 2, 17, 7, 15, 3, 4, 0}) + Rec("Bo", "B", {1, 2}) + "many\r\n";
    WriteFile("char.dat", bad);
    end = RunToEnd(RunMaintenance);
    EXPECT_EQ(end.Code, 106);
    EXPECT_EQ(end.Message, "Runtime error 106: char.dat");
    EXPECT_EQ(ReadFile("char.dat"), bad);
    EXPECT_EQ(DirEntries(), (std::set<std::string>{"char.dat", "char.dat.lck"}));
}

TEST_F(MaintTest, WaitsForAnotherProgramsLockThenEndsAndChangesNothing) {
    const std::string file = Rec("Ann", "Annie", {5, 2, 17, 7, 15, 3, 4, 0});
    WriteFile("Char.Dat", file);
    FileLock other("Char.Dat");
    int64_t start = Fake::NowMs();
    ProgramEnd end = RunToEnd(RunMaintenance);
    EXPECT_EQ(end.Code, 5);
    EXPECT_TRUE(end.RuntimeError);
    EXPECT_NE(end.Message.find("another program holds the character file"), std::string::npos) << end.Message;
    EXPECT_GE(Fake::NowMs() - start, 30000);
    EXPECT_EQ(ReadFile("Char.Dat"), file);
    EXPECT_FALSE(FileExists("temp.dat"));
}

} // namespace
