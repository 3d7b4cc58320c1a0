// The character file "Char.Dat": ten text lines a player, shared by every
// node. Reading follows the DOS text rules; every rewrite is done under the
// file's lock into the work file "Temp.dat" and renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "door/base/dosfile.h"
#include "door/base/textfile.h"
#include "game/data/player.h"

inline const char* CharFileName = "Char.Dat";
inline const char* WorkFileName = "Temp.dat";

// One line of a player's record: a text of at most 255 characters, or a
// number (16 bits: the low 16 bits of what is written there).
struct CharFileField {
    std::string PlayerRecord::*Text;
    int16_t PlayerRecord::*Number;
    // The door takes the field from the caller's record for the call. The
    // name is the record's key; DaysAway is the maintenance's business.
    bool LoadedForCall;
};

// A record's lines in file order. The reader, the writer and the save's
// copy of other players' records all follow this table.
constexpr CharFileField CharFileFields[] = {
    {&PlayerRecord::UserName, nullptr, false},
    {&PlayerRecord::Alias, nullptr, true},
    {nullptr, &PlayerRecord::Level, true},
    {nullptr, &PlayerRecord::HitPoints, true},
    {nullptr, &PlayerRecord::Kills, true},
    {nullptr, &PlayerRecord::Treasure, true},
    {nullptr, &PlayerRecord::Ammo, true},
    {nullptr, &PlayerRecord::Armor, true},
    {nullptr, &PlayerRecord::Weapon, true},
    {nullptr, &PlayerRecord::DaysAway, false},
};
constexpr int RecordLines = int(std::size(CharFileFields));

// The path of the character file (and the work file) in the current
// directory, matched without regard to case.
std::string CharFilePath();
std::string WorkFilePath();

// Opens the character file for reading; a missing file ends the program with
// run-time error 2 naming it, with the hint that tvreset creates it. The
// file is read in blocks as the reading goes on; a bad number first has
// CheckCharFileText look at the whole file.
void OpenCharFile(TextIn& in);

// Character files that would lose every player at the next rewrite end the
// program with run-time error 106 naming the file (as `name`) and a reason,
// and nothing is changed: one whose lines all end in LF alone (converted by
// a tool or an editor) reads as one long line, and one holding NUL bytes
// (saved as UTF-16) reads as names full of NULs that match no caller. Reads
// the rest of the file first: every reader calls it at the end of its pass,
// before anything is replaced.
void CheckCharFileText(TextIn& in, const std::string& name);

// Reads one record with the number rules (a bad number ends the program
// with run-time error 106).
PlayerRecord ReadRecord(TextIn& in);
// Appends a record's lines, CR LF each, numbers in shortest decimal.
void WriteRecord(std::string& out, const PlayerRecord& p);

// The texts of a record being rewritten, as views.
struct RecordTexts {
    // The text fields' lines; in the reader's block, the number fields' too.
    std::string_view Lines[RecordLines];
    // The views point into the reader's block, each followed by CR LF there.
    bool InBlock = false;
    // By field: the number read, and (bit i) whether its line held it in
    // shortest decimal.
    int16_t Read[RecordLines] = {};
    uint16_t Canonical = 0;
};

// Reads every record of in, in order, hands its numbers to change and
// writes the record to out unless change returns false: texts as read (cut
// to 255 characters), numbers in shortest decimal, CR LF each. The texts are
// never copied on the way.
void RewriteRecords(TextIn& in, Rewrite& out, bool (*change)(PlayerRecord&));

// Empties the character file (a new game): under its lock, an empty work
// file of its own is renamed over it, as every rewrite replaces the file;
// a missing file is created. "Temp.dat" is not touched.
void EmptyCharFile();

// Fills CurrentPlayer from the caller's last record, if there is one: a
// save of the caller still waiting beside the file (below) counts as the
// last.
void LoadPlayer();
// Saves CurrentPlayer: the file is rewritten with every other caller's
// record as it stands now, then CurrentPlayer last with DaysAway 0. When
// another program holds the file, the record is first made durable on its
// own as a pending save, and whoever rewrites the file next takes it in:
// many callers saving at once cost about one rewrite each batch, not one
// each. The wait has no limit while the holder makes progress.
void SavePlayer();

// Told when a save has waited LongLockWaitMs for the file (true), and when
// that wait is over (false): the door tells the caller and the sysop.
inline void (*SaveWaitHook)(bool waiting) = nullptr;

// ---- Pending saves ----------------------------------------------------------
// A save that finds the file's lock taken writes its record, as the save
// places it (ten CR LF lines, DaysAway 0), into a slot beside the file and
// flushes it (game/data/saveslots.h). The holder of the lock rewrites the
// file with every pending save in it, in the order they were made, and
// marks them taken only once the new file is in place: a crash before that
// leaves them to be taken in again, which gives the same file, since each
// save drops every earlier record of its player.
//
// An earlier version of the program wrote each pending save to a file of
// its own, "Char.Dat.pending.<T>.<P>" (T the microseconds of the machine's
// clock, 17 digits; P the process), renamed in whole. Such files left by a
// crash are still read and taken in, and removed once in.

struct PendingSave {
    std::string Path; // the slot, or the file of its own
    int64_t Stamp = 0;
    int Process = 0;
    int Slot = -1; // -1 for a file of its own
    PlayerRecord Record;
};

// The name prefix of pending saves, beside the character file at path.
std::string PendingPrefix(const std::string& charPath);
// The pending saves beside the character file, oldest first. One that is
// not one record as a save writes it (or is not a regular file) ends the
// program with run-time error 106 (5 for a link) naming it; with strict
// false it is passed over. A slot whose record was cut short by a crash
// holds none. Work files of the earlier version's pending saves older than
// ten minutes (their writer is gone) are removed.
std::vector<PendingSave> ReadPendingSaves(bool strict = true);

// With the file's lock held and the rewrite that took them in in place: the
// pending saves marked taken (or removed, for files of their own), on disk.
void PendingSavesTaken(const std::vector<PendingSave>& saves);

// With the file's lock held: the pending saves rewritten into the file and
// marked taken, then the idle slots removed (TidySlots). How many there
// were. A missing character file takes none in.
int TakeInPendingSaves();

// A wait for the character file's lock that lasts while its holder makes
// progress (the work file or the file itself changes).
LockWait CharFileWait();
