// The main menu: title screen, main screen with its status panel, the key
// loop with its two small trades, and the time margin that ends the call
// with a save before the door's own limit cuts it off.
#include "game/menu.h"

#include <algorithm>
#include <climits>
#include <string>

#include "door/base/reset.h"
#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "game/data/player.h"
#include "game/fight.h"
#include "game/final.h"
#include "game/gamble.h"
#include "game/random.h"
#include "game/ranking.h"
#include "game/shop.h"
#include "game/train.h"

char MenuKey = 0;

namespace {

const DoorResetEntry MenuKeyResetEntry([] { MenuKey = 0; });

constexpr uint8_t KeyEnter = 13;
constexpr const char* Version = "Version 4.2b";
// "Name   : " takes columns 1-9 of row 23; the alias may use 10-79.
constexpr size_t MaxAliasShown = 70;

// The title's block letters, '#' standing for a full block.
constexpr const char* TitleArt[] = {
    "###  ##  #   # # ### #  #  ##  ### ",
    " #  #  # #   # # #   ## # #  # #  #",
    " #  #  # #   # # #   ## # #  # #  #",
    " #  #### #   # # ##  # ## #  # ### ",
    " #  #  # #   # # #   # ## #  # # # ",
    " #  #  # #   # # #   #  # #  # #  #",
    " #  #  # ###  #  ### #  #  ##  #  #",
};

// Row 1: 18 blanks, the name in glyphs two blanks apart, padded to 44.
constexpr const char* NameLine =
    "                  T  \x8F  L  V  \xE4  N  \xE9  R    ";

struct MenuEntry {
    int Row;
    char Key;
    const char* Text;
};
constexpr MenuEntry MenuEntries[] = {
    {5, 'R', "< >ank PLayers"},
    {7, 'F', "< >ight For Treasures"},
    {9, 'A', "< >mmo -10 for 1 Treasure-"},
    {10, 'S', "< >hopping -Weapons and Armor-"},
    {11, '+', "< > - Finish Game"}, // only at Level 9
    {12, 'G', "< >ambling -Money!-"},
    {13, 'T', "< >rain for Levels"},
    {15, 'H', "< >eal -1 for 1 Treasure-"},
    {17, 'Q', "< >uit game"},
};

bool EntryShown(const MenuEntry& e) { return e.Key != '+' || CurrentPlayer.Level == 9; }

bool TimeShort() { return DoorMinutesLeft() < MinutesMargin; }

// A: ten ammo for one treasure.
void TradeForAmmo() {
    if (CurrentPlayer.Treasure < 1) return;
    --CurrentPlayer.Treasure;
    CurrentPlayer.Ammo = AddCapped(CurrentPlayer.Ammo, 10);
    RefreshStatus();
    DoorGotoXY(80, 22);
}

// H: one hit point for one treasure, up to the armour's limit.
void TradeForHealth() {
    if (CurrentPlayer.Treasure < 1 || CurrentPlayer.HitPoints >= MaxHitPoints(CurrentPlayer)) return;
    ++CurrentPlayer.HitPoints;
    --CurrentPlayer.Treasure;
    RefreshStatus();
}

// Runs the menu's action for a key. False for a key outside the menu, which
// is ignored without a sound.
bool DispatchMenuKey(char key) {
    switch (key) {
    case 'R':
    case 'r':
        ShowRanking(); // ends with the main screen
        return true;
    case 'F':
    case 'f':
        FightForTreasures(); // ends with the main screen, MenuKey "w"
        return true;
    case 'S':
    case 's':
        ShopScreen();
        DoorSetColor(0, 0);
        DoorClearScreen();
        DrawMainScreen();
        return true;
    case '+':
        if (CurrentPlayer.Level == 9) FinalFight(); // leaves MenuKey "q"
        return true;
    case 'G':
    case 'g':
        HighLowGamble();
        DrawMainScreen();
        return true;
    case 'T':
    case 't':
        TrainForLevels(); // ends with the main screen
        return true;
    case 'A':
    case 'a':
        TradeForAmmo();
        return true;
    case 'H':
    case 'h':
        TradeForHealth();
        return true;
    case 'Q':
    case 'q':
        MenuKey = 'q';
        return true;
    default:
        return false;
    }
}

} // namespace

void TitleScreen() {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorSetColor(12, 0);
    int row = 7;
    for (const char* art : TitleArt) {
        std::string line = art;
        std::replace(line.begin(), line.end(), '#', '\xDB');
        DoorGotoXY(21, row++);
        DoorWriteLn(line);
    }
    DoorSetColor(15, 0);
    DoorGotoXY(26, 15);
    DoorWriteLn(Version);
    DoorSetColor(4, 0);
    DoorGotoXY(34, 20);
    DoorWrite("ENTER");
    DoorGotoXY(80, 24);
    while (DoorReadKey() != KeyEnter) {
    }
}

void RefreshStatus() {
    DoorSetColor(13, 0);
    DoorGotoXY(40, 22);
    DoorWriteInt(CurrentPlayer.Level);
    DoorGotoXY(15, 21);
    DoorWriteInt(CurrentPlayer.HitPoints);
    DoorWrite("  ");
    DoorGotoXY(15, 22);
    DoorWriteInt(CurrentPlayer.Ammo);
    DoorWrite("  ");
    DoorGotoXY(40, 21);
    DoorWriteInt(CurrentPlayer.Kills);
    DoorGotoXY(65, 21);
    DoorWriteInt(CurrentPlayer.Treasure);
    DoorWrite("     ");
}

void DrawMainScreen() {
    DoorSetColor(0, 0);
    DoorClearScreen();

    DoorSetColor(13, 0);
    DoorWrite(NameLine);
    DoorSetColor(5, 0);
    DoorWriteLn(Version);

    // The frame of the play area. The bottom border follows the right side
    // of row 18 directly: the wrap after column 80 puts it on row 19.
    DoorSetColor(10, 0);
    DoorGotoXY(1, 3);
    DoorWrite("\xC9" + std::string(78, '\xCD') + "\xBB");
    for (int row = 4; row <= 18; ++row) {
        DoorGotoXY(1, row);
        DoorWrite("\xBA");
        DoorGotoXY(80, row);
        DoorWrite("\xBA");
    }
    DoorWriteLn("\xC8" + std::string(78, '\xCD') + "\xBC");

    DoorGotoXY(1, 21);
    DoorWriteLn("HitPts :                  Kills :                Treasure :");
    DoorWriteLn("Ammo   :                  Level :");
    DoorWrite("Name   : ");
    DoorSetColor(13, 0);
    // Cut to the row: a longer alias would wrap off the window's last row
    // and scroll the whole screen.
    DoorWrite(std::string_view(CurrentPlayer.Alias).substr(0, MaxAliasShown));
    RefreshStatus();

    // The fights draw their field where the option list would go.
    if (MenuKey == 'f') MenuKey = 'F';
    if (MenuKey == 'F') return;

    for (const MenuEntry& e : MenuEntries) {
        if (!EntryShown(e)) continue;
        DoorGotoXY(25, e.Row);
        DoorWriteLn(e.Text);
    }
    DoorSetColor(10, 0);
    for (const MenuEntry& e : MenuEntries) {
        if (!EntryShown(e)) continue;
        DoorGotoXY(26, e.Row);
        DoorWrite(std::string(1, e.Key));
    }
    DoorGotoXY(78, 22);
}

void MainMenu() {
    TitleScreen();
    GameRandomize();
    DoorClearScreen();
    DoorSetColor(0, 0);
    DoorClearScreen();
    DrawMainScreen();
    do {
        MenuKey = char(DoorReadKey());
        if (TimeShort()) MenuKey = 'q';
        if (!DispatchMenuKey(MenuKey)) continue;
        if (TimeShort()) MenuKey = 'q';
    } while (MenuKey != 'q');
    DoorSetColor(0, 0);
    DoorClearScreen();
}
