// The treasure fight and its shots. Every piece is drawn by cursor
// positioning on the main screen, whose option list the fight leaves out.
#include "game/fight.h"

#include <algorithm>
#include <string>

#include "door/base/reset.h"
#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/menu.h"
#include "game/random.h"

FightArenaRecord FightArena;

const uint8_t MonsterGlyphs[FightMonsters + 1] = {
    ' ', 0x9F, 0x9C, 0xEA, 0xE8, 0xE9, 0xE7, 0xE4, 0x9E, 0x92, 0x9D,
};

namespace {

const DoorResetEntry FightArenaResetEntry([] { FightArena = FightArenaRecord{}; });

constexpr uint8_t KeyEnter = 13;
constexpr const char* PlayerGlyph = "\x02";
constexpr const char* TreasureGlyph = "\x91";
constexpr const char* BlockGlyph = "\xDB";
constexpr int ShotPauseMs = 50;

constexpr int ColorPlayer = 13, ColorMonster = 12, ColorTreasure = 15, ColorBlock = 5, ColorTrail = 4;

FightArenaRecord& A = FightArena;

void Put(int16_t x, int16_t y, const char* glyph) {
    DoorGotoXY(x, y);
    DoorWrite(glyph);
}

// An emptied cell, in whatever colour was set last.
void Wipe(int16_t x, int16_t y) { Put(x, y, " "); }

void ParkCursor() { DoorGotoXY(80, 22); }

bool TimeShort() { return DoorMinutesLeft() < MinutesMargin; }

// Every status rewrite inside the fight is followed by the block check.
void RefreshFightStatus() {
    RefreshStatus();
    CheckTreasureOnBlocks();
}

bool OnBlock(int16_t x, int16_t y) {
    for (int i = 1; i <= FightBlocks; ++i)
        if (A.BlockX[i] == x && A.BlockY[i] == y) return true;
    return false;
}

int16_t Toward(int16_t from, int16_t to) { return int16_t(from < to ? from + 1 : from > to ? from - 1 : from); }

void StepMonsters() {
    int n = MonstersInPlay();
    for (int i = 1; i <= n; ++i) {
        int16_t oldX = A.MonsterX[i], oldY = A.MonsterY[i];
        Wipe(oldX, oldY);
        A.MonsterX[i] = Toward(oldX, A.PlayerX);
        A.MonsterY[i] = Toward(oldY, A.PlayerY);
        if (OnBlock(A.MonsterX[i], A.MonsterY[i])) {
            A.MonsterX[i] = oldX;
            A.MonsterY[i] = oldY;
        }
    }
    A.MonsterStepTurn = 0;
}

// The movement keys, laid out as the numeric keypad.
bool MoveFor(uint8_t key, int& dx, int& dy) {
    switch (key) {
    case '1': dx = -1; dy = 1; return true;
    case '2': dx = 0; dy = 1; return true;
    case '3': dx = 1; dy = 1; return true;
    case '4': dx = -1; dy = 0; return true;
    case '6': dx = 1; dy = 0; return true;
    case '7': dx = -1; dy = -1; return true;
    case '8': dx = 0; dy = -1; return true;
    case '9': dx = 1; dy = -1; return true;
    default: return false;
    }
}

bool FightKey(uint8_t key) {
    int dx, dy;
    if (MoveFor(key, dx, dy)) return true;
    switch (key) {
    case '5': case ' ': case 'A': case 'a': case 'H': case 'h': case '+': case 'Q': case 'q': return true;
    default: return false;
    }
}

// One key's action; the turn's ResolveTurn follows it.
void ActOn(uint8_t key) {
    PlayerRecord& p = CurrentPlayer;
    int dx, dy;
    if (MoveFor(key, dx, dy)) {
        A.PlayerX = int16_t(A.PlayerX + dx);
        A.PlayerY = int16_t(A.PlayerY + dy);
        return;
    }
    switch (key) {
    case '5':
    case ' ':
        FireShot(p.Ammo, p.Kills);
        break;
    case 'A':
    case 'a':
        if (p.Treasure > 0) {
            --p.Treasure;
            p.Ammo = AddCapped(p.Ammo, 10);
            RefreshFightStatus();
        }
        break;
    case 'H':
    case 'h':
        if (p.Treasure > 0 && p.HitPoints < MaxHitPoints(p)) {
            --p.Treasure;
            ++p.HitPoints;
        }
        RefreshFightStatus();
        ParkCursor();
        break;
    default: // + and Q: the turn passes
        break;
    }
}

void LayOutArena() {
    DoorSetColor(ColorBlock, 0);
    for (int i = 1; i <= FightBlocks; ++i) {
        A.BlockX[i] = int16_t(GameRandom(75) + 3);
        A.BlockY[i] = int16_t(GameRandom(12) + 5);
        DrawBlock(i);
    }
    A.PlayerX = ArenaLeft;
    A.PlayerY = ArenaTop;
    int n = MonstersInPlay();
    for (int i = 1; i <= n; ++i) PlaceMonster(i);
    PlaceTreasure();
    A.MonsterStepTurn = 1;
    A.PrevX = A.PlayerX;
    A.PrevY = A.PlayerY;
}

void Fight() {
    DrawMainScreen();
    LayOutArena();
    // Whatever was placed on the start cell takes effect before any key.
    ResolveTurn();
    RefreshFightStatus();
    DrawPieces();

    bool over = false;
    while (!over) {
        DrawPieces();
        ParkCursor();
        uint8_t key;
        for (;;) {
            key = DoorReadKey();
            if (TimeShort()) key = 'q';
            if (FightKey(key)) break;
        }
        Wipe(A.PlayerX, A.PlayerY);
        A.PrevX = A.PlayerX;
        A.PrevY = A.PlayerY;
        ActOn(key);
        ResolveTurn();
        over = CurrentPlayer.HitPoints < 1 || key == 'Q' || key == 'q' || TimeShort();
    }
}

void RefusalScreen() {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorSetColor(10, 0);
    DoorWriteLn("Freak you have no HP.. Call back tommorrow!");
    DoorWriteLn();
    DoorSetColor(2, 0);
    DoorWriteLn("<EnTeR>");
    while (DoorReadKey() != KeyEnter) {
    }
}

// Where a shot flies: the coordinate that moves, its step, and the test
// for cells inside the arena, where the trail is drawn.
struct ShotCourse {
    bool Vertical;
    int Step;
    int Reach;           // cells covered
    int ParkRow;
};

bool CourseFor(uint8_t key, int16_t weapon, ShotCourse& c) {
    // Widened: an edited weapon number must not wrap the reach.
    int upDown = int(weapon) + 3, sideways = 2 * int(weapon) + 7;
    switch (key) {
    case '2': c = {true, 1, upDown, 22}; return true;
    case '8': c = {true, -1, upDown, 24}; return true;
    case '4': c = {false, -1, sideways, 24}; return true;
    case '6': c = {false, 1, sideways, 24}; return true;
    default: return false;
    }
}

bool TrailShows(const ShotCourse& c, int cell) {
    if (c.Vertical) return c.Step > 0 ? cell < 19 : cell > 3;
    return c.Step > 0 ? cell < 80 : cell > 1;
}

// Settles what stands on one covered cell; true when the shot ends there.
bool ShotMeets(int x, int y, int16_t& kills) {
    int n = MonstersInPlay();
    for (int i = 1; i <= n; ++i) {
        if (A.MonsterX[i] == x && A.MonsterY[i] == y) {
            kills = AddCapped(kills, 1);
            PlaceMonster(i);
            return true;
        }
    }
    for (int i = 1; i <= FightBlocks; ++i) {
        if (A.BlockX[i] == x && A.BlockY[i] == y) {
            DrawBlock(i); // the trail wiped its glyph
            return true;
        }
    }
    if (A.TreasureX == x && A.TreasureY == y) {
        PlaceTreasure();
        return true;
    }
    return false;
}

void FlyShot(const ShotCourse& c, int16_t& kills) {
    for (int k = 1; k <= c.Reach; ++k) {
        int x = A.PlayerX, y = A.PlayerY;
        int& cell = c.Vertical ? y : x;
        cell += c.Step * k;
        if (TrailShows(c, cell)) {
            DoorGotoXY(x, y);
            DoorWrite("*");
            DoorGotoXY(80, c.ParkRow);
            DoorDelay(ShotPauseMs);
            DoorGotoXY(x, y);
            DoorWrite(" ");
        }
        if (ShotMeets(x, y, kills)) return;
    }
}

} // namespace

int MonstersInPlay() { return std::clamp(int(CurrentPlayer.Level) + 1, 1, FightMonsters); }

void DrawBlock(int i) {
    if (i < 1 || i > FightBlocks) return;
    DoorSetColor(ColorBlock, 0);
    Put(A.BlockX[i], A.BlockY[i], BlockGlyph);
}

void PlaceMonster(int i) {
    if (i < 1 || i > FightMonsters) return;
    A.MonsterX[i] = int16_t(GameRandom(77) + 2);
    A.MonsterY[i] = int16_t(GameRandom(14) + 4);
}

void PlaceTreasure() {
    A.TreasureX = int16_t(GameRandom(77) + 2);
    A.TreasureY = int16_t(GameRandom(14) + 4);
}

void DrawPieces() {
    DoorSetColor(ColorPlayer, 0);
    Put(A.PlayerX, A.PlayerY, PlayerGlyph);
    DoorSetColor(ColorMonster, 0);
    int n = MonstersInPlay();
    for (int i = 1; i <= n; ++i) {
        const char glyph[2] = {char(MonsterGlyphs[i]), 0};
        Put(A.MonsterX[i], A.MonsterY[i], glyph);
    }
    DoorSetColor(ColorTreasure, 0);
    Put(A.TreasureX, A.TreasureY, TreasureGlyph);
}

void CheckTreasureOnBlocks() {
    // One pass: the treasure's new cell is tested only against later blocks.
    for (int i = 1; i <= FightBlocks; ++i) {
        if (A.BlockX[i] == A.TreasureX && A.BlockY[i] == A.TreasureY) {
            PlaceTreasure();
            DrawBlock(i);
        }
    }
}

void ResolveTurn() {
    PlayerRecord& p = CurrentPlayer;
    int n = MonstersInPlay();

    if (OnBlock(A.PlayerX, A.PlayerY)) {
        A.PlayerX = A.PrevX;
        A.PlayerY = A.PrevY;
    }
    A.PlayerX = std::clamp(A.PlayerX, ArenaLeft, ArenaRight);
    A.PlayerY = std::clamp(A.PlayerY, ArenaTop, ArenaBottom);
    DoorSetColor(ColorPlayer, 0);
    Put(A.PlayerX, A.PlayerY, PlayerGlyph);

    if (A.MonsterStepTurn == 2) StepMonsters();
    ++A.MonsterStepTurn;

    if (A.PlayerX == A.TreasureX && A.PlayerY == A.TreasureY) {
        p.Treasure = AddCapped(p.Treasure, 1);
        PlaceTreasure();
        RefreshFightStatus();
    }
    for (int i = 1; i <= n; ++i)
        if (A.MonsterX[i] == A.TreasureX && A.MonsterY[i] == A.TreasureY) PlaceTreasure();

    // Monster i moves away from any later monster on its cell; the pass
    // goes on with its new cell.
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j)
            if (A.MonsterX[i] == A.MonsterX[j] && A.MonsterY[i] == A.MonsterY[j]) PlaceMonster(i);

    CheckTreasureOnBlocks();

    for (int i = 1; i <= n; ++i) {
        if (A.MonsterX[i] != A.PlayerX || A.MonsterY[i] != A.PlayerY) continue;
        --p.HitPoints;
        p.Ammo = int16_t(std::max(0, p.Ammo - 10));
        Wipe(A.MonsterX[i], A.MonsterY[i]);
        PlaceMonster(i);
        RefreshFightStatus();
    }
}

void FireShot(int16_t& ammo, int16_t& kills) {
    if (ammo <= 0) {
        RefreshFightStatus();
        return;
    }
    CheckTreasureOnBlocks();
    Put(A.PlayerX, A.PlayerY, "?");
    ParkCursor();
    uint8_t key = DoorReadKey();
    DoorSetColor(ColorPlayer, 0);
    Put(A.PlayerX, A.PlayerY, PlayerGlyph);

    ShotCourse course;
    bool fired = CourseFor(key, CurrentPlayer.Weapon, course);
    if (fired) {
        --ammo;
        RefreshFightStatus();
    }
    DoorSetColor(ColorTrail, 0);
    if (fired) FlyShot(course, kills);
    RefreshFightStatus();
}

void FightForTreasures() {
    // The fight draws its field where the main screen's option list goes.
    MenuKey = 'F';
    if (CurrentPlayer.HitPoints > 0)
        Fight();
    else if (CurrentPlayer.HitPoints == 0)
        RefusalScreen();

    DoorSetColor(0, 0);
    DoorClearScreen();
    MenuKey = 'w';
    DrawMainScreen();
}
