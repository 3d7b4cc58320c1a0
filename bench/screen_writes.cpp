// Output cost on the line: how many writes (system calls on a real line) and
// bytes each of the game's big screens takes in remote mode, against the
// reference of one write per byte, which a line driven a character at a time
// would make. Runs on the fake platform, which counts both.
#include <cstdio>
#include <functional>

#include "door/base/caller.h"
#include "door/base/mode.h"
#include "door/base/reset.h"
#include "door/com.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/menu.h"
#include "game/random.h"
#include "game/shop.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

namespace {

// Draws after setup, counting only what draw sends.
void Measure(const char* what, const std::function<void()>& draw, const std::function<void()>& setup = [] {}) {
    Fake::Reset();
    DoorResetState();
    ScrSetWindow(1, 1, ScreenCols, 23);
    CallerInfo.CallerName = "Bench Caller";
    DoorMode.Mode = CallMode::Serial;
    CallerInfo.BaudRate = 38400;
    CallerInfo.ComPort = 1;
    ComOpen(1);
    CurrentPlayer = PlayerRecord{"Bench Caller", "Bencher", 4, 30, 120, 250, 900, 4, 5, 0};
    setup();
    DoorFlush();
    Fake::ClearLineOut();
    int writesBefore = Fake::LineWrites();
    draw();
    DoorFlush();
    int writes = Fake::LineWrites() - writesBefore;
    size_t bytes = Fake::LineOut().size();
    std::printf("%-28s %6zu bytes  %3d writes  ratio writes/bytes %.4f  (%.1f ms at 38400 bps)\n", what, bytes,
                writes, double(writes) / double(bytes), double(bytes) * 10 * 1000 / 38400);
}

} // namespace

int main() {
    Measure("main screen", [] { DrawMainScreen(); });
    Measure("main screen at level 9", [] {
        CurrentPlayer.Level = 9;
        DrawMainScreen();
    });
    // What the caller receives from the end of the title screen to the menu
    // (bench/remote_line.py measures the same stretch on a real line).
    Measure(
        "title's end to the menu",
        [] {
            GameRandomize();
            DoorClearScreen();
            DoorSetColor(0, 0);
            DoorClearScreen();
            DrawMainScreen();
        },
        [] {
            Fake::Keys("\r");
            TitleScreen();
        });
    Measure("shop's price list", [] {
        Fake::Keys("q");
        ShopScreen();
    });
    return 0;
}
