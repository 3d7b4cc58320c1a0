// The treasure fight: a turn-based chase inside the main screen's frame.
// Monsters close in on the player, blocks stop movement, walking onto the
// treasure earns it and a shot (5 or space) can kill a monster.
#pragma once

#include <cstdint>

constexpr int FightBlocks = 40;
constexpr int FightMonsters = 10;

// The arena inside the frame: columns 2-79, rows 4-18.
constexpr int16_t ArenaLeft = 2;
constexpr int16_t ArenaRight = 79;
constexpr int16_t ArenaTop = 4;
constexpr int16_t ArenaBottom = 18;

// Positions are 1-based screen cells (column, row); the arrays are indexed
// 1..40 and 1..10 (element 0 is unused). One record for the whole call:
// each fight lays it out anew.
struct FightArenaRecord {
    int16_t BlockX[FightBlocks + 1] = {};
    int16_t BlockY[FightBlocks + 1] = {};
    int16_t MonsterX[FightMonsters + 1] = {};
    int16_t MonsterY[FightMonsters + 1] = {};
    int16_t PlayerX = 0, PlayerY = 0;
    int16_t PrevX = 0, PrevY = 0;       // the player's cell before the current key
    int16_t TreasureX = 0, TreasureY = 0;
    int16_t MonsterStepTurn = 0;        // the monsters step when it reads 2
};
extern FightArenaRecord FightArena;

// The glyph of monster n (1-10); element 0 is unused.
extern const uint8_t MonsterGlyphs[FightMonsters + 1];

// Monsters in play: Level + 1 of CurrentPlayer, held to 1..10 so that a
// level from an edited file never leaves the arrays or the arena empty.
int MonstersInPlay();

// F on the main menu: the fight (or the refusal screen without hit points),
// then the main screen with its menu again.
void FightForTreasures();
// Settles one turn after the player's action: walls, bounds, monster steps,
// treasure taken and spoilt, crowding, block check, hits.
void ResolveTurn();
// The player, the monsters in play and the treasure at their cells.
void DrawPieces();
// Block i's glyph at its cell.
void DrawBlock(int i);
// A new random cell for monster i, or for the treasure; nothing is drawn.
void PlaceMonster(int i);
void PlaceTreasure();
// Moves the treasure off any block it lies on, restoring the block's glyph.
void CheckTreasureOnBlocks();
// The shot: a direction prompt and a straight flight from the player's cell,
// killing the first monster, stopped by a block, knocking the treasure away.
void FireShot(int16_t& ammo, int16_t& kills);
