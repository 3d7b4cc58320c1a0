// One player's character and its rules: the record of the character file,
// the caller's character held for the whole call, the limit of healing and
// the growth that stops at 32767.
#pragma once

#include <algorithm>
#include <climits>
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

// The limit of healing: Armor x 6 + 6. Inline: the nightly refresh calls
// these for every record of the file.
inline int16_t MaxHitPoints(const PlayerRecord& p) {
    // Widened so that an armour index from an edited file cannot wrap.
    int32_t max = int32_t(p.Armor) * 6 + 6;
    return int16_t(std::clamp<int32_t>(max, INT16_MIN, INT16_MAX));
}
// a + b, stopping at 32767 instead of wrapping.
inline int16_t AddCapped(int16_t a, int32_t b) {
    int64_t sum = int64_t(a) + b;
    return int16_t(std::clamp<int64_t>(sum, INT16_MIN, INT16_MAX));
}
