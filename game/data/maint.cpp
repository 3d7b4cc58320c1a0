// The nightly maintenance run over the whole character file.
#include "game/data/maint.h"

#include <cerrno>
#include <sys/stat.h>

#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/textfile.h"
#include "game/data/charfile.h"
#include "game/data/player.h"
#include "platform/files.h"
#include "platform/platform.h"

bool StaysAwayTooLong(const PlayerRecord& p) { return p.DaysAway > MaxDaysAway; }

void RefreshPlayer(PlayerRecord& p) {
    p.HitPoints = MaxHitPoints(p);
    p.Treasure = AddCapped(p.Treasure, 5);
    p.Ammo = AddCapped(p.Ammo, (int32_t(p.Weapon) + 1) * 10);
    p.DaysAway = AddCapped(p.DaysAway, 1);
}

void RefreshCharFile(TextIn& in, Rewrite& out) {
    RewriteRecords(in, out, [](PlayerRecord& p) {
        if (StaysAwayTooLong(p)) return false;
        RefreshPlayer(p);
        return true;
    });
}

std::string RefreshCharFile(const std::string& contents, const std::string& fileName) {
    TextIn in;
    TextFromString(in, contents, CharFileRules, fileName);
    Rewrite out;
    RefreshCharFile(in, out);
    return out.Text();
}

namespace {

void CheckMaintText(TextIn& in) { CheckCharFileText(in, MaintCharFileName); }

} // namespace

void RunMaintenance() {
    PlatConsoleColor(0);
    PlatConsoleClear();
    PlatConsoleColor(10);
    PlatConsoleWrite("Talvenor v3.1 Maint\r\n");

    // The game's own spelling is resolved, so that tvmaint works on the very
    // file the door saves to even if the sysop left a second spelling beside it.
    std::string path = CharFilePath();
    // Checked before the lock, whose file would otherwise be created beside
    // a character file that is not there.
    struct stat st;
    if (PlatFiles.Stat(path.c_str(), &st) != 0) {
        int code = RunErrorCodeFor(errno);
        if (code == 2) RunError(2, MaintCharFileName, "tvreset creates an empty one");
        RunError(code, MaintCharFileName);
    }

    // Read and rewrite under the lock every program takes, so that a caller
    // saving on another node meanwhile loses nothing. The file is read,
    // refreshed and written a block at a time.
    FileLock lock;
    lock.Open(path);
    LockWait wait = CharFileWait();
    lock.Wait(30, &wait);
    // Saves that waited beside the file are taken in first: the night counts
    // for them too, and one left pending would later undo the night's
    // refresh of its player.
    TakeInPendingSaves();
    TextIn in;
    if (!TextOpen(in, path, CharFileRules)) RunError(RunErrorCodeFor(errno), MaintCharFileName);
    in.BeforeBadNumber = CheckMaintText;
    Rewrite out(path, WorkFilePath());
    RefreshCharFile(in, out);
    CheckCharFileText(in, MaintCharFileName);
    out.Commit();
}
