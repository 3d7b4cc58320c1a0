// The ranking list: the file's players in file order, the caller's own line
// last, the day texts, the placeholder for control bytes, and the pages of a
// list longer than the screen.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "game/data/charfile.h"
#include "game/data/league.h"
#include "game/data/player.h"
#include "game/menu.h"
#include "game/ranking.h"
#include "platform/fake/fake.h"
#include "tests/unit/activity_support.h"

namespace {

const std::string Headings = "Name               Level     Kills     Last Played";
const std::string Rule(60, '\xC4');

PlayerRecord Player(const std::string& user, const std::string& alias, int16_t level, int16_t kills,
                    int16_t days) {
    PlayerRecord p;
    p.UserName = user;
    p.Alias = alias;
    p.Level = level;
    p.HitPoints = 12;
    p.Kills = kills;
    p.Treasure = 7;
    p.Ammo = 100;
    p.Armor = 1;
    p.Weapon = 2;
    p.DaysAway = days;
    return p;
}

class RankingTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        SetCaller();
    }
    static void SetCaller() {
        CallerInfo.CallerName = "Ann Smith";
        CurrentPlayer = Player("Ann Smith", "Ann", 3, 45, 0);
    }
    // A fresh machine again, within one test.
    void Restart() {
        FreshMachine();
        SetCaller();
    }
    void WriteCharFile(const std::vector<PlayerRecord>& players) {
        std::string data;
        for (const PlayerRecord& p : players) WriteRecord(data, p);
        WriteFile("Char.Dat", data);
    }
    // Others named P01, P02, ... with DaysAway 0.
    void WriteOthers(int count) {
        std::vector<PlayerRecord> players;
        for (int i = 1; i <= count; ++i) players.push_back(Player("U" + std::to_string(i), Name(i), 1, int16_t(i), 0));
        WriteCharFile(players);
    }
    static std::string Name(int i) { return (i < 10 ? "P0" : "P") + std::to_string(i); }
    ProgramEnd Run(const std::string& keys) {
        Fake::Keys(keys);
        return RunToEnd([] { ShowRanking(); });
    }
};

TEST_F(RankingTest, GoldenScreenInFileOrderWithTheCallerLast) {
    WriteCharFile({
        Player("Bob Jones", "Bobby", 9, 1200, 0),
        Player("Ann Smith", "Annie", 1, 5, 4), // the caller's stored record: not listed
        Player("Cy", "Cyclone", 2, 30, 1),
        Player("Di", "Dee\x1b[2J\x7f", 0, 0, 3),
    });
    ProgramEnd end = Run("x\r");
    EXPECT_EQ(end.Code, -1) << end.Message;

    ExpectedScreen s;
    s.Put(1, 1, Headings, 0x0D).Put(1, 2, Rule, 0x0A);
    s.Put(1, 3, "Bobby", 0x0D).Put(20, 3, "9", 0x02).Put(30, 3, "1200", 0x05).Put(40, 3, "Today", 0x0A);
    s.Put(1, 4, "Cyclone", 0x0D).Put(20, 4, "2", 0x02).Put(30, 4, "30", 0x05).Put(40, 4, "Yesterday", 0x0A);
    s.Put(1, 5, "Dee?[2J?", 0x0D).Put(20, 5, "0", 0x02).Put(30, 5, "0", 0x05).Put(40, 5, "3 Days Ago", 0x0A);
    // The caller's bar: alias and 19 blanks, then the values of this call.
    s.Put(1, 6, std::string(44, ' '), 0x1F).Put(1, 6, "Ann", 0x1F).Put(20, 6, "3", 0x1F);
    s.Put(30, 6, "45", 0x1F).Put(40, 6, "Today", 0x1F);
    s.Put(1, 8, "<EnTeR>", 0x0A);
    s.ExpectShown();

    // Closed by the CR, which stays in MenuKey, and back on the main screen.
    EXPECT_EQ(MenuKey, '\r');
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(CellChar(1, 3), 0xC9);
    EXPECT_EQ(CurrentPlayer.Alias, "Ann");
    EXPECT_EQ(CurrentPlayer.Kills, 45);
}

TEST_F(RankingTest, TheCallerAloneIsOnRow3) {
    WriteCharFile({Player("Ann Smith", "Annie", 1, 5, 2)});
    Run("\r");
    EXPECT_EQ(ShownRow(1).substr(0, Headings.size()), Headings);
    EXPECT_EQ(ShownRow(2).substr(0, 60), Rule);
    EXPECT_EQ(ShownRow(3).substr(0, 44), "Ann                3         45        Today");
    EXPECT_EQ(ShownRow(5).substr(0, 8), "<EnTeR> ");
}

TEST_F(RankingTest, ControlBytesAndDeleteShowAsThePlaceholder) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += char(c);
    std::string shown = ShownAlias(all);
    for (int c = 0; c < 256; ++c) {
        bool control = c < 0x20 || c == 0x7F;
        EXPECT_EQ(uint8_t(shown[size_t(c)]), control ? uint8_t(RankingPlaceholder) : uint8_t(c)) << c;
    }
}

TEST_F(RankingTest, NegativeDaysAwayLeavesTheNextAliasAtColumn40) {
    WriteCharFile({Player("A", "Alf", 1, 11, -2), Player("B", "Bea", 2, 22, 0)});
    Run("\r");
    EXPECT_EQ(ShownRow(3).substr(0, 43), "Alf                1         11        Bea ");
    EXPECT_EQ(ShownRow(4).substr(0, 44), "                   2         22        Today");
    EXPECT_EQ(ShownRow(5).substr(0, 44), "Ann                3         45        Today");
}

TEST_F(RankingTest, SeventeenOthersFitOnOneScreenWithoutScrolling) {
    std::vector<PlayerRecord> players;
    for (int i = 1; i <= 17; ++i) players.push_back(Player("U" + std::to_string(i), Name(i), 1, 1, 0));
    // A long alias on the last row is cut before the last column: no wrap.
    players.back().Alias = std::string(200, 'L');
    WriteCharFile(players);
    Run("\r");
    EXPECT_EQ(ShownRow(1).substr(0, Headings.size()), Headings);
    EXPECT_EQ(ShownRow(3).substr(0, 3), "P01");
    EXPECT_EQ(ShownRow(19), std::string(19, 'L') + "1" + std::string(9, 'L') + "1" + std::string(9, 'L') +
                                "Today" + std::string(35, 'L') + " ");
    EXPECT_EQ(ShownRow(20).substr(0, 4), "Ann ");
    EXPECT_EQ(ShownRow(22).substr(0, 8), "<EnTeR> ");
    EXPECT_EQ(MenuKey, '\r');
}

TEST_F(RankingTest, ALongListIsShownInPagesWithTheCallerLast) {
    WriteOthers(40);
    // 41 lines: 18 on each of two pages, then 4 players and the caller.
    Run("\r\r\r");
    EXPECT_EQ(ShownRow(1).substr(0, Headings.size()), Headings);
    for (int i = 37; i <= 40; ++i) EXPECT_EQ(ShownRow(i - 37 + 3).substr(0, 4), Name(i) + " ");
    EXPECT_EQ(ShownRow(7).substr(0, 44), "Ann                3         45        Today");
    EXPECT_EQ(ShownAttrs(7).substr(0, 2), "1F");
    EXPECT_EQ(ShownRow(9).substr(0, 8), "<EnTeR> ");
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(CellChar(1, 3), 0xC9); // the main screen again
}

TEST_F(RankingTest, EachFullPageWaitsAtTheMorePrompt) {
    const std::string more = RankingMorePrompt;
    struct Case {
        std::string Keys;
        int First, Last;
    } cases[] = {{"", 1, 18}, {"x\r", 19, 36}};
    for (const Case& c : cases) {
        Restart();
        WriteOthers(40);
        // With no CR the idle limit ends the call at the page's prompt; its
        // message scrolls the window up two rows, so page row r is now r - 2.
        ProgramEnd end = Run(c.Keys);
        EXPECT_EQ(end.Code, 0);
        for (int i = c.First; i <= c.Last; ++i)
            EXPECT_EQ(ScreenRow(i - c.First + 1).substr(0, 4), Name(i) + " ") << c.Keys;
        EXPECT_EQ(ScreenRowTrimmed(19), "");
        EXPECT_EQ(ScreenRowTrimmed(20), more);
        EXPECT_EQ(ScreenRowTrimmed(22), "Keyboard input time has expired!");
    }
}

TEST_F(RankingTest, EighteenOthersLeaveTheCallerAloneOnTheLastPage) {
    WriteOthers(18);
    Run("\r\r");
    EXPECT_EQ(ShownRow(3).substr(0, 4), "Ann ");
    EXPECT_EQ(ShownRow(5).substr(0, 8), "<EnTeR> ");
}

TEST_F(RankingTest, FileErrorsEndWithRunTimeErrors) {
    ProgramEnd missing = Run("\r");
    EXPECT_TRUE(missing.RuntimeError);
    EXPECT_EQ(missing.Code, 2);

    WriteFile("Char.Dat", "Bob\r\nBobby\r\n1\r\nlots\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    ProgramEnd bad = Run("\r");
    EXPECT_TRUE(bad.RuntimeError);
    EXPECT_EQ(bad.Code, 106);
}

} // namespace

namespace {

// The list reads the file a record at a time: wherever the file's blocks
// end, every page is the same, and a damaged record on a later page ends
// the list before any player is listed.
TEST_F(RankingTest, PagesDoNotDependOnWhereTheFilesBlocksEnd) {
    const size_t defaultBlock = TextBlockSize;
    std::vector<std::vector<std::string>> pages[2];
    for (int pass = 0; pass < 2; ++pass) {
        TextBlockSize = pass == 0 ? defaultBlock : 5;
        for (const char* keys : {"", "x\r", "\r\r"}) {
            Restart();
            WriteOthers(40);
            Run(keys);
            std::vector<std::string> rows;
            for (int r = 1; r <= 25; ++r) rows.push_back(ScreenRow(r));
            pages[pass].push_back(rows);
        }
    }
    TextBlockSize = defaultBlock;
    EXPECT_EQ(pages[1], pages[0]);

    Restart();
    std::string data;
    for (int i = 1; i <= 30; ++i) WriteRecord(data, Player("U" + std::to_string(i), Name(i), 1, 1, 0));
    WriteFile("Char.Dat", data + "Bob\r\nBobby\r\n1\r\nlots\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    ProgramEnd bad = Run("\r\r\r");
    EXPECT_EQ(bad.Code, 106);
    EXPECT_EQ(ScreenRowTrimmed(3), "");
}

} // namespace

namespace {

// A board (2) in a league: its settings, its key and the hub's ranking.
class LeagueRankingTest : public RankingTest {
protected:
    void WriteLeague(size_t rows, mode_t keyMode = 0640) {
        std::filesystem::create_directories("league");
        WriteFile("league/league.cfg", "league NORTH\ngame 1\nboard 2 21:1/102\nhub 1 21:1/100\n");
        WriteFile("league/league.key", std::string(64, 'a') + "\n");
        chmod("league/league.key", keyMode);
        LeagueKey key;
        key.fill(0xaa);
        LeaguePacket r;
        r.Kind = PacketKind::Ranking;
        r.Tag = "NORTH", r.Game = 1, r.From = 1, r.To = 2, r.Seq = 5, r.Date = "2027-01-03";
        r.Boards = {{1, "21:1/100", "Hub BBS", "Ann", "2027-01-03", false},
                    {3, "21:1/103", "East Board", "Cy", "2026-12-20", true}};
        for (size_t i = 1; i <= rows; ++i)
            r.Players.push_back({"L" + std::to_string(i), 9, int(1000 - i), 0, i % 2 ? 1 : 3});
        WriteFile("league/ranking.tvl", WritePacket(r, key));
    }
};

TEST_F(LeagueRankingTest, TheLastPageOffersTheLeaguesRankingInPagesNamingEachBoard) {
    WriteOthers(2);
    WriteLeague(20);
    Run("L\r\r");
    // The league's second page: rows 19 and 20, the last page's prompt.
    const std::string rows[] = {"Name               Level     Kills     Board          League NORTH ",
                                "L19                9         981       Hub BBS ",
                                "L20                9         980       East Board (silent) "};
    for (int i : {0, 1, 2}) EXPECT_EQ(ShownRow(i ? i + 2 : 1).substr(0, rows[i].size()), rows[i]);
    EXPECT_EQ(ShownAttrs(4).substr(78, 2), "0A");
    EXPECT_EQ(ShownRow(6).substr(0, 8), "<EnTeR> ");
    EXPECT_EQ(MenuKey, '\r');
    EXPECT_EQ(Fake::KeysLeft(), 0u);
    EXPECT_EQ(CellChar(1, 3), 0xC9); // the main screen again
}

TEST_F(LeagueRankingTest, CrClosesTheListAndARankingThatCannotBeCheckedIsNotOffered) {
    for (mode_t keyMode : {mode_t(0640), mode_t(0644)}) {
        Restart();
        WriteOthers(2);
        WriteLeague(3, keyMode);
        Run("\r");
        std::string prompt = keyMode == 0640 ? RankingLeaguePrompt : "<EnTeR>";
        EXPECT_EQ(ShownRow(7).substr(0, prompt.size() + 1), prompt + " ") << keyMode;
        EXPECT_EQ(ShownRow(3).substr(0, 4), "P01 ");
        EXPECT_EQ(Fake::KeysLeft(), 0u);
    }
}

} // namespace
