// Saves made while another program holds the character file: each made
// durable in a slot beside it, then taken into one rewrite by whoever holds
// the lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "game/data/charfile.h"
#include "game/data/maint.h"
#include "game/data/player.h"
#include "game/data/saveslots.h"
#include "platform/fake/fake.h"
#include "tests/unit/file_calls.h"
#include "tests/unit/support.h"

namespace {

PlayerRecord Player(const std::string& name, const std::string& alias, int kills) {
    PlayerRecord p{name, alias, 1, 6, int16_t(kills), 3, 100, 0, 0, 0};
    return p;
}

std::string Text(const std::vector<PlayerRecord>& recs) {
    std::string s;
    for (const PlayerRecord& p : recs) WriteRecord(s, p);
    return s;
}

const PlayerRecord Ann = Player("Ann Lee", "Annie", 4);
const PlayerRecord Cy = Player("Cy Dunn", "Cyclone", 9);
const PlayerRecord Dee = Player("Dee Fox", "Deedee", 2);

void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// A save another node left waiting in slot k: its record at the given stamp.
std::string Pending(int k, int64_t stamp, int process, const PlayerRecord& p) {
    std::string text;
    WriteRecord(text, p);
    std::string name = SaveSlotPath("Char.Dat", k);
    Put(name, SlotContents(stamp, process, text));
    return name;
}

// A pending save as an earlier version of the program left it: a file of its own.
std::string PendingOwnFile(int64_t stamp, int process, const PlayerRecord& p) {
    char name[64];
    std::snprintf(name, sizeof name, "Char.Dat.pending.%017lld.%d", (long long)stamp, process);
    std::string text;
    WriteRecord(text, p);
    Put(name, text);
    return name;
}

// The pending saves' files, in their order.
std::vector<std::string> PendingFiles() {
    std::vector<std::string> names;
    for (const PendingSave& s : ReadPendingSaves(false)) names.push_back(s.Path);
    return names;
}

void RemoveSaveFiles() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("Char.Dat.", 0) == 0) std::filesystem::remove(e.path());
}

// Another save using a slot: it holds the slot while it waits, its record
// written; with `writing`, it is still writing its record.
struct SlotUser {
    int Slot = -1, Writing = -1;
    explicit SlotUser(const std::string& slot, bool writing = false) {
        Slot = ::open(slot.c_str(), O_RDWR | O_CREAT, 0666);
        EXPECT_EQ(::flock(Slot, LOCK_EX), 0);
        if (!writing) {
            NoteSlotWritten("Char.Dat");
            return;
        }
        Writing = ::open("Char.Dat.writing.lck", O_RDWR | O_CREAT, 0666);
        EXPECT_EQ(::flock(Writing, LOCK_SH), 0);
    }
    void LetGo() {
        for (int* fd : {&Slot, &Writing})
            if (*fd >= 0) ::close(*fd);
        Slot = Writing = -1;
    }
    ~SlotUser() { LetGo(); }
};

// Another node holding the file's lock, as in the middle of its rewrite.
struct OtherNode {
    int Fd = -1;
    OtherNode() {
        Fd = ::open(LockPathFor("Char.Dat").c_str(), O_RDWR | O_CREAT, 0666);
        EXPECT_EQ(::flock(Fd, LOCK_EX), 0);
    }
    void LetGo() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }
    ~OtherNode() { LetGo(); }
};

class PendingSaveTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CallerInfo.CallerName = "Bob Ray";
        CurrentPlayer = Player("ignored", "Bobcat", 7);
        CurrentPlayer.DaysAway = 12;
        Bob = Player("Bob Ray", "Bobcat", 7);
    }
    void TearDown() override {
        Fake::SetLockWaitAction(nullptr);
        SaveWaitHook = nullptr;
        DoorTest::TearDown();
    }
    PlayerRecord Bob;
};

} // namespace

// The saver that finds the file busy leaves its record beside it; when the
// lock comes free it rewrites the file once with every pending save, in the
// order they were made (not the order of their slots), each player once at
// their last save, and marks them taken. A file of its own left by an
// earlier version goes in among them and is removed.
TEST_F(PendingSaveTest, TheNextHolderTakesEveryPendingSaveInOneRewrite) {
    WriteFile("Char.Dat", Text({Ann, Cy, Dee}));
    PlayerRecord cyLater = Player("Cy Dunn", "Cy again", 10);
    Pending(5, 300, 12, cyLater);
    std::string own = PendingOwnFile(100, 99, Cy); // an older save of Cy: the later one stands
    Pending(2, 200, 7, Player("Eve Ash", "Evie", 1));
    OtherNode other;
    int steps = 0;
    std::vector<std::string> whileWaiting;
    Fake::SetLockWaitAction([&] {
        if (++steps == 1) whileWaiting = PendingFiles();
        if (steps == 10) other.LetGo();
    });
    FileCallScript calls;
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Code, -1) << end.Message;
    ASSERT_EQ(whileWaiting.size(), 4u); // this save's own record was made durable first
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Dee, Player("Eve Ash", "Evie", 1), cyLater, Bob}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(own));
    EXPECT_FALSE(FileExists("Temp.dat"));
    // This save's record went into a slot of its own (node 1's), made
    // durable by a data flush of that file alone.
    EXPECT_GE(calls.First("fsync Char.Dat.slot.0"), 0);
    // One rewrite; the pending saves are marked taken, and the old file
    // removed, only after its rename.
    EXPECT_EQ(std::count(calls.Log().begin(), calls.Log().end(), "rename Temp.dat Char.Dat"), 1);
    EXPECT_LT(calls.Last("rename Temp.dat Char.Dat"), calls.First("write Char.Dat.taken"));
    EXPECT_LT(calls.Last("rename Temp.dat Char.Dat"), calls.First("unlink " + own));
}

// A holder that takes this save in (it rewrites and removes the record)
// ends the wait: the save is done without the lock. However long the
// holder works, the wait has no limit while the file changes, and the
// caller hears of a wait longer than a moment, and of its end.
TEST_F(PendingSaveTest, AHolderAtWorkTakesTheSaveInHoweverLongItTakes) {
    WriteFile("Char.Dat", Text({Ann}));
    OtherNode other;
    std::vector<bool> told;
    SaveWaitHook = [](bool waiting) { Put(waiting ? "told.on" : "told.off", "x"); };
    int steps = 0;
    // 100 s of a big rewrite that grows its work file, then it takes in what
    // is pending and lets go.
    Fake::SetLockWaitAction([&] {
        ++steps;
        if (steps < 5000) {
            WriteFile("Temp.dat", std::string(size_t(steps), 'x'));
            return;
        }
        if (steps == 5000) {
            std::vector<PlayerRecord> recs{Ann};
            std::vector<PendingSave> pending = ReadPendingSaves();
            for (const PendingSave& s : pending) recs.push_back(s.Record);
            WriteFile("Char.Dat", Text(recs));
            ::unlink("Temp.dat");
            PendingSavesTaken(pending);
        }
    });
    int64_t start = Fake::NowMs();
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_GE(Fake::NowMs() - start, 100000);
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    EXPECT_TRUE(FileExists("told.on"));
    EXPECT_TRUE(FileExists("told.off"));
}

// A holder that makes no progress is still an error after 30 s; the record
// stays durable beside the file and the next save takes it in.
TEST_F(PendingSaveTest, AHolderWithoutProgressEndsTheWaitAndTheRecordIsKept) {
    WriteFile("Char.Dat", Text({Ann}));
    {
        OtherNode other;
        int64_t start = Fake::NowMs();
        ProgramEnd end = RunToEnd(SavePlayer);
        EXPECT_EQ(end.Code, 5);
        EXPECT_NE(end.Message.find("this save is kept beside it"), std::string::npos) << end.Message;
        EXPECT_GE(Fake::NowMs() - start, 30000);
        EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann}));
        EXPECT_EQ(PendingFiles().size(), 1u);
        EXPECT_FALSE(FileExists("Temp.dat"));
    }
    CallerInfo.CallerName = "Cy Dunn";
    CurrentPlayer = Cy;
    SavePlayer();
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob, Cy}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
}

// A committer that died after its rename and before its marks were on disk
// (none written, or the write cut short), or whose marks could not be
// written, leaves records that are already in the file. Taken in again,
// they give the same file: each drops its player's earlier records and the
// batch keeps its order, so nothing is applied twice.
TEST_F(PendingSaveTest, ASaveTakenInAgainAfterACrashChangesNothing) {
    CallerInfo.CallerName = "Dee Fox";
    CurrentPlayer = Dee;
    const PlayerRecord cy2 = Player("Cy Dunn", "Cy 2", 11), ann2 = Player("Ann Lee", "Ann 2", 5);
    const std::string applied = Text({cy2, ann2, Dee});
    enum { NoMarks, MarksCutShort, MarksFailed } kinds[] = {NoMarks, MarksCutShort, MarksFailed};
    int64_t stamp = 100;
    for (auto kind : kinds) {
        SCOPED_TRACE(kind);
        RemoveSaveFiles();
        WriteFile("Char.Dat", Text({Ann, Cy, Dee}));
        if (kind != NoMarks) {
            // Marks of an earlier batch stand in the other half.
            Pending(3, stamp++, 5, Dee);
            PendingSavesTaken(ReadPendingSaves());
        }
        Pending(1, stamp++, 1, cy2);
        Pending(2, stamp++, 2, ann2);
        std::vector<PendingSave> batch = ReadPendingSaves();
        ASSERT_EQ(batch.size(), 2u);
        // What the dead committer wrote: the batch in, the records left.
        WriteFile("Char.Dat", Text({Dee, cy2, ann2}));
        if (kind == MarksCutShort) {
            PendingSavesTaken(batch);
            std::fstream f("Char.Dat.taken", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(12); // generation 2 is in the first half
            f << "##";
        }
        if (kind == MarksFailed) {
            FileCallScript calls({{"write", "Char.Dat.taken", ENOSPC, -1}});
            ProgramEnd end = RunToEnd([&] { PendingSavesTaken(batch); });
            EXPECT_EQ(end.Code, 101);
            EXPECT_NE(end.Message.find("Char.Dat.taken"), std::string::npos) << end.Message;
        }
        EXPECT_EQ(ReadPendingSaves().size(), 2u);
        SavePlayer();
        EXPECT_EQ(ReadFile("Char.Dat"), applied);
        EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    }
    // And a batch whose rewrite was not reached is taken in as new.
    WriteFile("Char.Dat", Text({Ann, Cy, Dee}));
    Pending(1, stamp++, 1, cy2);
    Pending(2, stamp++, 2, ann2);
    SavePlayer();
    EXPECT_EQ(ReadFile("Char.Dat"), applied);
}

// A full disk in the middle of a batch: the file stays as it was, every
// pending save stays for the next rewrite, the error is reported.
TEST_F(PendingSaveTest, AFullDiskDuringABatchKeepsTheFileAndEveryPendingSave) {
    const std::string file = Text({Ann, Cy});
    WriteFile("Char.Dat", file);
    Pending(4, 100, 1, Dee);
    OtherNode other;
    int steps = 0;
    Fake::SetLockWaitAction([&] {
        if (++steps == 3) other.LetGo();
    });
    {
        FileCallScript calls({{"write", "Temp.dat", ENOSPC, -1}});
        ProgramEnd end = RunToEnd(SavePlayer);
        EXPECT_EQ(end.Code, 101);
        EXPECT_EQ(end.Message, "Runtime error 101: Char.Dat");
    }
    EXPECT_EQ(ReadFile("Char.Dat"), file);
    EXPECT_EQ(PendingFiles().size(), 2u);
    EXPECT_FALSE(FileExists("Temp.dat"));
    // With room again, the nightly run takes them in before its refresh.
    RunMaintenance();
    EXPECT_EQ(ReadFile("Char.Dat"), RefreshCharFile(Text({Ann, Cy, Dee, Bob}), "char.dat"));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
}

// A slot that cannot be written (the disk full) loses nothing: the save
// waits for the file as a save alone and rewrites it itself.
TEST_F(PendingSaveTest, ASlotThatCannotBeWrittenLeavesTheSaveToWaitForTheFile) {
    WriteFile("Char.Dat", Text({Ann}));
    OtherNode other;
    int steps = 0;
    Fake::SetLockWaitAction([&] {
        if (++steps == 3) other.LetGo();
    });
    FileCallScript calls({{"write", "Char.Dat.slot.0", ENOSPC, -1}});
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
}

// A caller whose last save is still pending is loaded from it, not from
// the older record in the file.
TEST_F(PendingSaveTest, ALoadSeesTheCallersPendingSave) {
    WriteFile("Char.Dat", Text({Ann, Bob}));
    Pending(0, 100, 1, Player("Bob Ray", "Old", 1));
    PendingOwnFile(200, 1, Player("Bob Ray", "Newer", 20));
    Pending(7, 300, 1, Player("Bob Ray", "Newest", 30));
    Pending(1, 400, 1, Cy);
    CurrentPlayer = PlayerRecord{};
    CurrentPlayer.Alias = "New";
    LoadPlayer();
    EXPECT_EQ(CurrentPlayer.Alias, "Newest");
    EXPECT_EQ(CurrentPlayer.Kills, 30);
}

// A pending save that is not one record as a save writes it, or is a link,
// stops the rewrite with its name; the file is not touched. A slot whose
// record was cut short by a crash holds none and stops nothing.
TEST_F(PendingSaveTest, ABadPendingSaveIsRefusedWithItsName) {
    const std::string file = Text({Ann});
    std::string cyText;
    WriteRecord(cyText, Cy);
    const std::string cutSlot = SlotContents(100, 1, cyText).substr(0, 70);
    const char* own = "Char.Dat.pending.00000000000000100.1";
    const char* slot = "Char.Dat.slot.3";
    struct Case {
        const char* What;
        const char* Name;
        std::string Text;
        int Code; // -1: the save goes through
        const char* Reason;
    } cases[] = {
        {"cut short", own, "Cy Dunn\r\nCyclone\r\n3\r\n", 106, "not one record as a save writes it"},
        {"two records", own, Text({Cy, Dee}), 106, "not one record as a save writes it"},
        {"a link", own, "", 5, "symbolic link"},
        {"a slot that is a link", slot, "", 5, "symbolic link"},
        {"a slot that checks out but is not a record", slot, SlotContents(100, 1, "Cy Dunn\r\n"), 106,
         "not one record as a save writes it"},
        {"a slot cut short by a crash", slot, cutSlot, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FreshMachine();
        CallerInfo.CallerName = Bob.UserName;
        CurrentPlayer = Bob;
        RemoveSaveFiles();
        WriteFile("Char.Dat", file);
        if (c.Code == 5) {
            WriteFile("elsewhere", SlotContents(100, 1, cyText));
            ASSERT_EQ(::symlink("elsewhere", c.Name), 0);
        } else {
            WriteFile(c.Name, c.Text);
        }
        ProgramEnd end = RunToEnd(SavePlayer);
        EXPECT_EQ(end.Code, c.Code) << end.Message;
        EXPECT_FALSE(FileExists("Temp.dat"));
        if (c.Code < 0) {
            EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob}));
            continue;
        }
        EXPECT_NE(end.Message.find(c.Name), std::string::npos) << end.Message;
        EXPECT_NE(end.Message.find(c.Reason), std::string::npos) << end.Message;
        EXPECT_EQ(ReadFile("Char.Dat"), file);
    }
}

// A reset takes pending saves in before it empties the file, so none comes
// back into the new game; a work file of a writer long gone is removed.
TEST_F(PendingSaveTest, AResetLeavesNoPendingSaveBehind) {
    WriteFile("Char.Dat", Text({Ann}));
    Pending(0, 100, 1, Cy);
    WriteFile("Char.Dat.pending.00000000000000050.3.tmp", "half a rec");
    EmptyCharFile();
    EXPECT_EQ(ReadFile("Char.Dat"), "");
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    SavePlayer();
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Bob}));
}

// A save writing its record into its slot right now (it holds the slot,
// whose record is not there yet) is given a moment to join the rewrite, but
// one that never finishes holds no save up for long.
TEST_F(PendingSaveTest, APendingSaveBeingWrittenHoldsTheRewriteUpOnlyAMoment) {
    WriteFile("Char.Dat", Text({Ann}));
    Put("Char.Dat.slot.2", "TVSAVE1 0000");
    SlotUser writer("Char.Dat.slot.2", true);
    int64_t start = Fake::NowMs();
    SavePlayer();
    EXPECT_GE(Fake::NowMs() - start, 30);
    EXPECT_LT(Fake::NowMs() - start, 1000);
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob}));
    writer.LetGo();
    // Without its holder the same slot holds nothing up.
    start = Fake::NowMs();
    SavePlayer();
    EXPECT_LT(Fake::NowMs() - start, 30);
}

// A slot whose record waits (its save's program is gone) is not written
// over: a save that finds the file busy takes the next slot, and the next
// rewrite takes both in. Slots whose records are in are then used again.
TEST_F(PendingSaveTest, ASlotIsUsedAgainOnlyOnceItsRecordIsIn) {
    WriteFile("Char.Dat", Text({Ann}));
    Pending(0, 100, 5, Cy);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OtherNode other;
        std::vector<std::string> whileWaiting;
        int steps = 0;
        Fake::SetLockWaitAction([&] {
            if (++steps != 3) return;
            whileWaiting = PendingFiles();
            other.LetGo();
        });
        SavePlayer();
        Fake::SetLockWaitAction(nullptr);
        std::vector<std::string> expected = {"Char.Dat.slot.0"};
        if (round == 0) expected.push_back("Char.Dat.slot.1");
        EXPECT_EQ(whileWaiting, expected);
        EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Cy, Bob}));
        EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    }
    EXPECT_FALSE(FileExists("Char.Dat.slot.2"));
}

// The nightly run takes every waiting record in, then removes the slots
// nobody holds, so that saves look through no more slots than the day's
// crowds used; a slot a save holds stays.
TEST_F(PendingSaveTest, TheNightlyRunRemovesTheIdleSlots) {
    WriteFile("Char.Dat", Text({Ann}));
    Pending(0, 100, 1, Dee);
    PendingSavesTaken(ReadPendingSaves()); // slot 0: its record in
    Pending(1, 200, 2, Cy);                // slot 1: a save gone before its record went in
    Pending(2, 300, 3, Player("Eve Ash", "Evie", 1));
    {
        SlotUser waiting("Char.Dat.slot.2"); // slot 2: a save waiting now
        RunMaintenance();
        EXPECT_FALSE(FileExists("Char.Dat.slot.0"));
        EXPECT_FALSE(FileExists("Char.Dat.slot.1"));
        EXPECT_TRUE(FileExists("Char.Dat.slot.2"));
        EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadFile("Char.Dat"),
              RefreshCharFile(Text({Ann, Cy, Player("Eve Ash", "Evie", 1)}), "char.dat"));
}

// A save that arrives while a rewrite is early in a big file joins it: the
// rewrite starts again with it, and one rewrite takes both in. One that
// arrives later waits beside the file for the next.
TEST_F(PendingSaveTest, ASaveArrivingEarlyInABigRewriteJoinsIt) {
    std::vector<PlayerRecord> many;
    for (int i = 0; i < 60000; ++i) many.push_back(Player("Player " + std::to_string(i), "Alias", i % 100));
    const std::string file = Text(many);
    ASSERT_GT(file.size(), size_t(2) << 20);
    const PlayerRecord eve = Player("Eve Ash", "Evie", 1);
    struct Case {
        const char* What;
        int AtRead; // the read of the file (64 KB blocks) when Eve's save arrives
        bool Joins;
    } cases[] = {{"early", 6, true}, {"late", 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RemoveSaveFiles();
        WriteFile("Char.Dat", file);
        FileCallScript calls;
        int reads = 0;
        std::string eveFile;
        std::optional<SlotUser> eveSave;
        calls.OnCall([&](const std::string& call) {
            if (call != "read Char.Dat" || ++reads != c.AtRead) return;
            eveFile = Pending(9, PlatWallClockUs(), 77, eve);
            eveSave.emplace(eveFile);
        });
        SavePlayer();
        ASSERT_FALSE(eveFile.empty());
        std::vector<PlayerRecord> expected = many;
        if (c.Joins) expected.push_back(eve);
        expected.push_back(Bob);
        EXPECT_TRUE(ReadFile("Char.Dat") == Text(expected));
        EXPECT_EQ(std::count(calls.Log().begin(), calls.Log().end(), "rename Temp.dat Char.Dat"), 1);
        EXPECT_EQ(PendingFiles(), c.Joins ? std::vector<std::string>{} : std::vector<std::string>{eveFile});
    }
}

// A leader whose own record went in with another program's rewrite while
// it waited still rewrites for the saves that came after: they would
// otherwise have to choose a new leader only to do the same.
TEST_F(PendingSaveTest, ALeaderWhoseRecordWentInStillPutsInTheOthers) {
    WriteFile("Char.Dat", Text({Ann}));
    OtherNode other;
    std::optional<SlotUser> cySave;
    int steps = 0;
    Fake::SetLockWaitAction([&] {
        if (++steps != 4) return;
        // The holder's rewrite takes this save's record in; then Cy's save
        // writes its record and waits, and the holder lets go.
        std::vector<PendingSave> pending = ReadPendingSaves();
        std::vector<PlayerRecord> recs{Ann};
        for (const PendingSave& s : pending) recs.push_back(s.Record);
        WriteFile("Char.Dat", Text(recs));
        PendingSavesTaken(pending);
        Pending(5, PlatWallClockUs(), 9, Cy);
        cySave.emplace("Char.Dat.slot.5");
        other.LetGo();
    });
    FileCallScript calls;
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob, Cy}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    EXPECT_EQ(std::count(calls.Log().begin(), calls.Log().end(), "rename Temp.dat Char.Dat"), 1);
}

// While another waiting save leads the batch (it holds the batch lock and
// waits for the file), this one waits for the leader, not for the file:
// the leader's rewrite takes its record in and it is done without ever
// holding the file's lock.
TEST_F(PendingSaveTest, AWaitingSaveHearsTheLeadersRewriteWithoutTheFileLock) {
    WriteFile("Char.Dat", Text({Ann}));
    OtherNode holder;
    int leader = ::open("Char.Dat.batch.lck", O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(leader, LOCK_EX), 0);
    int steps = 0;
    Fake::SetLockWaitAction([&] {
        if (++steps != 5) return;
        // The leader's rewrite: everything pending in, then it lets go.
        std::vector<PlayerRecord> recs{Ann};
        std::vector<PendingSave> pending = ReadPendingSaves();
        for (const PendingSave& s : pending) recs.push_back(s.Record);
        WriteFile("Char.Dat", Text(recs));
        PendingSavesTaken(pending);
        ::close(leader);
    });
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(ReadFile("Char.Dat"), Text({Ann, Bob}));
    EXPECT_EQ(PendingFiles(), std::vector<std::string>{});
    EXPECT_EQ(steps, 5); // it went on as soon as the leader let go
}
