// The character file "Char.Dat": ten text lines a player, shared by every
// node. Reading follows the DOS text rules; every rewrite is done under the
// file's lock into the work file "Temp.dat" and renamed over it.
#pragma once

#include <string>
#include <vector>

#include "door/textfile.h"
#include "game/game.h"

inline const char* CharFileName = "Char.Dat";
inline const char* WorkFileName = "Temp.dat";

// The path of the character file (and the work file) in the current
// directory, matched without regard to case.
std::string CharFilePath();
std::string WorkFilePath();

// Opens the character file for reading; a missing file ends the program with
// run-time error 2 naming it, with the hint that tvreset creates it.
void OpenCharFile(TextIn& in);

// A character file whose lines all end in LF alone (converted by a tool or
// an editor) would read as one long line and lose every player at the next
// rewrite: such a file ends the program with run-time error 106 naming it
// (as `name`), and nothing is changed.
void CheckCharFileLineEnds(const TextIn& in, const std::string& name);

// Reads one ten-line record with the number rules (a bad number ends the
// program with run-time error 106).
PlayerRecord ReadRecord(TextIn& in);
// Appends a record's ten lines, CR LF each, numbers in shortest decimal.
void WriteRecord(std::string& out, const PlayerRecord& p);

// Fills CurrentPlayer from the caller's last record, if there is one.
void LoadPlayer();
// Rewrites the file: every other caller's record as it stands now, then
// CurrentPlayer last with DaysAway 0.
void SavePlayer();
