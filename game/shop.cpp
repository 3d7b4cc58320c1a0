// The weapon and armour shop: the price list, the equipment panel and the
// buying dialogue. The item in hand is always traded in at half its price.
#include "game/shop.h"

#include <string>

#include "door/base/reset.h"
#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/keys.h"
#include "game/menu.h"

const char* const WeaponNames[10] = {
    "Fists        ", "Dagger       ", "Short Sword  ", "Long Sword   ", "Axe          ",
    "Huge Axe     ", "Diamond Blade", "Dark Sword   ", "Black Masmune", "Dragon Saber ",
};

const char* const ArmorNames[10] = {
    "Skin         ", "Leather      ", "Chain        ", "Plate        ", "Full Plate   ",
    "Magical      ", "Diamond Armor", "Dark Armor   ", "Black Armor  ", "Dragon Armor ",
};

const char* const PriceListLines[10] = {
    "",
    "1. Dagger         -  Leather       -  10",
    "2. Short Sword    -  Chain         -  20",
    "3. Long Sword     -  Plate         -  30",
    "4. Axe            -  Full Plate    -  40",
    "5. Huge Axe       -  Magical       -  50",
    "6. Diamond Blade  -  Diamond Armor -  60",
    "7. Dark Sword     -  Dark Armor    -  70",
    "8. Black Masmune  -  Black Armor   -  80",
    "9. Dragon Saber   -  Dragon Armor  -  90",
};

bool ShopOpen = false;

namespace {

const DoorResetEntry ShopOpenResetEntry([] { ShopOpen = false; });

bool IsItemIndex(int16_t i) { return i >= 0 && i <= 9; }

// The asked price with its confirmation; true when the caller says Y. The
// cost is written in full decimal: an index from an edited file can put it
// outside 16 bits.
bool ConfirmCost(int32_t cost) {
    DoorGotoXY(21, 16);
    DoorWrite("This will cost (Including Tradeback)");
    DoorGotoXY(32, 17);
    DoorSetColor(5, 0);
    DoorWrite(std::to_string(cost));
    DoorWrite(" <\xC4\xC4\xC4> Y/N");
    char k = ReadKeyOf("yYnN");
    return k == 'y' || k == 'Y';
}

// Offers item n in exchange for the item in hand; true when it was bought.
// Treasure given back stops at 32767.
bool Purchase(int16_t n, int16_t inHand) {
    int32_t cost = ShopCost(n, inHand);
    if (cost > CurrentPlayer.Treasure) {
        DoorGotoXY(27, 16);
        DoorWrite("You need cash DIRT bag!");
        DoorDelay(2000);
        return false;
    }
    if (!ConfirmCost(cost)) return false;
    CurrentPlayer.Treasure = AddCapped(CurrentPlayer.Treasure, -cost);
    return true;
}

} // namespace

int32_t ShopCost(int16_t n, int16_t inHand) { return 10 * int32_t(n) - 5 * int32_t(inHand); }

void EquipmentPanel() {
    // Worked out wide: an index from an edited file must not wrap them.
    int32_t strength = int32_t(CurrentPlayer.Weapon) * 10 + 10;
    int32_t defense = int32_t(CurrentPlayer.Armor) * 10 + 10;

    DoorSetColor(10, 0);
    DoorGotoXY(18, 20);
    DoorWriteLn("Weapon   :                   Armor   :");
    DoorGotoXY(18, 21);
    DoorWriteLn("Hit Pts. :                 Treasures :");
    DoorGotoXY(18, 22);
    DoorWriteLn("Strength :                   Defense :");

    // The trailing blanks wipe the rest of a longer number drawn before.
    DoorSetColor(13, 0);
    DoorGotoXY(30, 20);
    if (IsItemIndex(CurrentPlayer.Weapon)) DoorWrite(WeaponNames[CurrentPlayer.Weapon]);
    DoorGotoXY(58, 20);
    if (IsItemIndex(CurrentPlayer.Armor)) DoorWrite(ArmorNames[CurrentPlayer.Armor]);
    DoorGotoXY(30, 21);
    DoorWriteInt(CurrentPlayer.HitPoints);
    DoorWrite(std::string(6, ' '));
    DoorGotoXY(58, 21);
    DoorWriteInt(CurrentPlayer.Treasure);
    DoorWrite(std::string(6, ' '));
    DoorGotoXY(30, 22);
    DoorWrite(std::to_string(strength));
    DoorWrite(std::string(7, ' '));
    DoorGotoXY(58, 22);
    DoorWrite(std::to_string(defense));
    DoorWrite(std::string(7, ' '));
}

void ShopTurn() {
    DoorGotoXY(80, 22);
    DoorSetColor(13, 0);

    // The blanks wipe what the turn before left (prompt, price or refusal).
    char key;
    do {
        DoorGotoXY(21, 16);
        DoorWrite(std::string(38, ' '));
        DoorGotoXY(32, 17);
        DoorWrite(std::string(38, ' '));
        key = char(DoorReadKey());
        if (DoorMinutesLeft() < MinutesMargin) key = 'q';
    } while (std::string("qQAaWw").find(key) == std::string::npos);

    DoorGotoXY(28, 16);
    DoorSetColor(13, 0);
    if (key == 'Q' || key == 'q') {
        ShopOpen = false;
        return;
    }

    DoorWrite("Which would you like?");
    int16_t n = int16_t(ReadKeyOf("123456789") - '0');
    DoorSetColor(10, 0);

    if (key == 'W' || key == 'w') {
        if (!Purchase(n, CurrentPlayer.Weapon)) return;
        CurrentPlayer.Weapon = n;
        CurrentPlayer.Ammo = AddCapped(CurrentPlayer.Ammo, 25 * n);
    } else {
        if (!Purchase(n, CurrentPlayer.Armor)) return;
        CurrentPlayer.Armor = n;
        CurrentPlayer.HitPoints = int16_t(6 * (n + 1));
    }
    EquipmentPanel();
}

void ShopScreen() {
    ShopOpen = true;
    DoorSetColor(0, 0);
    DoorClearScreen();
    EquipmentPanel();

    DoorGotoXY(22, 3);
    DoorWriteLn("Weapons           Armor            Price");
    DoorSetColor(10, 0);
    DoorGotoXY(18, 4);
    DoorWriteLn(std::string(46, '\xC4'));
    for (int i = 1; i <= 9; ++i) {
        DoorGotoXY(19, 4 + i);
        DoorSetColor(i % 2 == 1 ? 13 : 10, 0);
        DoorWriteLn(PriceListLines[i]);
    }
    DoorWriteLn();
    DoorSetColor(10, 0);
    DoorWriteLn("                            < >eapon or < >rmor");
    DoorSetColor(13, 0);
    DoorWriteLn();
    DoorWriteLn();
    DoorWriteLn("                  All Armor and Wepons Trade in at Half Price");
    DoorGotoXY(30, 15);
    DoorWrite("W");
    DoorGotoXY(42, 15);
    DoorWrite("A");

    while (ShopOpen) ShopTurn();

    DoorSetColor(0, 0);
    DoorClearScreen();
    DrawMainScreen();
}
