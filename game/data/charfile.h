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

// Fills CurrentPlayer from the caller's last record, if there is one.
void LoadPlayer();
// Rewrites the file: every other caller's record as it stands now, then
// CurrentPlayer last with DaysAway 0.
void SavePlayer();
