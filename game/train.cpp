// Training: the level follows the kills alone. A rise fills the hit points;
// otherwise the caller is told how many kills the next target needs.
#include "game/train.h"

#include <algorithm>
#include <climits>

#include "door/output.h"
#include "game/data/player.h"
#include "game/keys.h"
#include "game/menu.h"

namespace {

// Lowest kills of each level from 1 up, tested from the top.
constexpr int16_t LevelThresholds[10] = {0, 10, 20, 40, 80, 160, 320, 426, 640, 901};

// The kills a failed training names for the next level, by the level held.
// From Level 6 on these are not the thresholds above: they only give the
// figure shown.
constexpr int16_t KillTargets[9] = {10, 20, 40, 80, 160, 320, 640, 1280, 2560};

} // namespace

int16_t LevelForKills(int16_t kills, int16_t level) {
    for (int16_t l = 9; l >= 1; --l)
        if (kills >= LevelThresholds[l]) return l;
    return level;
}

int16_t KillsToNextLevel(int16_t level, int16_t kills) {
    if (level >= 9) return 0;
    int32_t missing = int32_t(KillTargets[std::max<int16_t>(level, 0)]) - kills;
    return int16_t(std::clamp<int32_t>(missing, INT16_MIN, INT16_MAX));
}

void TrainForLevels() {
    int16_t oldLevel = CurrentPlayer.Level;
    CurrentPlayer.Level = LevelForKills(CurrentPlayer.Kills, CurrentPlayer.Level);

    DoorClearScreen();
    if (CurrentPlayer.Level > oldLevel) {
        CurrentPlayer.HitPoints = MaxHitPoints(CurrentPlayer);
        DoorSetColor(10, 0);
        DoorWriteLn("Training Successfull!");
        DoorWriteLn();
        DoorSetColor(2, 0);
        DoorWrite("You are Level ");
        DoorSetColor(13, 0);
        DoorWriteIntLn(CurrentPlayer.Level);
    } else {
        DoorSetColor(10, 0);
        DoorWriteLn("Training Unsuccessfull");
        DoorWriteLn();
        DoorSetColor(2, 0);
        DoorWrite("You need to kill ");
        DoorSetColor(13, 0);
        DoorWriteInt(KillsToNextLevel(CurrentPlayer.Level, CurrentPlayer.Kills));
        DoorSetColor(2, 0);
        DoorWriteLn(" Dragons");
    }
    DoorWriteLn();
    DoorSetColor(5, 0);
    DoorWriteLn("<EnTeR>");
    WaitForEnter();
    DrawMainScreen();
}
