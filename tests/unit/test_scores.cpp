// The bulletins' ranking: the best N kept while records stream by must be
// exactly the first N of the whole file sorted, ties and all.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/player.h"
#include "game/data/scores.h"

namespace {

TEST(TopScores, KeepsTheFirstNOfTheSortedFileWithSharedRanks) {
    // Few distinct values, so levels, kills and aliases (in either case)
    // tie often, across the cut too.
    std::mt19937 random(7);
    const char* aliases[] = {"ann", "Ann", "bob", "BOB", "cy", "ann"};
    std::vector<ScoreEntry> all;
    for (uint64_t i = 0; i < 1000; ++i) {
        ScoreEntry e{aliases[random() % 6], int16_t(random() % 4 - 1), int16_t(random() % 5), int16_t(i % 9), i, 0, {}, 0};
        all.push_back(e);
    }
    std::vector<ScoreEntry> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ScoreEntry& a, const ScoreEntry& b) {
        if (a.Level != b.Level) return a.Level > b.Level;
        if (a.Kills != b.Kills) return a.Kills > b.Kills;
        std::string fa = a.Alias, fb = b.Alias;
        for (char& c : fa) c = char(std::toupper(uint8_t(c)));
        for (char& c : fb) c = char(std::toupper(uint8_t(c)));
        if (fa != fb) return fa < fb;
        return a.Alias < b.Alias;
    });

    for (size_t top : {size_t(1), size_t(7), size_t(20), size_t(999), size_t(5000)}) {
        TopScores best(top);
        for (const ScoreEntry& e : all) {
            PlayerRecord p;
            p.Alias = e.Alias;
            p.Level = e.Level;
            p.Kills = e.Kills;
            p.DaysAway = e.DaysAway;
            best.Offer(std::move(p));
        }
        std::vector<ScoreEntry> got = best.Ranked();
        EXPECT_EQ(best.Players(), all.size());
        ASSERT_EQ(got.size(), std::min(top, all.size())) << "top " << top;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].Order, sorted[i].Order) << "top " << top << ", place " << i;
            // Competition ranks: 1, 2, 2, 4 ...
            size_t first = i;
            while (first > 0 && sorted[first - 1].Level == sorted[i].Level && sorted[first - 1].Kills == sorted[i].Kills)
                --first;
            ASSERT_EQ(got[i].Rank, int(first + 1)) << "top " << top << ", place " << i;
        }
    }
}

} // namespace
