// The main menu: the title, the main screen and its status panel, the key
// loop, the two trades and the time margin.
#include <set>
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/com.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/menu.h"
#include "game/random.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

// A row's attributes, one hex digit of the foreground per cell ('?' where
// the background is not black).
std::string AttrRow(int y) {
    std::string s;
    for (int x = 1; x <= ScreenCols; ++x) {
        uint8_t a = CellAttr(x, y);
        s += a < 16 ? "0123456789ABCDEF"[a] : '?';
    }
    return s;
}

struct GoldenRow {
    std::string Text, Attrs;
};

// The main screen of Zed: Level 3, 12 hit points, 45 kills, 7 treasures,
// 150 ammo.
const GoldenRow MainScreenGolden[23] = {
        {"                  T  \x8F  L  V  \xE4  N  \xE9  R    Version 4.2b                        ",
         "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD555555555555000000000000000000000000"},
        {"                                                                                ",
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"\xC9" + std::string(78, '\xCD') + "\xBB",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <R>ank PLayers                                         \xBA",
         "A00000000000000000000000DADDDDDDDDDDDD00000000000000000000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <F>ight For Treasures                                  \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDDDDD0000000000000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <A>mmo -10 for 1 Treasure-                             \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDDDDDDDDDD00000000000000000000000000000A"},
        {"\xBA                       <S>hopping -Weapons and Armor-                         \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDDDDDDDDDDDDDD0000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <G>ambling -Money!-                                    \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDDD000000000000000000000000000000000000A"},
        {"\xBA                       <T>rain for Levels                                     \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDD0000000000000000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <H>eal -1 for 1 Treasure-                              \xBA",
         "A00000000000000000000000DADDDDDDDDDDDDDDDDDDDDDDD000000000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xBA                       <Q>uit game                                            \xBA",
         "A00000000000000000000000DADDDDDDDDD00000000000000000000000000000000000000000000A"},
        {"\xBA                                                                              \xBA",
         "A000000000000000000000000000000000000000000000000000000000000000000000000000000A"},
        {"\xC8" + std::string(78, '\xCD') + "\xBC",
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"                                                                                ",
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"HitPts :      12          Kills :      45        Treasure :     7               ",
         "AAAAAAAAAAAAAADDDDAAAAAAAAAAAAAAAAAAAAADDAAAAAAAAAAAAAAAAAA00000DDDDDD0000000000"},
        {"Ammo   :      150         Level :      3                                        ",
         "AAAAAAAAAAAAAADDDDDAAAAAAAAAAAAAA000000D0000000000000000000000000000000000000000"},
        {"Name   : Zed                                                                    ",
         "AAAAAAAAADDD00000000000000000000000000000000000000000000000000000000000000000000"},
};

std::string Sent() {
    DoorFlush();
    return Fake::LineOut();
}

class MenuTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CallerInfo.CallerName = "Bob Ray";
        CurrentPlayer = PlayerRecord{"Bob Ray", "Zed", 3, 12, 45, 7, 150, 2, 1, 0};
    }
    // The menu from its title screen: the keys, then the sysop's F9 ends
    // the call in the next key wait, leaving the screen as it stood.
    static ProgramEnd RunMenu(const std::string& keys) {
        Fake::Keys("\r" + keys);
        Fake::ExtKey(Scan::F9);
        return RunToEnd(MainMenu);
    }
};

} // namespace

TEST_F(MenuTest, MainScreen) {
    DrawMainScreen();
    for (int y = 1; y <= 23; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        EXPECT_EQ(ScreenRow(y), MainScreenGolden[y - 1].Text);
        EXPECT_EQ(AttrRow(y), MainScreenGolden[y - 1].Attrs);
    }
    EXPECT_EQ(ScrWhereX(), 78);
    EXPECT_EQ(ScrWhereY(), 22);
}

// An alias too long for row 23 is cut there: written whole it would wrap
// off the window's last row and scroll the whole screen.
TEST_F(MenuTest, ALongAliasIsCutToItsRow) {
    CurrentPlayer.Alias = std::string(120, 'A');
    DrawMainScreen();
    EXPECT_EQ(ScreenRow(1), MainScreenGolden[0].Text);
    EXPECT_EQ(ScreenRow(23), "Name   : " + std::string(70, 'A') + " ");
    EXPECT_EQ(ScreenRow(3), MainScreenGolden[2].Text);
}

TEST_F(MenuTest, FinishGameOnlyAtLevel9) {
    for (int16_t level : {int16_t(8), int16_t(9)}) {
        SCOPED_TRACE(level);
        CurrentPlayer.Level = level;
        DrawMainScreen();
        std::string inside = ScreenRow(11).substr(1, 78);
        if (level == 9) {
            EXPECT_EQ(inside.substr(23, 17), "<+> - Finish Game");
            EXPECT_EQ(CellAttr(26, 11), 0x0A);
            EXPECT_EQ(CellAttr(27, 11), 0x0D);
        } else {
            EXPECT_EQ(inside, std::string(78, ' '));
        }
    }
}

TEST_F(MenuTest, FightsKeepTheOptionListOut) {
    MenuKey = 'f';
    DrawMainScreen();
    EXPECT_EQ(MenuKey, 'F');
    for (int y = 4; y <= 18; ++y) EXPECT_EQ(ScreenRow(y), MainScreenGolden[3].Text) << "row " << y;
    EXPECT_EQ(ScreenRow(21), MainScreenGolden[20].Text);
    EXPECT_EQ(ScrWhereX(), 71); // after the blanks that follow Treasure
    EXPECT_EQ(ScrWhereY(), 21);

    MenuKey = 'w';
    DrawMainScreen();
    EXPECT_EQ(ScreenRow(5), MainScreenGolden[4].Text);
}

TEST_F(MenuTest, PanelRewriteLeavesNoStaleDigit) {
    struct Case {
        const char* What;
        int16_t PlayerRecord::*Field;
        int16_t Before, After;
        int X, Y;
        std::string Shown;
    };
    const std::vector<Case> cases = {
        {"hit points", &PlayerRecord::HitPoints, 10, 9, 15, 21, "9   "},
        {"ammo", &PlayerRecord::Ammo, 100, 99, 15, 22, "99   "},
        {"treasure", &PlayerRecord::Treasure, 10000, 5, 65, 21, "5         "},
        {"negative treasure", &PlayerRecord::Treasure, 0, -32768, 65, 21, "-32768     "},
        // Kills and Level get no trailing blanks: a shorter number leaves
        // the old last digit.
        {"kills", &PlayerRecord::Kills, 100, 99, 40, 21, "990"},
        {"level", &PlayerRecord::Level, 10, 9, 40, 22, "90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentPlayer.*c.Field = c.Before;
        DrawMainScreen();
        CurrentPlayer.*c.Field = c.After;
        RefreshStatus();
        EXPECT_EQ(ScreenRow(c.Y).substr(size_t(c.X - 1), c.Shown.size()), c.Shown);
        EXPECT_EQ(Scr.TextAttr, 0x0D);
    }
}

TEST_F(MenuTest, KeysOutsideTheMenuAreIgnored) {
    DoorMode.Mode = CallMode::Serial;
    CallerInfo.BaudRate = 38400;
    CallerInfo.ComPort = 1;
    ComOpen(1);
    ProgramEnd end = RunMenu("xZ7\x1b+ 0\x7f");
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    // Nothing was sent after the main screen's last cursor move.
    std::string sent = Sent();
    const std::string last = "\x1b[22;78H";
    ASSERT_GE(sent.size(), last.size());
    EXPECT_EQ(sent.substr(sent.size() - last.size()), last);
    EXPECT_EQ(CurrentPlayer.Treasure, 7);
    EXPECT_EQ(CurrentPlayer.HitPoints, 12);
    EXPECT_EQ(CurrentPlayer.Ammo, 150);
}

TEST_F(MenuTest, HealStopsAtTheArmorsLimit) {
    struct Case {
        const char* What;
        int16_t Armor, HitPoints, Treasure;
        std::string Keys;
        int16_t HitPointsAfter, TreasureAfter;
    };
    const std::vector<Case> cases = {
        {"skin: 6", 0, 4, 10, "hhhh", 6, 8},
        {"dragon armor: 60", 9, 58, 5, "HHHH", 60, 3},
        {"no treasure", 0, 4, 0, "h", 4, 0},
        {"the last treasure", 0, 4, 1, "hh", 5, 0},
        {"above the limit already", 1, 20, 3, "h", 20, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentPlayer.Armor = c.Armor;
        CurrentPlayer.HitPoints = c.HitPoints;
        CurrentPlayer.Treasure = c.Treasure;
        EXPECT_EQ(RunMenu(c.Keys).Code, 0);
        EXPECT_EQ(CurrentPlayer.HitPoints, c.HitPointsAfter);
        EXPECT_EQ(CurrentPlayer.Treasure, c.TreasureAfter);
        EXPECT_EQ(ScreenRow(21).substr(14, 3), std::to_string(c.HitPointsAfter) + std::string(3 - std::to_string(c.HitPointsAfter).size(), ' '));
    }
}

TEST_F(MenuTest, AmmoTrade) {
    struct Case {
        const char* What;
        int16_t Treasure, Ammo;
        std::string Keys;
        int16_t TreasureAfter, AmmoAfter;
    };
    const std::vector<Case> cases = {
        {"no treasure", 0, 100, "a", 0, 100},
        {"one treasure", 1, 100, "aa", 0, 110},
        {"upper case", 2, 100, "AA", 0, 120},
        {"ammo stops at 32767", 3, 32765, "a", 2, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        CurrentPlayer.Treasure = c.Treasure;
        CurrentPlayer.Ammo = c.Ammo;
        EXPECT_EQ(RunMenu(c.Keys).Code, 0);
        EXPECT_EQ(CurrentPlayer.Treasure, c.TreasureAfter);
        EXPECT_EQ(CurrentPlayer.Ammo, c.AmmoAfter);
    }
}

TEST_F(MenuTest, CursorAfterTheTrades) {
    struct Case {
        std::string Keys;
        int X, Y;
    };
    // Treasure 7 becomes 6 either way.
    CurrentPlayer.HitPoints = 10;
    for (const Case& c : {Case{"", 78, 22}, Case{"h", 71, 21}, Case{"a", 80, 22}}) {
        SCOPED_TRACE(c.Keys);
        CurrentPlayer.Treasure = 7;
        EXPECT_EQ(RunMenu(c.Keys).Code, 0);
        EXPECT_EQ(ScrWhereX(), c.X);
        EXPECT_EQ(ScrWhereY(), c.Y);
    }
}

TEST_F(MenuTest, QuitReturnsOnAClearScreen) {
    Fake::Keys("\rxQ");
    EXPECT_EQ(RunToEnd(MainMenu).Code, -1);
    EXPECT_EQ(MenuKey, 'q');
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(ScreenRowTrimmed(y), "") << "row " << y;
    EXPECT_EQ(Scr.TextAttr, 0x00);
}

TEST_F(MenuTest, FewerThanFourMinutesLeftEndTheMenuAtTheNextKey) {
    CallerInfo.MinutesAllowed = 5;
    Fake::Keys("\r");
    Fake::Keys("a", 61000); // 4 minutes left: a trade
    Fake::Keys("a", 120000); // 3 left: any key ends the menu instead
    EXPECT_EQ(RunToEnd(MainMenu).Code, -1);
    EXPECT_EQ(MenuKey, 'q');
    EXPECT_EQ(CurrentPlayer.Treasure, 6);
    EXPECT_EQ(CurrentPlayer.Ammo, 160);
}

TEST_F(MenuTest, TitleScreen) {
    Fake::Keys("x \r");
    TitleScreen();
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    for (int y = 7; y <= 13; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        std::string art = ScreenRowTrimmed(y);
        ASSERT_GE(art.size(), 21u);
        EXPECT_EQ(art.substr(0, 20), std::string(20, ' '));
        EXPECT_GE(art.size() - 20, 33u);
        EXPECT_LE(art.size() - 20, 36u);
        for (size_t i = 20; i < art.size(); ++i) {
            EXPECT_TRUE(art[i] == ' ' || art[i] == '\xDB') << i;
            EXPECT_EQ(CellAttr(int(i + 1), y), 0x0C);
        }
    }
    EXPECT_EQ(ScreenRowTrimmed(15), std::string(25, ' ') + "Version 4.2b");
    EXPECT_EQ(CellAttr(26, 15), 0x0F);
    EXPECT_EQ(ScreenRowTrimmed(20), std::string(33, ' ') + "ENTER");
    EXPECT_EQ(CellAttr(34, 20), 0x04);
}

TEST_F(MenuTest, LimitsOfTheNumbers) {
    PlayerRecord p;
    for (auto [armor, max] : std::vector<std::pair<int16_t, int16_t>>{{0, 6}, {9, 60}, {-1, 0}, {10000, 32767}}) {
        p.Armor = armor;
        EXPECT_EQ(MaxHitPoints(p), max) << armor;
    }
    EXPECT_EQ(AddCapped(32760, 10), 32767);
    EXPECT_EQ(AddCapped(32767, 1), 32767);
    EXPECT_EQ(AddCapped(100, 10), 110);
    EXPECT_EQ(AddCapped(-5, 3), -2);
    EXPECT_EQ(AddCapped(-32768, -1), -32768);
}

TEST_F(MenuTest, RandomNumbersCoverTheirRangeAndFollowTheSeed) {
    GameSeed(1234);
    std::vector<int> first;
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int r = GameRandom(20);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 20);
        seen.insert(r);
        if (i < 10) first.push_back(r);
    }
    EXPECT_EQ(seen.size(), 20u);
    GameSeed(1234);
    for (int r : first) EXPECT_EQ(GameRandom(20), r);
    EXPECT_EQ(GameRandom(1), 0);
    EXPECT_EQ(GameRandom(0), 0);

    // The time of day seeds the call: two different moments, two different
    // sequences.
    auto drawn = [] {
        GameRandomize();
        std::vector<int> v;
        for (int i = 0; i < 8; ++i) v.push_back(GameRandom(1000));
        return v;
    };
    std::vector<int> noon = drawn();
    Fake::Advance(10);
    EXPECT_NE(drawn(), noon);
    Fake::Advance(-10);
    EXPECT_EQ(drawn(), noon);
}
