// The file layer's safety: failing system calls, planted links and files
// that are not regular files never cost the players' data, and never reach
// a file elsewhere.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/run.h"
#include "game/data/charfile.h"
#include "game/data/maint.h"
#include "game/data/player.h"
#include "tests/unit/file_calls.h"
#include "tests/unit/support.h"

namespace {

std::string Rec(const std::string& name, const std::string& alias, std::vector<int> numbers) {
    std::string s = name + "\r\n" + alias + "\r\n";
    for (int n : numbers) s += std::to_string(n) + "\r\n";
    return s;
}

const std::string Ann = Rec("Ann Lee", "Annie", {1, 12, 15, 3, 80, 1, 2, 4});
const std::string Cy = Rec("Cy Dunn", "Cyclone", {2, 18, 30, 9, 55, 2, 3, 0});
const std::string Players = Ann + Cy;
// Players after Bob Ray's save.
const std::string Saved = Players + Rec("Bob Ray", "Bobcat", {4, 20, 46, 8, 120, 2, 1, 0});

// What stands under a name, without following a link.
mode_t KindOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FilesTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CallerInfo.CallerName = "Bob Ray";
        CurrentPlayer = PlayerRecord{"Bob Ray", "Bobcat", 4, 20, 46, 8, 120, 2, 1, 3};
        ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    }
};

TEST_F(FilesTest, EveryFailingCallOfTheSaveLeavesAWholeFileAndNoWorkFile) {
    struct Case {
        const char* What;
        std::vector<FileFault> Faults;
        int Code;            // -1: the save goes through
        std::string Message; // the run-time error's line
        bool Renamed;        // Char.Dat holds the new records (else the old ones)
    };
    const std::vector<Case> cases = {
        {"EIO on write", {{"write", "Temp.dat", EIO}}, 101, "Runtime error 101: Char.Dat", false},
        {"disk full on write", {{"write", "Temp.dat", ENOSPC, -1}}, 101, "Runtime error 101: Char.Dat", false},
        {"a short write, then the disk is full",
         {{"write", "Temp.dat", 0, 1, 7}, {"write", "Temp.dat", ENOSPC, -1}}, 101, "Runtime error 101: Char.Dat",
         false},
        {"EIO on the work file's fsync", {{"fsync", "Temp.dat", EIO}}, 101, "Runtime error 101: Char.Dat", false},
        {"EIO on the work file's close", {{"close", "Temp.dat", EIO}}, 101, "Runtime error 101: Char.Dat", false},
        {"EIO on rename", {{"rename", "Temp.dat", EIO}}, 100, "Runtime error 100: Char.Dat", false},
        {"no room for the work file", {{"open", "Temp.dat", ENOSPC}}, 101, "Runtime error 101: Temp.dat", false},
        {"EIO on the directory's fsync, after the rename", {{"fsync", ".", EIO}}, 101,
         "Runtime error 101: Char.Dat (the new file is in place but may not be on disk yet)", true},
        // Not failures: the rest is written, an interrupted call is made again.
        {"short writes", {{"write", "Temp.dat", 0, 5, 3}}, -1, "", true},
        {"EINTR on every call",
         {{"open", "Char.Dat.lck", EINTR}, {"open", "Char.Dat", EINTR}, {"read", "Char.Dat", EINTR},
          {"unlink", "Temp.dat", EINTR}, {"open", "Temp.dat", EINTR}, {"write", "Temp.dat", EINTR, 3},
          {"fsync", "Temp.dat", EINTR}, {"close", "Temp.dat", EINTR}, {"rename", "Temp.dat", EINTR},
          {"open", ".", EINTR}, {"fsync", ".", EINTR}},
         -1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile("Char.Dat", Players);
        FileCallScript script(c.Faults);
        ProgramEnd end = RunToEnd(SavePlayer);
        EXPECT_EQ(end.Code, c.Code) << end.Message;
        EXPECT_EQ(end.Message, c.Message);
        EXPECT_EQ(ReadFile("Char.Dat"), c.Renamed ? Saved : Players);
        EXPECT_FALSE(FileExists("Temp.dat"));
        // A failed write or flush never leads to the rename.
        if (c.Code == 101 && !c.Renamed) {
            EXPECT_EQ(script.First("rename Temp.dat Char.Dat"), -1);
        }
    }
}

// The work file's data is on disk before the rename makes it the file, and
// the rename itself is flushed after it, by every rewrite of the file.
TEST_F(FilesTest, TheDataIsFlushedBeforeTheRenameAndTheRenameAfterIt) {
    struct Case {
        const char* What;
        void (*Run)();
        std::string Work;
    };
    const Case cases[] = {
        {"the save", SavePlayer, "Temp.dat"},
        {"the maintenance", RunMaintenance, "Temp.dat"},
        {"the emptying", EmptyCharFile, "Char.Dat.new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile("Char.Dat", Players);
        FileCallScript script;
        ASSERT_EQ(RunToEnd(c.Run).Code, -1);
        int fsyncWork = script.First("fsync " + c.Work);
        int rename = script.First("rename " + c.Work + " Char.Dat");
        int fsyncDir = script.Last("fsync .");
        ASSERT_GE(fsyncWork, 0);
        EXPECT_LT(script.Last("write " + c.Work), fsyncWork);
        EXPECT_LT(fsyncWork, rename);
        EXPECT_LT(rename, fsyncDir);
        EXPECT_LT(script.First("open ."), fsyncDir);
    }
}

TEST_F(FilesTest, AWorkFilePlantedAsALinkIsNeverFollowed) {
    struct Case {
        const char* What;
        std::string Link, Target;
        void (*Run)();
        std::string After;
    };
    const std::vector<Case> cases = {
        {"the save, Temp.dat", "Temp.dat", "elsewhere/victim", SavePlayer, Saved},
        {"the save, temp.dat", "temp.dat", "elsewhere/victim", SavePlayer, Saved},
        {"the maintenance", "temp.dat", "elsewhere/victim", RunMaintenance,
         Rec("Ann Lee", "Annie", {1, 12, 15, 8, 110, 1, 2, 5}) + Rec("Cy Dunn", "Cyclone", {2, 18, 30, 14, 95, 2, 3, 1})},
        {"a link to nothing is not created through", "Temp.dat", "elsewhere/new", SavePlayer, Saved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile("Char.Dat", Players);
        WriteFile("elsewhere/victim", "not the door's");
        ::chmod("elsewhere/victim", 0600);
        ::unlink("elsewhere/new");
        ASSERT_EQ(::symlink(c.Target.c_str(), c.Link.c_str()), 0);
        ProgramEnd end = RunToEnd(c.Run);
        EXPECT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(ReadFile("elsewhere/victim"), "not the door's");
        EXPECT_EQ(ModeOf("elsewhere/victim"), 0600u);
        EXPECT_FALSE(FileExists("elsewhere/new"));
        EXPECT_EQ(KindOf("Char.Dat"), S_IFREG);
        EXPECT_EQ(ReadFile("Char.Dat"), c.After);
        EXPECT_EQ(KindOf(c.Link), 0u);
    }
    // The configuration's work file, checked before setup asks its questions.
    ASSERT_EQ(::symlink("elsewhere/victim", "TALVENOR.tmp"), 0);
    EXPECT_EQ(RunToEnd([] { CheckWorkFile("TALVENOR.tmp"); }).Code, -1);
    EXPECT_EQ(ReadFile("elsewhere/victim"), "not the door's");
    EXPECT_EQ(KindOf("TALVENOR.tmp"), 0u);
}

TEST_F(FilesTest, ALockFilePlantedAsALinkIsRefusedAndNothingIsCreatedThroughIt) {
    WriteFile("Char.Dat", Players);
    ASSERT_EQ(::symlink("elsewhere/planted", "Char.Dat.lck"), 0);
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Message, "Runtime error 5: Char.Dat.lck (it is a symbolic link; remove it)");
    EXPECT_FALSE(FileExists("elsewhere/planted"));
    EXPECT_EQ(ReadFile("Char.Dat"), Players);
}

TEST_F(FilesTest, AWorkFileThatCannotBeRemovedStopsTheRewriteAndChangesNothing) {
    WriteFile("Char.Dat", Players);
    ASSERT_EQ(::mkdir("Temp.dat", 0755), 0);
    ProgramEnd end = RunToEnd(SavePlayer);
    EXPECT_EQ(end.Message, "Runtime error 100: Temp.dat (a directory has its name; nothing was changed)");
    EXPECT_EQ(KindOf("Temp.dat"), S_IFDIR);
    EXPECT_EQ(ReadFile("Char.Dat"), Players);

    ::rmdir("Temp.dat");
    WriteFile("Temp.dat", "stale");
    {
        FileCallScript script({{"unlink", "Temp.dat", EPERM}});
        end = RunToEnd(RunMaintenance);
    }
    EXPECT_EQ(end.Message, "Runtime error 5: Temp.dat (it cannot be removed; nothing was changed)");
    EXPECT_EQ(ReadFile("Temp.dat"), "stale");
    EXPECT_EQ(ReadFile("Char.Dat"), Players);
}

TEST_F(FilesTest, ACharacterFileThatIsALinkIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* What;
        void (*Run)();
        std::string After;
    };
    const Case cases[] = {
        {"the save reads through it", SavePlayer, Saved},
        {"the emptying", EmptyCharFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ::unlink("Char.Dat");
        WriteFile("elsewhere/shared", Players);
        ::chmod("elsewhere/shared", 0640);
        ASSERT_EQ(::symlink("elsewhere/shared", "Char.Dat"), 0);
        ProgramEnd end = RunToEnd(c.Run);
        EXPECT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(ReadFile("elsewhere/shared"), Players);
        EXPECT_EQ(KindOf("Char.Dat"), S_IFREG);
        EXPECT_EQ(ReadFile("Char.Dat"), c.After);
        EXPECT_EQ(ModeOf("Char.Dat"), 0640u); // the sysop's permissions stay
    }
}

TEST_F(FilesTest, EmptyingLeavesTheGamesWorkFileAlone) {
    WriteFile("Char.Dat", Players);
    WriteFile("Temp.dat", "stale");
    WriteFile("Char.Dat.new", "left by a crash");
    EXPECT_EQ(RunToEnd(EmptyCharFile).Code, -1);
    EXPECT_EQ(ReadFile("Char.Dat"), "");
    EXPECT_EQ(ReadFile("Temp.dat"), "stale");
    EXPECT_FALSE(FileExists("Char.Dat.new"));
    // No file at all: an empty one is made.
    ::unlink("Char.Dat");
    EXPECT_EQ(RunToEnd(EmptyCharFile).Code, -1);
    EXPECT_EQ(KindOf("Char.Dat"), S_IFREG);
}

// A directory, a FIFO (which would block the open for good), a device or a
// socket in the character file's place is refused by every reader, and is
// left where it is.
TEST_F(FilesTest, ACharacterFileThatIsNotARegularFileIsRefused) {
    struct Kind {
        const char* What;
        void (*Make)();
        mode_t Type;
    };
    const Kind kinds[] = {
        {"directory", [] { ::mkdir("Char.Dat", 0755); }, S_IFDIR},
        {"FIFO", [] { ::mkfifo("Char.Dat", 0644); }, S_IFIFO},
        {"device", [] { ::symlink("/dev/null", "Char.Dat"); }, S_IFLNK},
        {"socket",
         [] {
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "Char.Dat");
             if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind";
             ::close(s);
         },
         S_IFSOCK},
    };
    for (const Kind& k : kinds) {
        for (auto run : {LoadPlayer, SavePlayer, RunMaintenance}) {
            SCOPED_TRACE(k.What);
            k.Make();
            ProgramEnd end = RunToEnd(run);
            EXPECT_EQ(end.Message, "Runtime error 100: Char.Dat (not a regular file)");
            EXPECT_EQ(KindOf("Char.Dat"), k.Type);
            EXPECT_FALSE(FileExists("Temp.dat"));
            if (k.Type == S_IFDIR) ::rmdir("Char.Dat");
            else ::unlink("Char.Dat");
        }
    }
}

} // namespace

// A game directory shared by a group (set-group-ID) gets group-writable
// files from every program whatever the sysop's umask, so another node's
// user can take the lock and rewrite; elsewhere the umask is kept.
TEST_F(FilesTest, AGameDirectorySharedByAGroupGetsGroupWritableFiles) {
    struct Case {
        const char* What;
        mode_t DirMode;
        mode_t FileMode;
    };
    const Case cases[] = {
        {"set-group-ID directory", 02775, 0664},
        {"plain directory", 0755, 0644},
    };
    mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ::umask(022);
        ::unlink("Char.Dat");
        ::unlink("Char.Dat.lck");
        ASSERT_EQ(::chmod(".", c.DirMode), 0);
        RunProgramBody(EmptyCharFile, [] {}); // as every program runs its own
        EXPECT_EQ(ModeOf("Char.Dat"), c.FileMode);
        EXPECT_EQ(ModeOf("Char.Dat.lck"), c.FileMode);
    }
    ::chmod(".", 0755);
    ::umask(saved);
}
