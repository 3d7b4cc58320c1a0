// The record scanner's CR map: the SSE2 path (where the machine has it) and
// the portable one give the bytes' own answer at every alignment, for
// bytes of either sign and those one bit away from CR.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/data/crmap.h"

namespace {

uint64_t Reference(const char* p) {
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) m |= uint64_t(static_cast<unsigned char>(p[i]) == 0x0D) << i;
    return m;
}

TEST(CrMap, BothPathsFindEveryCrAtEveryAlignment) {
    std::mt19937 rng(26);
    // Neighbours of CR in value and by its top bit, and every byte value.
    const unsigned char near[] = {0x0D, 0x0D, 0x0D, 0x8D, 0x0C, 0x0E, 0x0A, 0x00, 0xFF, 0x80, 0x2D, 0x4D};
    std::vector<char> buf(64 * 40 + 64);
    for (char& c : buf)
        c = char(rng() % 2 ? near[rng() % sizeof near] : static_cast<unsigned char>(rng()));
    // Whole stretches of CR and of none, where a carry between bytes would show.
    std::fill(buf.begin() + 128, buf.begin() + 192, '\r');
    std::fill(buf.begin() + 256, buf.begin() + 320, char(0x8D));
    for (size_t at = 0; at + 64 <= buf.size(); ++at) {
        const char* p = buf.data() + at;
        uint64_t want = Reference(p);
        ASSERT_EQ(CrMap(p), want) << "vector path at offset " << at;
        ASSERT_EQ(CrMapPortable(p), want) << "portable path at offset " << at;
    }
    EXPECT_EQ(CrMap(buf.data() + 128), ~uint64_t(0));
    EXPECT_EQ(CrMapPortable(buf.data() + 256), 0u);
}

} // namespace
