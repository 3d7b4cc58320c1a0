// Training: the level from the kills, the hit points on a rise, and the
// figure of kills a failed training names.
#include <string>

#include "tests/unit/activity_support.h"

#include "door/base/halt.h"
#include "game/data/player.h"
#include "game/train.h"
#include "platform/fake/fake.h"

namespace {

using TrainTest = DoorTest;

TEST_F(TrainTest, LevelFromKillsAndWhatTheScreenSays) {
    struct Case {
        int16_t Level, Kills, Armor, HitPoints;
        int16_t NewLevel, NewHitPoints;
        std::string Line3; // the level reached, or the kills still needed
    } cases[] = {
        {0, 9, 0, 3, 0, 3, "You need to kill 1 Dragons"},
        {0, 10, 0, 6, 1, 6, "You are Level 1"},  // filled even when full
        {0, 200, 4, 3, 5, 30, "You are Level 5"}, // straight to 5
        {1, 10, 0, 2, 1, 2, "You need to kill 10 Dragons"}, // trained twice
        {6, 400, 0, 5, 6, 5, "You need to kill 240 Dragons"},
        {6, 426, 0, 5, 7, 6, "You are Level 7"},
        {7, 640, 9, 1, 8, 60, "You are Level 8"},
        {8, 900, 0, 5, 8, 5, "You need to kill 1660 Dragons"},
        {8, 901, 0, 5, 9, 6, "You are Level 9"},
        {9, 1200, 0, 5, 9, 5, "You need to kill 0 Dragons"}, // nothing above 9
        {8, 500, 0, 5, 7, 5, "You need to kill 780 Dragons"}, // the table may lower it
        {3, 5, 0, 5, 3, 5, "You need to kill 75 Dragons"},   // below 10 kills it stays
        {12, 5, 0, 5, 12, 5, "You need to kill 0 Dragons"},  // edited file
        {-1, 5, 0, 5, -1, 5, "You need to kill 5 Dragons"},  // edited file
        {0, -32768, 0, 5, 0, 5, "You need to kill 32767 Dragons"},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.Level) + "/" + std::to_string(c.Kills);
        CurrentPlayer.Level = c.Level;
        CurrentPlayer.Kills = c.Kills;
        CurrentPlayer.Armor = c.Armor;
        CurrentPlayer.HitPoints = c.HitPoints;
        Fake::Keys(" \r");
        ProgramEnd end = RunToEnd([] { TrainForLevels(); });
        EXPECT_EQ(end.Code, -1) << what << end.Message;
        EXPECT_EQ(CurrentPlayer.Level, c.NewLevel) << what;
        EXPECT_EQ(CurrentPlayer.HitPoints, c.NewHitPoints) << what;
        bool success = c.Line3.starts_with("You are");
        std::string line1 = success ? "Training Successfull! " : "Training Unsuccessfull ";
        EXPECT_EQ(ShownRow(1).substr(0, line1.size()), line1) << what;
        EXPECT_EQ(ShownRow(3).substr(0, c.Line3.size() + 1), c.Line3 + " ") << what;
        EXPECT_EQ(ShownRow(5).substr(0, 8), "<EnTeR> ") << what;
        EXPECT_EQ(Fake::KeysLeft(), 0u) << what;
        EXPECT_EQ(CellChar(1, 3), 0xC9) << what; // then the main screen
    }
}

TEST_F(TrainTest, ScreenColours) {
    CurrentPlayer.Kills = 9;
    Fake::Keys("\r");
    TrainForLevels();
    // "You need to kill " green, the figure light magenta, " Dragons" green.
    EXPECT_EQ(ShownAttrs(1).substr(0, 2), "0A");
    auto cells = [](const char* attr, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += attr;
        return s;
    };
    EXPECT_EQ(ShownAttrs(3).substr(0, 52), cells("02", 17) + "0D" + cells("02", 8));
    EXPECT_EQ(ShownAttrs(5).substr(0, 2), "05");
}

} // namespace
