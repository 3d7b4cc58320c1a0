// What the test saver changes in its caller's record at its i-th save. The
// drivers apply the same change to predict the file.
#pragma once

#include <string>

#include "game/data/player.h"

inline void SaverChange(PlayerRecord& p, int i) {
    p.Alias = "A" + std::to_string(i);
    p.Level = int16_t(i % 10);
    p.Weapon = int16_t(i % 10);
    p.Kills = AddCapped(p.Kills, 1);
    p.Treasure = AddCapped(p.Treasure, 1);
}
