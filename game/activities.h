// The activities of the main menu besides the treasure fights: the ranking
// list, the weapon and armour shop, gambling, training and the final fight.
// Each works on CurrentPlayer in memory; nothing reaches the character file
// before the save at the end of the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "game/game.h"

// Reads keys until one of `accepted` comes, and returns it.
inline char ReadKeyOf(std::string_view accepted) {
    for (;;) {
        char k = char(DoorReadKey());
        if (accepted.find(k) != std::string_view::npos) return k;
    }
}

// ---- Ranking list

// Every other player of the character file in file order, then the caller's
// own highlighted line with this call's values; ends with DrawMainScreen
// and MenuKey holding the CR that closed the list.
void ShowRanking();
// An alias from the file as it may be shown: every byte below 0x20 and DEL
// replaced by RankingPlaceholder, so a file cannot send control sequences.
std::string ShownAlias(const std::string& alias);
constexpr char RankingPlaceholder = '?';
// List lines (other players and the caller's) on one screen; a longer list
// is shown in pages of this many lines, each but the last closed by the
// "more" prompt.
constexpr int RankingPageLines = 18;
inline const char* RankingMorePrompt = "<EnTeR> -More-";

// ---- Shop

// Names by index 0..9, 13 characters each.
extern const char* const WeaponNames[10];
extern const char* const ArmorNames[10];
// The price list, one 40-character line for each index 1..9 (index 0 unused).
extern const char* const PriceListLines[10];
// True while the shop goes on.
extern bool ShopOpen;
// What buying item n costs with the item of index inHand traded in: 10 n -
// 5 inHand; zero or negative gives treasures back.
int32_t ShopCost(int16_t n, int16_t inHand);

// The shop's screen and dialogue; returns after redrawing the main screen.
void ShopScreen();
// One turn: W, A or Q, then the item and the confirmation.
void ShopTurn();
// The equipment panel on rows 20-22.
void EquipmentPanel();

// ---- Gambling

// Higher or lower, ten treasures a bet, until N or too few treasures. The
// menu redraws the main screen afterwards.
void HighLowGamble();

// ---- Training

// The level that kills earn, or `level` unchanged below 10 kills.
int16_t LevelForKills(int16_t kills, int16_t level);
// The figure a failed training names: the kills still missing to the next
// level's target, 0 when no level lies above (Level 9, or beyond from an
// edited file); a negative level from an edited file counts as 0.
int16_t KillsToNextLevel(int16_t level, int16_t kills);
// Sets Level from Kills (hit points filled on a rise); ends with
// DrawMainScreen.
void TrainForLevels();

// ---- Final fight

// The character's fields after the final fight; Alias and UserName stay.
void RestartValues(PlayerRecord& p);
// The scripted dragon fight; leaves CurrentPlayer restarted and MenuKey "q".
void FinalFight();
