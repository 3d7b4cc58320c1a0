// The shop: its first screen, the costs with the trade-in of the item in
// hand, and the equipment panel.
#include <string>

#include "tests/unit/activity_support.h"

#include "door/base/halt.h"
#include "game/data/player.h"
#include "game/shop.h"
#include "platform/fake/fake.h"

namespace {

class ShopTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        CurrentPlayer.Alias = "Ann";
    }
    ProgramEnd Run(const std::string& keys) {
        Fake::Keys(keys);
        return RunToEnd([] { ShopScreen(); });
    }
};

TEST_F(ShopTest, GoldenFirstScreen) {
    CurrentPlayer.Weapon = 3;
    CurrentPlayer.Armor = 2;
    CurrentPlayer.HitPoints = 18;
    CurrentPlayer.Treasure = 45;
    ProgramEnd end = Run("q");
    EXPECT_EQ(end.Code, -1) << end.Message;

    ExpectedScreen s;
    s.Put(22, 3, "Weapons           Armor            Price", 0x0D);
    s.Put(18, 4, std::string(46, '\xC4'), 0x0A);
    for (int i = 1; i <= 9; ++i) s.Put(19, 4 + i, PriceListLines[i], i % 2 ? 0x0D : 0x0A);
    s.Put(1, 15, "                            < >eapon or < >rmor", 0x0A).Put(30, 15, "W", 0x0D).Put(42, 15, "A", 0x0D);
    // The turn's wipe of the answer rows.
    s.Put(21, 16, std::string(38, ' '), 0x0D).Put(32, 17, std::string(38, ' '), 0x0D);
    s.Put(1, 18, "                  All Armor and Wepons Trade in at Half Price", 0x0D);
    s.Put(18, 20, "Weapon   :                   Armor   :", 0x0A);
    s.Put(18, 21, "Hit Pts. :                 Treasures :", 0x0A);
    s.Put(18, 22, "Strength :                   Defense :", 0x0A);
    s.Put(30, 20, "Long Sword   ", 0x0D).Put(58, 20, "Chain        ", 0x0D);
    s.Put(30, 21, "18      ", 0x0D).Put(58, 21, "45      ", 0x0D);
    s.Put(30, 22, "40       ", 0x0D).Put(58, 22, "30       ", 0x0D);
    s.ExpectShown();

    // Q closes the shop onto the main screen.
    EXPECT_FALSE(ShopOpen);
    EXPECT_EQ(CellChar(1, 3), 0xC9);
    EXPECT_EQ(ScreenRow(5).substr(24, 14), "<R>ank PLayers");
}

TEST_F(ShopTest, CostsWithTradeIn) {
    struct Gear {
        int16_t Weapon, Armor, Treasure, Ammo, HitPoints;
    };
    struct Case {
        const char* What;
        Gear Before;
        std::string Keys;  // "q" closes the shop afterwards
        Gear After;
        std::string Shown; // in what the caller was sent
    } cases[] = {
        {"exact change", {0, 0, 30, 100, 6}, "w3y", {3, 0, 0, 175, 6}, "30 <\xC4\xC4\xC4> Y/N"},
        {"one short", {0, 0, 29, 100, 6}, "W3", {0, 0, 29, 100, 6}, "You need cash DIRT bag!"},
        {"same index", {4, 0, 20, 100, 6}, "W4Y", {4, 0, 0, 200, 6}, "20 <"},
        {"down from the saber", {9, 0, 0, 100, 6}, "w1y", {1, 0, 35, 125, 6}, "-35 <"},
        {"cost 0 with nothing", {2, 0, 0, 100, 6}, "W1Y", {1, 0, 0, 125, 6}, "0 <"},
        {"0 ignored, then N", {0, 0, 100, 100, 6}, "w0x5n", {0, 0, 100, 100, 6}, "50 <"},
        {"armour sets the hit points", {0, 0, 10, 100, 100}, "a1y", {0, 1, 0, 100, 12}, "10 <"},
        {"same armour refills", {0, 3, 15, 100, 2}, "A3Y", {0, 3, 0, 100, 24}, "15 <"},
        {"armour down gives back", {0, 9, 0, 100, 60}, "a2Y", {0, 2, 25, 100, 18}, "-25 <"},
        {"treasure back stops at 32767", {9, 0, 32760, 100, 6}, "w1y", {1, 0, 32767, 125, 6}, "-35 <"},
        {"ammo stops at 32767", {0, 0, 10, 32760, 6}, "w1y", {1, 0, 0, 32767, 6}, "10 <"},
        {"two purchases", {0, 0, 100, 0, 6}, "xw2yA2y", {2, 2, 60, 50, 18}, "20 <"},
    };
    for (const Case& c : cases) {
        FreshMachine();
        GoRemote();
        CurrentPlayer.Weapon = c.Before.Weapon;
        CurrentPlayer.Armor = c.Before.Armor;
        CurrentPlayer.Treasure = c.Before.Treasure;
        CurrentPlayer.Ammo = c.Before.Ammo;
        CurrentPlayer.HitPoints = c.Before.HitPoints;
        ProgramEnd end = Run(c.Keys + "q");
        EXPECT_EQ(end.Code, -1) << c.What << ": " << end.Message;
        EXPECT_EQ(CurrentPlayer.Weapon, c.After.Weapon) << c.What;
        EXPECT_EQ(CurrentPlayer.Armor, c.After.Armor) << c.What;
        EXPECT_EQ(CurrentPlayer.Treasure, c.After.Treasure) << c.What;
        EXPECT_EQ(CurrentPlayer.Ammo, c.After.Ammo) << c.What;
        EXPECT_EQ(CurrentPlayer.HitPoints, c.After.HitPoints) << c.What;
        std::string sent = SentText();
        EXPECT_NE(sent.find("Which would you like?"), std::string::npos) << c.What;
        EXPECT_NE(sent.find(c.Shown), std::string::npos) << c.What;
        // Only a refusal pauses, for two seconds.
        bool refused = c.Shown == "You need cash DIRT bag!";
        EXPECT_EQ(Fake::NowMs(), refused ? 2000 : 0) << c.What;
        EXPECT_EQ(sent.find("This will cost (Including Tradeback)") == std::string::npos, refused) << c.What;
        EXPECT_EQ(Fake::KeysLeft(), 0u) << c.What;
    }
}

TEST_F(ShopTest, ThePanelFollowsAPurchaseAtOnce) {
    CurrentPlayer.Treasure = 100;
    CurrentPlayer.HitPoints = 1000;
    Run("w3ya5yq");
    // The last key wait: after both purchases, before the Q.
    EXPECT_EQ(ShownRow(20).substr(29, 13), "Long Sword   ");
    EXPECT_EQ(ShownRow(20).substr(57, 13), "Magical      ");
    EXPECT_EQ(ShownRow(21).substr(29, 8), "36      "); // no digit left of 1000
    EXPECT_EQ(ShownRow(21).substr(57, 8), "20      ");
    EXPECT_EQ(ShownRow(22).substr(29, 9), "40       ");
    EXPECT_EQ(ShownRow(22).substr(57, 9), "60       ");
}

TEST_F(ShopTest, AnIndexOutsideTheListWritesNoNameButItsNumbers) {
    CurrentPlayer.Weapon = 12;
    CurrentPlayer.Armor = -1;
    EquipmentPanel();
    EXPECT_EQ(ScreenRow(20).substr(17, 63), "Weapon   :                   Armor   :" + std::string(25, ' '));
    EXPECT_EQ(ScreenRow(22).substr(29, 9), "130      ");
    EXPECT_EQ(ScreenRow(22).substr(57, 9), "0        ");
}

TEST_F(ShopTest, WithTimeShortTheNextKeyClosesTheShop) {
    CurrentPlayer.Treasure = 100;
    Fake::Advance(57 * 60 * 1000); // 3 minutes left
    ProgramEnd end = Run("w");
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_FALSE(ShopOpen);
    EXPECT_EQ(CurrentPlayer.Treasure, 100);
    EXPECT_EQ(CurrentPlayer.Weapon, 0);
}

} // namespace
