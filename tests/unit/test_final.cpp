// The final fight: its fixed script, its closing screen, and the character
// starting again afterwards.
#include <string>
#include <vector>

#include "tests/unit/activity_support.h"

#include "door/base/halt.h"
#include "game/data/player.h"
#include "game/final.h"
#include "game/menu.h"
#include "platform/fake/fake.h"

namespace {

// The numbers written after `label` up to the line end, in order.
std::vector<int> Values(const std::string& text, const std::string& label) {
    std::vector<int> v;
    for (size_t p = text.find(label); p != std::string::npos; p = text.find(label, p + 1))
        v.push_back(std::stoi(text.substr(p + label.size())));
    return v;
}

class FinalTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        GoRemote();
        CurrentPlayer.UserName = "Ann Smith";
        CurrentPlayer.Alias = "Ann";
        CurrentPlayer.Level = 9;
        CurrentPlayer.HitPoints = 500;
        CurrentPlayer.Kills = 1200;
        CurrentPlayer.Treasure = 40;
        CurrentPlayer.Ammo = 900;
        CurrentPlayer.Armor = 7;
        CurrentPlayer.Weapon = 8;
        CurrentPlayer.DaysAway = 0;
    }
    // Mock ending and intro closed by CR, six Spaces with stray keys before
    // each, the closing CR.
    static std::string WholeScript() { return std::string("x\r\r") + "ab " + "x " + "\r " + "\n " + "\t " + " " + "\r"; }
};

TEST_F(FinalTest, ScriptShowsTheDamageTableAndRestarts) {
    Fake::Keys(WholeScript());
    ProgramEnd end = RunToEnd([] { FinalFight(); });
    EXPECT_EQ(end.Code, -1) << end.Message;
    EXPECT_EQ(Fake::KeysLeft(), 0u);

    std::string sent = SentText();
    EXPECT_EQ(Values(sent, "Your Hp     : "), (std::vector<int>{1000, 653, 1, 1, 1, 1}));
    EXPECT_EQ(Values(sent, "Dargon's Hp : "), (std::vector<int>{10000, 8674, 7348, 5322, 3000, 1}));
    EXPECT_EQ(Occurrences(sent, "\r\nPress Space to Attack\r\n"), 6);
    // Power Move comes after the fifth Space, before the sixth turn.
    EXPECT_NE(sent.find("Press Space to Attack\r\nPower Move!!!\r\n\r\nYour Hp     : 1\r\nDargon's Hp : 1\r\n"),
              std::string::npos);
    EXPECT_EQ(Occurrences(sent, "Power Move!!!"), 1);
    EXPECT_NE(sent.find("Well you did it, and you did it all for nothing!\r\n\r\n"
                        "I didn't put an end on the game for lack of Brain Cells\r\n\r\n<EnTeR>\r\n"
                        "Yeah RIGHT\r\n\r\nHang ON!!!\r\n"
                        "A HUGH RED DRAGON looms over your head\r\n\r\n"
                        "You have NO choice but to defend yourself!\r\n\r\n"
                        "After studying this MASSIVE monster you decide\r\n\r\n"
                        "You are ready to challange it!\r\n\r\n"
                        "It is to Late to back out NOW ! ! !\r\n\r\n<EnTeR>\r\n\r\nYour Hp     : 1000\r\n"),
              std::string::npos);
    // "Yeah RIGHT" blinks; the only pause is the five seconds after it.
    EXPECT_NE(Sent().find("\x1b[0;5;1;35;40mYeah RIGHT"), std::string::npos);
    EXPECT_EQ(Fake::NowMs(), 5000);
    // Five screens: mock ending, "Hang ON", intro, the turns, the closing one.
    EXPECT_EQ(Occurrences(Sent(), "\x1b[2J"), 5);

    EXPECT_EQ(MenuKey, 'q');
    EXPECT_EQ(CurrentPlayer.Alias, "Ann");
    EXPECT_EQ(CurrentPlayer.UserName, "Ann Smith");
    EXPECT_EQ(CurrentPlayer.Level, 0);
    EXPECT_EQ(CurrentPlayer.HitPoints, 6);
    EXPECT_EQ(CurrentPlayer.Kills, 0);
    EXPECT_EQ(CurrentPlayer.Treasure, 10);
    EXPECT_EQ(CurrentPlayer.Ammo, 200);
    EXPECT_EQ(CurrentPlayer.Armor, 0);
    EXPECT_EQ(CurrentPlayer.Weapon, 0);
}

TEST_F(FinalTest, ClosingScreen) {
    Fake::Keys(WholeScript());
    RunToEnd([] { FinalFight(); });
    struct Line {
        std::string Text;
        const char* Attr;
    } lines[] = {
        {"All goes Black", "0A"},
        {"*][        ][*", "02"},
        {"Am I dead? You think to yourself", "09"},
        {"*][        ][*", "01"},
        {"Can a dead man think?", "0D"},
        {"*][        ][*", "05"},
        {"You may never know until Talvenor ][", "0F"},
        {"*][        ][*", "0E"},
        {"<EnTeR>", "0D"},
    };
    int row = 1;
    for (const Line& l : lines) {
        EXPECT_EQ(ShownRow(row), l.Text + std::string(80 - l.Text.size(), ' ')) << row;
        std::string attrs;
        for (size_t i = 0; i < l.Text.size(); ++i) attrs += l.Attr;
        EXPECT_EQ(ShownAttrs(row).substr(0, attrs.size()), attrs) << row;
        ++row;
    }
    EXPECT_EQ(ShownRow(10), std::string(80, ' '));
}

TEST_F(FinalTest, EndedInsideAWaitTheCharacterIsUntouched) {
    Fake::Keys("\r\r   "); // the call is cut off at the fourth Space
    ProgramEnd end = RunToEnd([] { FinalFight(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(CurrentPlayer.Level, 9);
    EXPECT_EQ(CurrentPlayer.Treasure, 40);
    EXPECT_EQ(CurrentPlayer.Kills, 1200);
    EXPECT_NE(MenuKey, 'q');
}

} // namespace
