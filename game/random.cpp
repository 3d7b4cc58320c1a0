// The call's one random generator: a 32-bit permuted congruential generator
// (64-bit state, xorshift-and-rotate output), seeded once per call from the
// time of day.
#include "game/random.h"

#include <cstdint>

#include "door/base/reset.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t PcgMultiplier = 6364136223846793005ULL;
constexpr uint64_t PcgIncrement = 1442695040888963407ULL;

struct RandomState {
    uint64_t State = 0x853c49e6748fea9bULL;
};
RandomState Rng;

// A fresh call's generator as seed 0 leaves it, so that tests draw known numbers.
const DoorResetEntry RngResetEntry([] { GameSeed(0); });

uint32_t NextRandom() {
    uint64_t old = Rng.State;
    Rng.State = old * PcgMultiplier + PcgIncrement;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

} // namespace

void GameSeed(uint32_t seed) {
    // The usual PCG seeding: step once, add the seed, step again, so that
    // nearby seeds do not give nearby first numbers.
    Rng.State = 0;
    NextRandom();
    Rng.State += seed;
    NextRandom();
}

void GameRandomize() {
    PlatTime t = PlatGetTime();
    GameSeed(uint32_t(((t.Hour * 60 + t.Minute) * 60 + t.Second) * 100 + t.Hundredths));
}

int GameRandom(int n) {
    if (n <= 1) return 0;
    // Rejection keeps every value equally likely: draws from the last,
    // incomplete run of n values are thrown away.
    uint32_t range = uint32_t(n);
    uint32_t limit = uint32_t(-range) % range; // 2^32 mod n
    for (;;) {
        uint32_t r = NextRandom();
        if (r >= limit) return int(r % range);
    }
}
