// Gambling, higher or lower: the house names a number 45..64, the caller
// guesses whether the next one, 1..99, is higher or lower. A bet is ten
// treasures: a right guess wins five on top, a wrong one loses the ten, an
// equal number makes the bet void. Nothing is taken before the outcome.
#include "game/gamble.h"

#include "door/output.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/keys.h"
#include "game/random.h"

namespace {

constexpr int16_t Stake = 10;
constexpr int16_t Prize = 5;

// The refusal for a bet without the stake; returns after CR.
void NoMoney() {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorSetColor(10, 0);
    DoorWriteLn("No Money Dork!");
    DoorWriteLn();
    DoorWrite("<EnTeR>");
    WaitForEnter();
}

} // namespace

void HighLowGamble() {
    for (;;) {
        DoorSetColor(0, 0);
        DoorClearScreen();
        DoorSetColor(10, 0);
        DoorWrite("You have ");
        DoorSetColor(2, 0);
        DoorWriteInt(CurrentPlayer.Treasure);
        DoorSetColor(10, 0);
        DoorWriteLn(" Treasures");
        DoorWriteLn();
        DoorSetColor(13, 0);
        DoorWrite("Betting costs 10 Treasures <Y/N>");
        DoorSetColor(5, 0);
        DoorWrite(" For a chance to win 5! (Plus orig. Ten)");

        char answer = ReadKeyOf("yYnN");
        if (answer == 'n' || answer == 'N') return;
        if (CurrentPlayer.Treasure < Stake) {
            NoMoney();
            return;
        }

        DoorSetColor(0, 0);
        DoorClearScreen();
        DoorSetColor(13, 0);
        int16_t houseNumber = int16_t(GameRandom(20) + 45);
        DoorWriteInt(houseNumber);
        DoorSetColor(5, 0);
        DoorWriteLn(" Is My Choice!");
        DoorWrite("Next is <H>igher or <L>ower?");
        DoorSetColor(13, 0);
        DoorWrite(" (Out of 100)");

        char guess = ReadKeyOf("hHlL");
        bool higher = guess == 'h' || guess == 'H';
        int16_t drawnNumber = int16_t(GameRandom(99) + 1);
        if (drawnNumber == houseNumber) continue; // void: no result screen

        bool won = higher ? drawnNumber > houseNumber : drawnNumber < houseNumber;
        DoorSetColor(0, 0);
        DoorClearScreen();
        DoorSetColor(5, 0);
        DoorWrite("It was ");
        DoorSetColor(2, 0);
        DoorWriteIntLn(drawnNumber);
        DoorSetColor(13, 0);
        DoorWriteLn(won ? "You Win!" : "You Lose!");
        DoorDelay(2000);
        CurrentPlayer.Treasure = won ? AddCapped(CurrentPlayer.Treasure, Prize)
                                     : int16_t(CurrentPlayer.Treasure - Stake);
    }
}
