// The nightly maintenance: one run is one day for every player. Hit points
// are refilled, a daily allowance of treasure and ammunition is paid, the
// days away are counted and players away too long are removed.
#pragma once

#include <cstdint>
#include <string>

#include "door/base/dosfile.h"
#include "door/base/textfile.h"
#include "game/data/player.h"

// The names the maintenance reports; on disk they are the game's "Char.Dat"
// and "Temp.dat" (names match without regard to case).
inline const char* MaintCharFileName = "char.dat";
inline const char* MaintWorkFileName = "temp.dat";

// A player whose stored DaysAway is above this is not written back.
constexpr int16_t MaxDaysAway = 30;

// True when the record is dropped: judged on the value read, before the
// night's increment.
bool StaysAwayTooLong(const PlayerRecord& p);

// The night's changes to a record that stays. Growth stops at 32767.
void RefreshPlayer(PlayerRecord& p);

// Refreshes every record of the character file's text, in order, into out.
// A bad number ends the program with run-time error 106 naming the file.
void RefreshCharFile(TextIn& in, Rewrite& out);
// The same over text in memory, returning the new contents.
std::string RefreshCharFile(const std::string& contents, const std::string& fileName = MaintCharFileName);

// The whole program: the banner, then the refresh of the character file in
// the current directory under its lock, replacing it in one step. A missing
// file ends with run-time error 2 and creates nothing.
void RunMaintenance();
