// The game's state and its routines: one caller's character in memory for
// the whole call, the main menu and the activities.
#pragma once

#include <cstdint>
#include <string>

struct PlayerRecord {
    std::string UserName;
    std::string Alias;
    int16_t Level = 0;
    int16_t HitPoints = 0;
    int16_t Kills = 0;
    int16_t Treasure = 0;
    int16_t Ammo = 0;
    int16_t Armor = 0;
    int16_t Weapon = 0;
    int16_t DaysAway = 0;
};

// The caller's character for the whole call; only SavePlayer writes it.
extern PlayerRecord CurrentPlayer;
// The main menu's last key; 0 when none was taken yet.
extern char MenuKey;

// The call ends through the menu (with the save) when fewer minutes are left.
constexpr int16_t MinutesMargin = 4;

// The limit of healing: Armor x 6 + 6.
int16_t MaxHitPoints(const PlayerRecord& p);
// a + b, stopping at 32767 instead of wrapping.
int16_t AddCapped(int16_t a, int32_t b);

// The call from start to save.
void RunSession();
void CreatePlayer();
void OfferInstructions();
void MainMenu();
void TitleScreen();
void DrawMainScreen();
void RefreshStatus();
// Reads keys until a CR comes.
void WaitForEnter();

// Random(n): 0 .. n-1, from the one generator of the call.
void GameRandomize();            // seeds from the time of day
void GameSeed(uint32_t seed);    // for tests
int GameRandom(int n);

// Resets the game's globals to their program-start values (tests).
void GameResetState();
