// The call from start to save: the ANSI check, the caller's character found
// or created, the main menu, the farewell and the rewrite of the file.
#include "game/session.h"

#include <string>
#include <sys/stat.h>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/probe.h"
#include "door/status.h"
#include "door/wait.h"
#include "game/data/charfile.h"
#include "game/data/player.h"
#include "game/keys.h"
#include "game/menu.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

constexpr const char* NewAlias = "New";
constexpr const char* Version = "Version 4.2b";

void Farewell() {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorGotoXY(20, 10);
    DoorSetColor(10, 0);
    DoorWrite("I hope you liked ");
    DoorSetColor(2, 0);
    DoorWrite(Status.DoorTitle);
    DoorWrite(" ");
    DoorSetColor(10, 0);
    DoorWriteLn(Version);
    DoorWriteLn();
    DoorWriteLn();
    DoorWriteLn();
    DoorWriteLn("<EnTeR>");
    WaitForEnter();
}

void RefuseWithoutAnsi() {
    DoorClearScreen();
    DoorWriteLn("Sorry Ansi is Required!");
    DoorWriteLn();
    DoorWriteLn("<EnTeR>");
    WaitForEnter();
}

// A save that waits for other nodes' saves: the caller is told on one line
// under the farewell, the sysop on the status line and in the log.
void SaveWaiting(bool waiting) {
    // Told once the wait has lasted LongLockWaitMs.
    static int64_t since = 0;
    static std::string title;
    if (waiting) {
        since = PlatMonotonicMs() - LongLockWaitMs;
        LogLine("save waits: another node is writing the character file");
        title = Status.DoorTitle;
        Status.DoorTitle = title + " - saving, file busy";
        DrawStatusLine(true);
        DoorSetColor(10, 0);
        DoorWrite("Saving... other callers are saving too, one moment.");
        DoorFlush();
        return;
    }
    LogLine("save done after " + std::to_string((PlatMonotonicMs() - since + 500) / 1000) + " s of waiting");
    Status.DoorTitle = title;
    DrawStatusLine(true);
}

// Refused: empty, a single blank, or anything that sorts at or below " ".
bool AliasAccepted(const std::string& alias) { return !alias.empty() && alias > std::string(" "); }

} // namespace

void RunSession() {
    Status.DoorTitle = "Talvenor";
    DoorProbeTerminal();
    if (CallerInfo.GraphicsMode) {
        DoorSetColor(0, 0);
        DoorClearScreen();
        CurrentPlayer.UserName = CallerInfo.CallerName;
        CurrentPlayer.Alias = NewAlias;
        LoadPlayer();
        if (CurrentPlayer.Alias == NewAlias) {
            CreatePlayer();
            OfferInstructions();
        }
        MainMenu();
        Farewell();
        SaveWaitHook = SaveWaiting;
        SavePlayer();
    } else {
        RefuseWithoutAnsi();
    }
    DoorClearScreen();
    DoorHalt(0, EndReason::Quit);
}

void CreatePlayer() {
    DoorSetColor(13, 0);
    DoorWrite("Hello! New Player! ");
    DoorWriteLn(CallerInfo.CallerName);
    DoorSetColor(10, 0);
    DoorWriteLn();
    DoorWrite("<EnTeR>");
    WaitForEnter();

    CurrentPlayer.Level = 0;
    CurrentPlayer.HitPoints = 6;
    CurrentPlayer.Kills = 0;
    CurrentPlayer.Treasure = 0;
    CurrentPlayer.Ammo = 100;
    CurrentPlayer.Armor = 0;
    CurrentPlayer.Weapon = 0;

    // The alias is one line of the shared file and is shown on other
    // callers' screens, so control bytes and DEL are never taken.
    std::string alias;
    do {
        DoorClearScreen();
        DoorWrite("Name to use in Game : ");
        DoorSetColor(5, 0);
        alias = DoorReadLine(true);
    } while (!AliasAccepted(alias));
    CurrentPlayer.Alias = alias;
}

std::string InstructionsPath() {
    struct stat st;
    std::string local = DosResolve("instruct.doc");
    if (PlatFiles.Stat(local.c_str(), &st) == 0) return local;
    std::string dir = PlatShareDir();
    if (!dir.empty()) {
        std::string shared = dir + "/instruct.doc";
        if (PlatFiles.Stat(shared.c_str(), &st) == 0) return shared;
    }
    return local;
}

void OfferInstructions() {
    DoorGotoXY(1, 1);
    DoorSetColor(10, 0);
    DoorWriteLn("                    This is your ONLY chance to see Instructions");
    DoorWriteLn();
    DoorSetColor(13, 0);
    DoorWriteLn("                                    Yes or No");
    char key;
    do {
        key = char(DoorReadKey());
    } while (key != 'y' && key != 'Y' && key != 'n' && key != 'N');
    MenuKey = key;
    if (key == 'y' || key == 'Y') {
        DoorSetColor(0, 0);
        DoorClearScreen();
        DoorSetColor(15, 0);
        DoorShowTextFile(InstructionsPath(), 22);
        DoorWriteLn();
        DoorWriteLn("<EnTeR>");
        WaitForEnter();
    }
}
