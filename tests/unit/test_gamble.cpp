// Gambling: win, loss and void from a seeded generator, the refusal without
// the stake, and the ranges of the two numbers.
#include <climits>
#include <functional>
#include <string>

#include "tests/unit/activity_support.h"

#include "door/base/halt.h"
#include "game/data/player.h"
#include "game/gamble.h"
#include "game/random.h"
#include "platform/fake/fake.h"

namespace {

struct Bet {
    int House, Drawn;
};

// The two numbers the first bet after GameSeed(seed) draws.
Bet FirstBet(uint32_t seed) {
    GameSeed(seed);
    int house = GameRandom(20) + 45;
    return {house, GameRandom(99) + 1};
}

uint32_t SeedWhere(const std::function<bool(Bet)>& wanted) {
    for (uint32_t s = 1; s < 100000; ++s)
        if (wanted(FirstBet(s))) return s;
    ADD_FAILURE() << "no seed found";
    return 0;
}

// All numbers that follow `label` in the text ("It was 12").
std::vector<int> NumbersAfter(const std::string& text, const std::string& label) {
    std::vector<int> n;
    for (size_t p = text.find(label); p != std::string::npos; p = text.find(label, p + 1))
        n.push_back(std::stoi(text.substr(p + label.size())));
    return n;
}
// All numbers that come before `label` at the start of a screen.
std::vector<int> NumbersBefore(const std::string& text, const std::string& label) {
    std::vector<int> n;
    for (size_t p = text.find(label); p != std::string::npos; p = text.find(label, p + 1)) {
        size_t b = p;
        while (b > 0 && text[b - 1] >= '0' && text[b - 1] <= '9') --b;
        n.push_back(std::stoi(text.substr(b, p - b)));
    }
    return n;
}

class GambleTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        GoRemote();
    }
    ProgramEnd Run(const std::string& keys) {
        Fake::Keys(keys);
        return RunToEnd([] { HighLowGamble(); });
    }
};

TEST_F(GambleTest, WinLossAndVoidInEitherCase) {
    enum Outcome { Win, Loss, Void };
    struct Case {
        std::string Guesses; // the same outcome for both cases of the letter
        Outcome Result;
        std::function<bool(Bet)> Wanted;
    } cases[] = {
        {"hH", Win, [](Bet b) { return b.Drawn > b.House; }},
        {"lL", Win, [](Bet b) { return b.Drawn < b.House; }},
        {"hH", Loss, [](Bet b) { return b.Drawn < b.House; }},
        {"lL", Loss, [](Bet b) { return b.Drawn > b.House; }},
        {"hH", Void, [](Bet b) { return b.Drawn == b.House; }},
        {"lL", Void, [](Bet b) { return b.Drawn == b.House; }},
    };
    for (const Case& c : cases) {
        uint32_t seed = SeedWhere(c.Wanted);
        Bet bet = FirstBet(seed);
        for (char guess : c.Guesses) {
            FreshMachine();
            GoRemote();
            GameSeed(seed);
            CurrentPlayer.Treasure = 10;
            ProgramEnd end = Run(std::string("xy") + "a" + guess + "n");
            EXPECT_EQ(end.Code, -1) << end.Message;

            std::string sent = SentText();
            std::string what = std::string(1, guess) + " outcome " + std::to_string(c.Result);
            EXPECT_NE(sent.find("You have 10 Treasures\r\n\r\nBetting costs 10 Treasures <Y/N> For a chance to win 5! "
                                "(Plus orig. Ten)"),
                      std::string::npos)
                << what;
            EXPECT_NE(sent.find(std::to_string(bet.House) + " Is My Choice!\r\nNext is <H>igher or <L>ower? (Out of 100)"),
                      std::string::npos)
                << what;
            EXPECT_EQ(Fake::KeysLeft(), 0u) << what;
            switch (c.Result) {
            case Win:
                EXPECT_EQ(CurrentPlayer.Treasure, 15) << what;
                EXPECT_NE(sent.find("It was " + std::to_string(bet.Drawn) + "\r\nYou Win!\r\n"), std::string::npos);
                EXPECT_NE(sent.find("You Win!\r\nYou have 15 Treasures"), std::string::npos) << what;
                EXPECT_EQ(Fake::NowMs(), 2000) << what;
                break;
            case Loss:
                EXPECT_EQ(CurrentPlayer.Treasure, 0) << what;
                EXPECT_NE(sent.find("It was " + std::to_string(bet.Drawn) + "\r\nYou Lose!\r\n"), std::string::npos);
                EXPECT_NE(sent.find("You Lose!\r\nYou have 0 Treasures"), std::string::npos) << what;
                EXPECT_EQ(Fake::NowMs(), 2000) << what;
                break;
            case Void:
                // No result screen: straight back to the offer, nothing changed.
                EXPECT_EQ(CurrentPlayer.Treasure, 10) << what;
                EXPECT_EQ(sent.find("It was"), std::string::npos) << what;
                EXPECT_EQ(Occurrences(sent, "You have 10 Treasures"), 2) << what;
                EXPECT_EQ(Fake::NowMs(), 0) << what;
                break;
            }
        }
    }
}

TEST_F(GambleTest, TenTreasuresLostThenNoMoney) {
    GameSeed(SeedWhere([](Bet b) { return b.Drawn < b.House; }));
    CurrentPlayer.Treasure = 10;
    ProgramEnd end = Run("yhYx\r");
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(CurrentPlayer.Treasure, 0);
    EXPECT_NE(SentText().find("You Lose!\r\nYou have 0 Treasures"), std::string::npos);
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(ScreenRowTrimmed(1), "No Money Dork!");
    EXPECT_EQ(ScreenRowTrimmed(3), "<EnTeR>");
}

TEST_F(GambleTest, NineTreasuresAreRefusedBeforeAnyNumberIsDrawn) {
    GameSeed(5);
    int first = GameRandom(1000000);
    GameSeed(5);
    CurrentPlayer.Treasure = 9;
    ProgramEnd end = Run("Y\r");
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(CurrentPlayer.Treasure, 9);
    EXPECT_EQ(SentText().find("Is My Choice!"), std::string::npos);
    EXPECT_EQ(GameRandom(1000000), first);
}

TEST_F(GambleTest, TheNumbersStayInTheirRanges) {
    GameSeed(1);
    CurrentPlayer.Treasure = 30000;
    std::string keys;
    for (int i = 0; i < 300; ++i) keys += "yh";
    Run(keys + "n");
    std::string sent = SentText();
    std::vector<int> house = NumbersBefore(sent, " Is My Choice!");
    std::vector<int> drawn = NumbersAfter(sent, "It was ");
    ASSERT_EQ(house.size(), 300u);
    int lo = INT_MAX, hi = INT_MIN;
    for (int h : house) lo = std::min(lo, h), hi = std::max(hi, h);
    EXPECT_EQ(lo, 45);
    EXPECT_EQ(hi, 64);
    for (int d : drawn) {
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 99);
    }
}

} // namespace
