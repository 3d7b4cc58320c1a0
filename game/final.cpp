// The final fight: a fixed script of screens against a dragon, six presses
// of Space with fixed damage, a closing screen, and the character starts
// again from the beginning. Nothing in it is random.
#include "game/final.h"

#include "door/input.h"
#include "door/output.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/keys.h"
#include "game/menu.h"

namespace {

constexpr int BlinkingLightMagenta = 13 | 128;

// What each of turns 1 to 5 takes away after the Space.
struct Damage {
    int16_t Player;
    int16_t Dragon;
};
constexpr Damage DamageScript[5] = {
    {347, 1326}, {652, 1326}, {0, 2026}, {0, 2322}, {0, 2999},
};
constexpr int PowerMoveTurn = 5;
constexpr int ClosingTurn = 6;

void NewScreen() {
    DoorSetColor(0, 0);
    DoorClearScreen();
}

void WaitForSpace() {
    while (DoorReadKey() != ' ') {
    }
}

void MockEnding() {
    NewScreen();
    DoorSetColor(13, 0);
    DoorWriteLn("Well you did it, and you did it all for nothing!");
    DoorWriteLn();
    DoorSetColor(5, 0);
    DoorWriteLn("I didn't put an end on the game for lack of Brain Cells");
    DoorWriteLn();
    DoorSetColor(13, 0);
    DoorWriteLn("<EnTeR>");
    WaitForEnter();

    NewScreen();
    DoorSetColor(BlinkingLightMagenta, 0);
    DoorWriteLn("Yeah RIGHT");
    DoorWriteLn();
    DoorSetColor(12, 0);
    DoorWriteLn("Hang ON!!!");
    DoorDelay(5000);
}

void DragonIntro() {
    NewScreen();
    DoorSetColor(12, 0);
    DoorWriteLn("A HUGH RED DRAGON looms over your head");
    DoorWriteLn();
    DoorWriteLn("You have NO choice but to defend yourself!");
    DoorWriteLn();
    DoorWriteLn("After studying this MASSIVE monster you decide");
    DoorWriteLn();
    DoorWriteLn("You are ready to challange it!");
    DoorWriteLn();
    DoorWriteLn("It is to Late to back out NOW ! ! !");
    DoorSetColor(13, 0);
    DoorWriteLn();
    DoorWriteLn("<EnTeR>");
    WaitForEnter();
}

void ClosingScreen() {
    static constexpr struct {
        int Color;
        const char* Text;
    } lines[] = {
        {10, "All goes Black"},
        {2, "*][        ][*"},
        {9, "Am I dead? You think to yourself"},
        {1, "*][        ][*"},
        {13, "Can a dead man think?"},
        {5, "*][        ][*"},
        {15, "You may never know until Talvenor ]["},
        {14, "*][        ][*"},
    };
    DoorClearScreen();
    for (const auto& l : lines) {
        DoorSetColor(l.Color, 0);
        DoorWriteLn(l.Text);
    }
}

// Turns 1 to 6; the screen is not cleared between turns, so each turn's
// lines follow the last and scroll.
void DragonTurns() {
    NewScreen();
    CurrentPlayer.HitPoints = 1000;
    int16_t dragonHitPoints = 10000;
    for (int turn = 1;; ++turn) {
        DoorWriteLn();
        DoorSetColor(5, 0);
        DoorWrite("Your Hp     : ");
        DoorSetColor(13, 0);
        DoorWriteIntLn(CurrentPlayer.HitPoints);
        DoorSetColor(2, 0);
        DoorWrite("Dargon's Hp : ");
        DoorSetColor(10, 0);
        DoorWriteIntLn(dragonHitPoints);
        DoorWriteLn();
        DoorSetColor(12, 0);
        DoorWriteLn("Press Space to Attack");
        WaitForSpace();

        if (turn == ClosingTurn) {
            ClosingScreen();
            return;
        }
        if (turn == PowerMoveTurn) DoorWriteLn("Power Move!!!");
        const Damage& d = DamageScript[turn - 1];
        CurrentPlayer.HitPoints = int16_t(CurrentPlayer.HitPoints - d.Player);
        dragonHitPoints = int16_t(dragonHitPoints - d.Dragon);
    }
}

} // namespace

void RestartValues(PlayerRecord& p) {
    p.Level = 0;
    p.HitPoints = 6;
    p.Kills = 0;
    p.Treasure = 10;
    p.Ammo = 200;
    p.Armor = 0;
    p.Weapon = 0;
}

void FinalFight() {
    MockEnding();
    DragonIntro();
    DragonTurns();
    DoorSetColor(13, 0);
    DoorWriteLn("<EnTeR>");
    WaitForEnter();
    RestartValues(CurrentPlayer);
    MenuKey = 'q';
}
