// The treasure fight: the rules of one turn, the shot, and whole fights
// played from a seeded generator.
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/clock.h"
#include "door/output.h"
#include "game/data/player.h"
#include "game/fight.h"
#include "game/menu.h"
#include "game/random.h"
#include "platform/cp437.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/support.h"

namespace {

struct Pos {
    int16_t X = 0, Y = 0;
    bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.X << "," << p.Y << ")"; }

// In a table: the k-th cell drawn from the seed by PlaceMonster or
// PlaceTreasure during the call.
constexpr Pos Drawn(int k) { return Pos{int16_t(-k), 0}; }

constexpr uint32_t Seed = 7;

// What a fight's start draws from a seed, in the order it draws it.
struct Layout {
    std::vector<Pos> Blocks, Monsters;
    Pos Treasure;
};

Layout LayoutFor(uint32_t seed, int monsters) {
    GameSeed(seed);
    Layout l;
    for (int i = 0; i < FightBlocks; ++i) {
        int16_t x = int16_t(GameRandom(75) + 3);
        l.Blocks.push_back({x, int16_t(GameRandom(12) + 5)});
    }
    for (int i = 0; i < monsters; ++i) {
        int16_t x = int16_t(GameRandom(77) + 2);
        l.Monsters.push_back({x, int16_t(GameRandom(14) + 4)});
    }
    int16_t x = int16_t(GameRandom(77) + 2);
    l.Treasure = {x, int16_t(GameRandom(14) + 4)};
    GameSeed(seed);
    return l;
}

bool Has(const std::vector<Pos>& cells, Pos p) {
    for (Pos c : cells)
        if (c == p) return true;
    return false;
}

// The row's glyphs as UTF-8, so golden rows read as the screen looks.
std::string Glyphs(int y) {
    std::string s;
    for (int x = 1; x <= ScreenCols; ++x) s += Cp437GlyphUtf8(CellChar(x, y));
    return s;
}

class FightTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        FightArena = FightArenaRecord{}; // every piece at (0, 0), off the arena
        CurrentPlayer.Alias = "Mira";
        CurrentPlayer.HitPoints = 6;
    }
    static void Player(Pos p, Pos prev) {
        FightArena.PlayerX = p.X, FightArena.PlayerY = p.Y;
        FightArena.PrevX = prev.X, FightArena.PrevY = prev.Y;
    }
    // Monsters 1.. at the cells; the level puts exactly these in play.
    static void Monsters(const std::vector<Pos>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            FightArena.MonsterX[i + 1] = cells[i].X;
            FightArena.MonsterY[i + 1] = cells[i].Y;
        }
        CurrentPlayer.Level = int16_t(cells.size() - 1);
    }
    static void Blocks(const std::vector<Pos>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            FightArena.BlockX[i + 1] = cells[i].X;
            FightArena.BlockY[i + 1] = cells[i].Y;
        }
    }
    static void Treasure(Pos p) { FightArena.TreasureX = p.X, FightArena.TreasureY = p.Y; }
    static Pos MonsterAt(int i) { return {FightArena.MonsterX[i], FightArena.MonsterY[i]}; }
    static Pos TreasureAt() { return {FightArena.TreasureX, FightArena.TreasureY}; }
    static Pos PlayerAt() { return {FightArena.PlayerX, FightArena.PlayerY}; }

    // The cells PlaceMonster and PlaceTreasure will draw from the seed
    // (column first, then row); the generator is seeded for the code.
    static std::vector<Pos> Draws(uint32_t seed, int n) {
        GameSeed(seed);
        std::vector<Pos> cells;
        for (int i = 0; i < n; ++i) {
            int16_t x = int16_t(GameRandom(77) + 2);
            cells.push_back({x, int16_t(GameRandom(14) + 4)});
        }
        GameSeed(seed);
        return cells;
    }
    static Pos Resolve(Pos want, const std::vector<Pos>& draws) { return want.X < 0 ? draws[size_t(-want.X - 1)] : want; }
};

TEST_F(FightTest, MonstersInPlayFollowTheLevelWithinOneToTen) {
    struct {
        int16_t Level;
        int Want;
    } cases[] = {{0, 1}, {4, 5}, {9, 10}, {10, 10}, {32767, 10}, {-1, 1}, {-32768, 1}};
    for (auto c : cases) {
        CurrentPlayer.Level = c.Level;
        EXPECT_EQ(MonstersInPlay(), c.Want) << c.Level;
    }
}

// ---- ResolveTurn

TEST_F(FightTest, ResolveTurnSettlesTheTurnInItsOrder) {
    const Pos far{60, 12};
    const Pos away{70, 15}; // the treasure, out of everybody's way
    struct Case {
        const char* Name;
        Pos Player, Prev;
        int16_t StepTurn;
        std::vector<Pos> Monsters, Blocks;
        Pos Treasure;
        int16_t Hp, Ammo, Treasures;
        Pos WantPlayer;
        std::vector<Pos> WantMonsters;
        Pos WantTreasure;
        int16_t WantHp, WantAmmo, WantTreasures, WantStepTurn;
    } cases[] = {
        {"a block sends the player back on both coordinates", {11, 9}, {10, 8}, 1, {far}, {{11, 9}}, away,
         5, 20, 0, {10, 8}, {far}, away, 5, 20, 0, 2},
        {"left and top edges", {1, 3}, {2, 4}, 1, {far}, {}, away, 5, 20, 0, {2, 4}, {far}, away, 5, 20, 0, 2},
        {"a diagonal into the right edge slides along it", {80, 10}, {79, 11}, 1, {far}, {}, away, 5, 20, 0,
         {79, 10}, {far}, away, 5, 20, 0, 2},
        {"bottom edge", {40, 19}, {40, 18}, 1, {far}, {}, away, 5, 20, 0, {40, 18}, {far}, away, 5, 20, 0, 2},
        {"monsters rest while the counter reads 1", {10, 8}, {10, 8}, 1, {far, {3, 4}}, {}, away, 5, 20, 0,
         {10, 8}, {far, {3, 4}}, away, 5, 20, 0, 2},
        {"at 2 each monster steps, diagonally or straight, and the counter restarts", {10, 8}, {10, 8}, 2,
         {far, {30, 8}, {10, 4}}, {}, away, 5, 20, 0, {10, 8}, {{59, 11}, {29, 8}, {10, 5}}, away, 5, 20, 0, 1},
        {"a step onto a block is taken back", {10, 8}, {10, 8}, 2, {far}, {{59, 11}}, away, 5, 20, 0, {10, 8},
         {far}, away, 5, 20, 0, 1},
        {"the player takes the treasure", {10, 8}, {9, 8}, 1, {far}, {}, {10, 8}, 5, 20, 3, {10, 8}, {far},
         Drawn(1), 5, 20, 4, 2},
        {"treasure stops at 32767", {10, 8}, {9, 8}, 1, {far}, {}, {10, 8}, 5, 20, 32767, {10, 8}, {far},
         Drawn(1), 5, 20, 32767, 2},
        {"a monster on the treasure spoils it", {10, 8}, {10, 8}, 1, {{30, 10}}, {}, {30, 10}, 5, 20, 3,
         {10, 8}, {{30, 10}}, Drawn(1), 5, 20, 3, 2},
        {"a monster's step onto the treasure spoils it", {10, 8}, {10, 8}, 2, {{31, 11}}, {}, {30, 10}, 5, 20,
         3, {10, 8}, {{30, 10}}, Drawn(1), 5, 20, 3, 1},
        {"crowding moves the lower monster, the pass goes on with its new cell", {10, 8}, {10, 8}, 1,
         {{30, 10}, {30, 10}, {30, 10}}, {}, away, 5, 20, 0, {10, 8}, {Drawn(1), Drawn(2), {30, 10}}, away, 5,
         20, 0, 2},
        {"a hit costs one hit point and ten ammo", {10, 8}, {10, 8}, 1, {{10, 8}}, {}, away, 5, 25, 0, {10, 8},
         {Drawn(1)}, away, 4, 15, 0, 2},
        {"ammo stops at 0", {10, 8}, {10, 8}, 1, {{10, 8}}, {}, away, 5, 5, 0, {10, 8}, {Drawn(1)}, away, 4, 0,
         0, 2},
        {"a monster stepping onto the player hits at once", {10, 8}, {10, 8}, 2, {{11, 9}}, {}, away, 1, 10, 0,
         {10, 8}, {Drawn(1)}, away, 0, 0, 0, 1},
        {"crowding comes before hits: two on the player hit once", {10, 8}, {10, 8}, 1, {{10, 8}, {10, 8}}, {},
         away, 5, 20, 0, {10, 8}, {Drawn(1), Drawn(2)}, away, 4, 10, 0, 2},
        {"taken first, then hit on the same cell", {10, 8}, {9, 8}, 1, {{10, 8}}, {}, {10, 8}, 5, 20, 3, {10, 8},
         {Drawn(2)}, Drawn(1), 4, 10, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FightArena = FightArenaRecord{};
        Player(c.Player, c.Prev);
        FightArena.MonsterStepTurn = c.StepTurn;
        Monsters(c.Monsters);
        Blocks(c.Blocks);
        Treasure(c.Treasure);
        CurrentPlayer.HitPoints = c.Hp;
        CurrentPlayer.Ammo = c.Ammo;
        CurrentPlayer.Treasure = c.Treasures;
        std::vector<Pos> draws = Draws(Seed, 3);
        for (Pos d : draws) ASSERT_FALSE(Has(c.Blocks, d)); // no block check would move it on

        ResolveTurn();

        EXPECT_EQ(PlayerAt(), c.WantPlayer);
        for (size_t i = 0; i < c.WantMonsters.size(); ++i)
            EXPECT_EQ(MonsterAt(int(i) + 1), Resolve(c.WantMonsters[i], draws)) << "monster " << i + 1;
        EXPECT_EQ(TreasureAt(), Resolve(c.WantTreasure, draws));
        EXPECT_EQ(CurrentPlayer.HitPoints, c.WantHp);
        EXPECT_EQ(CurrentPlayer.Ammo, c.WantAmmo);
        EXPECT_EQ(CurrentPlayer.Treasure, c.WantTreasures);
        EXPECT_EQ(FightArena.MonsterStepTurn, c.WantStepTurn);
    }
}

TEST_F(FightTest, MonstersOutOfPlayAreNeverMovedOrTested) {
    Player({10, 8}, {10, 8});
    FightArena.MonsterStepTurn = 2;
    Monsters({{60, 12}, {10, 8}, {11, 9}});
    Treasure({60, 12});
    FightArena.MonsterX[2] = 10, FightArena.MonsterY[2] = 8;
    CurrentPlayer.Level = 0; // only monster 1: it steps off the treasure
    ResolveTurn();
    EXPECT_EQ(MonsterAt(1), (Pos{59, 11}));
    EXPECT_EQ(MonsterAt(2), (Pos{10, 8}));
    EXPECT_EQ(MonsterAt(3), (Pos{11, 9}));
    EXPECT_EQ(CurrentPlayer.HitPoints, 6);
    EXPECT_EQ(TreasureAt(), (Pos{60, 12}));
}

TEST_F(FightTest, ResolveTurnDrawsThePlayerAndEmptiesWhatMovedAway) {
    Player({10, 8}, {10, 8});
    FightArena.MonsterStepTurn = 2;
    Monsters({{30, 10}, {11, 8}});
    Treasure({70, 15});
    DrawPieces();
    ResolveTurn();
    EXPECT_EQ(CellChar(30, 10), ' '); // monster 1 stepped to (29, 9)
    EXPECT_EQ(CellChar(11, 8), ' ');  // monster 2 stepped onto the player
    // The hit empties the player's cell too; the next DrawPieces puts it back.
    EXPECT_EQ(CellChar(10, 8), ' ');
    EXPECT_EQ(CurrentPlayer.HitPoints, 5);

    Monsters({{30, 10}});
    ResolveTurn();
    EXPECT_EQ(CellChar(10, 8), 0x02);
    EXPECT_EQ(CellAttr(10, 8), 0x0D);
}

TEST_F(FightTest, CheckTreasureOnBlocksLooksAtLaterBlocksOnly) {
    std::vector<Pos> draws = Draws(Seed, 2);
    struct {
        const char* Name;
        int BlockOfFirstDraw; // where the first new cell lies: 0 none
        Pos Want;
    } cases[] = {
        {"moved once", 0, draws[0]},
        {"moved onto a later block: moved again", 7, draws[1]},
        {"moved onto an earlier block: stays", 3, draws[0]},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Name);
        FightArena = FightArenaRecord{};
        Blocks({{20, 6}, {21, 6}, {22, 6}, {23, 6}, {24, 6}, {25, 6}, {26, 6}});
        if (c.BlockOfFirstDraw) FightArena.BlockX[c.BlockOfFirstDraw] = draws[0].X, FightArena.BlockY[c.BlockOfFirstDraw] = draws[0].Y;
        Treasure({FightArena.BlockX[5], FightArena.BlockY[5]});
        Pos under = TreasureAt();
        DoorClearScreen();
        GameSeed(Seed);
        CheckTreasureOnBlocks();
        EXPECT_EQ(TreasureAt(), c.Want);
        EXPECT_EQ(CellChar(under.X, under.Y), 0xDB); // the block's glyph is restored
        EXPECT_EQ(CellAttr(under.X, under.Y), 0x05);
    }
}

// ---- FireShot

class ShotTest : public FightTest {
protected:
    // Fires with the key at the prompt; returns the virtual milliseconds the
    // trail took.
    static int64_t Fire(const std::string& key) {
        DrawPieces();
        Fake::Keys(key);
        int64_t start = Fake::NowMs();
        FireShot(CurrentPlayer.Ammo, CurrentPlayer.Kills);
        return Fake::NowMs() - start;
    }
};

TEST_F(ShotTest, ReachByWeaponInFourDirections) {
    struct Case {
        int16_t Weapon;
        std::string Key;
        Pos Player, Last, Beyond;
        int TrailCells; // covered cells inside the arena
    } cases[] = {
        {0, "2", {40, 4}, {40, 7}, {40, 8}, 3},     {0, "8", {40, 18}, {40, 15}, {40, 14}, 3},
        {0, "6", {2, 10}, {9, 10}, {10, 10}, 7},    {0, "4", {79, 10}, {72, 10}, {71, 10}, 7},
        {9, "2", {40, 4}, {40, 16}, {40, 17}, 12},  {9, "8", {40, 18}, {40, 6}, {40, 5}, 12},
        {9, "6", {2, 10}, {27, 10}, {28, 10}, 25},  {9, "4", {79, 10}, {54, 10}, {53, 10}, 25},
        // From near the frame: the cells beyond it are covered but cost nothing.
        {9, "8", {40, 5}, {40, -7}, {40, -8}, 1},   {9, "2", {40, 18}, {40, 30}, {40, 31}, 0},
        {0, "4", {3, 10}, {-4, 10}, {-5, 10}, 1},
    };
    for (const Case& c : cases) {
        for (bool onLast : {true, false}) {
            SCOPED_TRACE("weapon " + std::to_string(c.Weapon) + " key " + c.Key + (onLast ? " last" : " beyond"));
            FightArena = FightArenaRecord{};
            CurrentPlayer.Weapon = c.Weapon;
            CurrentPlayer.Ammo = 3;
            CurrentPlayer.Kills = 0;
            Player(c.Player, c.Player);
            Pos target = onLast ? c.Last : c.Beyond;
            Monsters({{70, 17}, target});
            Treasure({2, 17});
            DoorClearScreen();
            std::vector<Pos> draws = Draws(Seed, 1);
            int64_t ms = Fire(c.Key);
            EXPECT_EQ(ms, 50 * c.TrailCells);
            EXPECT_EQ(CurrentPlayer.Ammo, 2);
            EXPECT_EQ(CurrentPlayer.Kills, onLast ? 1 : 0);
            EXPECT_EQ(MonsterAt(2), onLast ? draws[0] : target);
            EXPECT_EQ(MonsterAt(1), (Pos{70, 17}));
            bool inArena = target.X >= 2 && target.X <= 79 && target.Y >= 4 && target.Y <= 18;
            if (!onLast && inArena) {
                EXPECT_EQ(CellChar(target.X, target.Y), 0x9C); // not wiped
            }
            EXPECT_EQ(CellChar(c.Player.X, c.Player.Y), 0x02);
        }
    }
}

TEST_F(ShotTest, TheFirstPieceOnThePathEndsTheShot) {
    // Player at (10, 10) shoots right with the best weapon.
    struct Case {
        const char* Name;
        std::vector<Pos> Monsters;
        Pos Block, Treasure;
        int16_t WantKills;
        std::vector<Pos> WantMonsters;
        Pos WantTreasure;
        int TrailCells;
    };
    std::vector<Pos> draws = Draws(Seed, 1);
    const Pos farTreasure{2, 17};
    Case cases[] = {
        {"only the nearer of two monsters dies", {{15, 10}, {13, 10}}, {0, 0}, farTreasure, 1,
         {{15, 10}, draws[0]}, farTreasure, 3},
        {"a block protects the monster", {{15, 10}}, {12, 10}, farTreasure, 0, {{15, 10}}, farTreasure, 2},
        {"the treasure shields the monster and is knocked away", {{15, 10}}, {0, 0}, {12, 10}, 0, {{15, 10}},
         draws[0], 2},
        {"a monster on a block dies first", {{12, 10}}, {12, 10}, farTreasure, 1, {draws[0]}, farTreasure, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FightArena = FightArenaRecord{};
        CurrentPlayer.Weapon = 9;
        CurrentPlayer.Ammo = 1;
        CurrentPlayer.Kills = 4;
        CurrentPlayer.Treasure = 2;
        Player({10, 10}, {10, 10});
        Monsters(c.Monsters);
        Blocks({c.Block});
        Treasure(c.Treasure);
        DoorClearScreen();
        if (c.Block.X != 0) DrawBlock(1);
        GameSeed(Seed);
        EXPECT_EQ(Fire("6"), 50 * c.TrailCells);
        EXPECT_EQ(CurrentPlayer.Kills, 4 + c.WantKills);
        EXPECT_EQ(CurrentPlayer.Ammo, 0);
        EXPECT_EQ(CurrentPlayer.Treasure, 2); // nobody gains a knocked treasure
        for (size_t i = 0; i < c.WantMonsters.size(); ++i)
            EXPECT_EQ(MonsterAt(int(i) + 1), c.WantMonsters[i]) << "monster " << i + 1;
        EXPECT_EQ(TreasureAt(), c.WantTreasure);
        // The trail is wiped behind it; a block that stopped it keeps its glyph.
        for (int x = 11; x < 10 + c.TrailCells; ++x) EXPECT_EQ(CellChar(x, 10), ' ') << x;
        if (c.Block.X != 0 && c.WantKills == 0) {
            EXPECT_EQ(CellChar(12, 10), 0xDB);
            EXPECT_EQ(CellAttr(12, 10), 0x05);
        }
    }
}

TEST_F(ShotTest, NoAmmoOrANonDirectionKeyFiresNothing) {
    struct {
        int16_t Ammo;
        std::string Keys;
        int16_t WantAmmo;
        size_t WantKeysLeft;
    } cases[] = {
        {0, "6", 0, 1},   // no prompt, no key read
        {-3, "6", -3, 1},
        {5, "5", 5, 0},   // the prompt takes any key; only 2, 4, 6, 8 fire
        {5, "x", 5, 0},
        {5, "\r", 5, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Keys + " with ammo " + std::to_string(c.Ammo));
        Fake::Reset();
        FightArena = FightArenaRecord{};
        CurrentPlayer.Ammo = c.Ammo;
        CurrentPlayer.Kills = 0;
        Player({40, 10}, {40, 10});
        Monsters({{41, 10}});
        Treasure({2, 17});
        DoorClearScreen();
        EXPECT_EQ(Fire(c.Keys), 0);
        EXPECT_EQ(CurrentPlayer.Ammo, c.WantAmmo);
        EXPECT_EQ(CurrentPlayer.Kills, 0);
        EXPECT_EQ(Fake::KeysLeft(), c.WantKeysLeft);
        EXPECT_EQ(CellChar(40, 10), 0x02); // the glyph is back, never "?"
        EXPECT_EQ(CellAttr(40, 10), 0x0D);
        EXPECT_EQ(CellChar(41, 10), 0x9F);
    }
}

TEST_F(ShotTest, KillsStopAt32767) {
    CurrentPlayer.Ammo = 1;
    CurrentPlayer.Kills = 32767;
    Player({10, 10}, {10, 10});
    Monsters({{11, 10}});
    Fire("6");
    EXPECT_EQ(CurrentPlayer.Kills, 32767);
    EXPECT_EQ(CurrentPlayer.Ammo, 0);
}

// ---- Whole fights

TEST_F(FightTest, GoldenArenaAtStart) {
    CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 9, 12, 31, 7, 40, 1, 0, 0};
    MenuKey = 'f';
    GameSeed(Seed);
    Fake::ExtKey(Scan::F9); // the sysop ends the call at the first key wait
    ProgramEnd end = RunToEnd(FightForTreasures);
    ASSERT_EQ(end.Code, 0);
    ASSERT_FALSE(end.RuntimeError);

    // Level 9: all ten monsters; rows 1-23, glyphs and attributes (one
    // hex digit a cell: every background is black).
    const char* text[23] = {
        "                  T  Å  L  V  Σ  N  Θ  R    Version 4.2b                        ",
        "                                                                                ",
        "╔══════════════════════════════════════════════════════════════════════════════╗",
        "║☻                                      Φ                                      ║",
        "║                               ₧      █ £       █                        █    ║",
        "║                                                        █  █                  ║",
        "║     █            ƒ                  █     █                    ██            ║",
        "║                             █ █  █      █    █       █                       ║",
        "║       █                                  █    τ                 █         Ω  ║",
        "║  Σ             █  █  █                           █                           ║",
        "║      █                   █                                              █    ║",
        "║                        █                              █                █     ║",
        "║               æ                                   █      █                   ║",
        "║                                        █               █                     ║",
        "║  █                                                   █                  █    ║",
        "║    Θ               █                                               █    █  Æ ║",
        "║                                   ¥                                          ║",
        "║                                                                              ║",
        "╚══════════════════════════════════════════════════════════════════════════════╝",
        "                                                                                ",
        "HitPts :      12          Kills :      31        Treasure :     7               ",
        "Ammo   :      40          Level :      9                                        ",
        "Name   : Mira                                                                   ",
    };
    const char* attrs[23] = {
        "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD555555555555000000000000000000000000",
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
        "AD00000000000000000000000000000000000000C00000000000000000000000000000000000000A",
        "A0000000000000000000000000000000C00000050C0000000500000000000000000000000050000A",
        "A000000000000000000000000000000000000000000000000000000005005000000000000000000A",
        "A000005000000000000C00000000000000000050000050000000000000000000055000000000000A",
        "A000000000000000000000000000005050050000005000050000000500000000000000000000000A",
        "A00000005000000000000000000000000000000000050000C000000000000000005000000000C00A",
        "A00C000000000000050050050000000000000000000000000005000000000000000000000000000A",
        "A000000500000000000000000005000000000000000000000000000000000000000000000050000A",
        "A000000000000000000000000500000000000000000000000000000050000000000000000500000A",
        "A000000000000000F00000000000000000000000000000000000500000050000000000000000000A",
        "A000000000000000000000000000000000000000050000000000000005000000000000000000000A",
        "A005000000000000000000000000000000000000000000000000000500000000000000000050000A",
        "A0000C00000000000000050000000000000000000000000000000000000000000000050000500C0A",
        "A00000000000000000000000000000000000C000000000000000000000000000000000000000000A",
        "A000000000000000000000000000000000000000000000000000000000000000000000000000000A",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
        "AAAAAAAAAAAAAADDDDAAAAAAAAAAAAAAAAAAAAADDAAAAAAAAAAAAAAAAAA00000DDDDDD0000000000",
        "AAAAAAAAAAAAAADDDDAAAAAAAAAAAAAAA000000D0000000000000000000000000000000000000000",
        "AAAAAAAAADDDD0000000000000000000000000000000000000000000000000000000000000000000",
    };
    for (int y = 1; y <= 23; ++y) {
        EXPECT_EQ(Glyphs(y), text[y - 1]) << "row " << y;
        std::string wide;
        for (const char* a = attrs[y - 1]; *a; ++a) wide += std::string("0") + *a;
        EXPECT_EQ(ScreenAttrs(y), wide) << "row " << y;
    }
    EXPECT_EQ(Fake::ShownCursorCol(), 80);
    EXPECT_EQ(Fake::ShownCursorRow(), 22);
}

TEST_F(FightTest, LevelsOutsideZeroToNineFightLikeTheNearestEnd) {
    // The arena a level draws, as the sysop's F9 at the first key leaves it.
    auto arena = [](int16_t level) {
        Fake::Reset();
        CurrentPlayer.Level = level;
        MenuKey = 'F';
        GameSeed(Seed);
        Fake::ExtKey(Scan::F9);
        EXPECT_EQ(RunToEnd(FightForTreasures).Code, 0);
        std::string rows;
        for (int y = 4; y <= 18; ++y) rows += ScreenRow(y) + ScreenAttrs(y);
        return rows;
    };
    EXPECT_EQ(arena(200), arena(9));
    EXPECT_EQ(arena(32767), arena(9));
    EXPECT_EQ(arena(-3), arena(0));
    EXPECT_NE(arena(1), arena(0));
}

// What every fight leaves: MenuKey "w" and the main screen with its menu,
// the arena's pieces gone.
void ExpectMainScreenWithMenu() {
    EXPECT_EQ(MenuKey, 'w');
    EXPECT_EQ(ScreenRow(5).substr(24, 14), "<R>ank PLayers");
    EXPECT_EQ(ScreenRow(17).substr(24, 11), "<Q>uit game");
    for (int y = 4; y <= 18; ++y) EXPECT_EQ(ScreenRow(y).find('\xDB'), std::string::npos) << "row " << y;
}

TEST_F(FightTest, EveryKeyInTheTableCostsOneTurn) {
    // Seed 7 at Level 0: monster 1 starts at (20, 7), the treasure at
    // (42, 5); no block near the start cell.
    Layout l = LayoutFor(Seed, 1);
    ASSERT_EQ(l.Monsters[0], (Pos{20, 7}));
    ASSERT_EQ(l.Treasure, (Pos{42, 5}));
    const Pos oneStep{19, 6}, twoSteps{18, 5};
    struct Case {
        std::string Keys;
        int16_t Treasures, Hp, Ammo;
        int16_t WantTreasures, WantHp, WantAmmo;
        Pos WantPlayer, WantMonster;
        int16_t WantStepTurn;
    } cases[] = {
        {"q", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 1},
        {"Q", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 1},
        {"+q", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 2},
        {"x!\r+q", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 2}, // keys outside the table take no turn
        {"++q", 0, 5, 20, 0, 5, 20, {2, 4}, twoSteps, 1},
        {"3q", 0, 5, 20, 0, 5, 20, {3, 5}, oneStep, 2},
        {"7q", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 2}, // held at the corner
        {"aq", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 2},
        {"aaq", 1, 5, 20, 0, 5, 30, {2, 4}, twoSteps, 1},
        {"hhq", 2, 5, 20, 1, 6, 20, {2, 4}, twoSteps, 1}, // Armor 0: at most 6
        {"56q", 0, 5, 20, 0, 5, 19, {2, 4}, oneStep, 2},
        {"5xq", 0, 5, 20, 0, 5, 20, {2, 4}, oneStep, 2}, // the prompt's key is not a turn
        {" 6q", 0, 5, 0, 0, 5, 0, {3, 4}, twoSteps, 1},   // no ammo: no prompt, so 6 is a move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        Fake::Reset();
        CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 0, c.Hp, 0, c.Treasures, c.Ammo, 0, 0, 0};
        MenuKey = 'F';
        GameSeed(Seed);
        Fake::Keys(c.Keys + "6"); // a key after the end is never read
        ProgramEnd end = RunToEnd(FightForTreasures);
        ASSERT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(Fake::KeysLeft(), 1u);
        EXPECT_EQ(CurrentPlayer.Treasure, c.WantTreasures);
        EXPECT_EQ(CurrentPlayer.HitPoints, c.WantHp);
        EXPECT_EQ(CurrentPlayer.Ammo, c.WantAmmo);
        EXPECT_EQ(CurrentPlayer.Kills, 0);
        EXPECT_EQ(PlayerAt(), c.WantPlayer);
        EXPECT_EQ(MonsterAt(1), c.WantMonster);
        EXPECT_EQ(FightArena.MonsterStepTurn, c.WantStepTurn);
        ExpectMainScreenWithMenu();
    }
}

TEST_F(FightTest, FewerThanFourMinutesLeftEndTheFightAfterTheTurn) {
    CallerInfo.MinutesAllowed = 5;
    CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 0, 5, 0, 0, 20, 0, 9, 0};
    struct {
        const char* Name;
        std::string Key;
        int64_t AtMs;
        Pos WantPlayer;
        int16_t WantAmmo;
    } cases[] = {
        // Read with 3 minutes left: the key counts as q and moves nothing.
        {"a key read late", "6", 125000, {2, 4}, 20},
        // Read with 4 left; the shot's trail (25 cells) runs past the margin.
        {"time running out during the turn", "56", 119990, {2, 4}, 19},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        MarkCallStart();
        GameSeed(Seed);
        CurrentPlayer.Ammo = 20;
        Fake::Keys(c.Key, c.AtMs);
        Fake::Keys("66", c.AtMs + 2000);
        ProgramEnd end = RunToEnd(FightForTreasures);
        ASSERT_EQ(end.Code, -1) << end.Message;
        EXPECT_EQ(Fake::KeysLeft(), 2u);
        EXPECT_EQ(PlayerAt(), c.WantPlayer);
        EXPECT_EQ(CurrentPlayer.Ammo, c.WantAmmo);
        EXPECT_EQ(FightArena.MonsterStepTurn, 1); // one turn ran
        ExpectMainScreenWithMenu();
    }
}

TEST_F(FightTest, AMonsterOnTheStartCellHitsBeforeTheFirstKey) {
    // Seed 20 at Level 9 puts monster 4 on (2, 4).
    constexpr uint32_t seed = 20;
    ASSERT_EQ(LayoutFor(seed, 10).Monsters[3], (Pos{2, 4}));
    CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 9, 2, 0, 0, 15, 0, 0, 0};
    MenuKey = 'F';
    GameSeed(seed);
    Fake::ExtKey(Scan::F9);
    ASSERT_EQ(RunToEnd(FightForTreasures).Code, 0);
    EXPECT_EQ(CurrentPlayer.HitPoints, 1);
    EXPECT_EQ(CurrentPlayer.Ammo, 5);
    EXPECT_EQ(ScreenRow(21).substr(14, 4), "1   ");
    EXPECT_EQ(ScreenRow(22).substr(14, 4), "5   ");

    // With one hit point the same start leaves none: the fight still takes
    // one key, then ends without a message.
    CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 9, 1, 0, 0, 15, 0, 0, 0};
    MenuKey = 'F';
    GameSeed(seed);
    Fake::Keys("+6");
    ASSERT_EQ(RunToEnd(FightForTreasures).Code, -1);
    EXPECT_EQ(CurrentPlayer.HitPoints, 0);
    EXPECT_EQ(CurrentPlayer.Ammo, 5);
    EXPECT_EQ(Fake::KeysLeft(), 1u);
    ExpectMainScreenWithMenu();
}

TEST_F(FightTest, NoHitPointsShowTheRefusalScreen) {
    CurrentPlayer.HitPoints = 0;
    MenuKey = 'F';
    Fake::ExtKey(Scan::F9);
    ASSERT_EQ(RunToEnd(FightForTreasures).Code, 0);
    const char* rows[] = {"Freak you have no HP.. Call back tommorrow!", "", "<EnTeR>", ""};
    const char* attrs[] = {"0A", "00", "02", "00"};
    for (int y = 1; y <= 4; ++y) {
        EXPECT_EQ(ScreenRowTrimmed(y), rows[y - 1]);
        EXPECT_EQ(ScreenAttrs(y).substr(0, 2), attrs[y - 1]);
    }
    EXPECT_EQ(Fake::ShownCursorRow(), 4);
    EXPECT_EQ(Fake::ShownCursorCol(), 1);
}

TEST_F(FightTest, EntryWithoutHitPoints) {
    struct {
        int16_t Hp;
        std::string Keys;
    } cases[] = {
        {0, "x5q\r6"}, // the refusal screen reads keys up to CR
        {-1, "6"},      // below 0: no refusal screen, no fight
        {-32768, "6"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Hp);
        Fake::Reset();
        CurrentPlayer = PlayerRecord{"Ann Smith", "Mira", 3, c.Hp, 4, 5, 6, 0, 0, 0};
        PlayerRecord before = CurrentPlayer;
        MenuKey = 'f';
        Fake::Keys(c.Keys);
        ASSERT_EQ(RunToEnd(FightForTreasures).Code, -1);
        EXPECT_EQ(Fake::KeysLeft(), 1u);
        EXPECT_EQ(CurrentPlayer.HitPoints, before.HitPoints);
        EXPECT_EQ(CurrentPlayer.Treasure, before.Treasure);
        EXPECT_EQ(CurrentPlayer.Ammo, before.Ammo);
        ExpectMainScreenWithMenu();
    }
}

} // namespace
