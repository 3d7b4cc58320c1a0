// Bytes on the line per screen for a UTF-8 caller against a code page 437
// one: the same screens drawn twice in remote mode on the fake platform, the
// line in utf8 and in cp437, and the ratio. The frame, the blocks and the
// title's letters take two or three bytes each in UTF-8; colour and cursor
// sequences stay as they are.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/mode.h"
#include "door/base/reset.h"
#include "door/com.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/wait.h"
#include "game/data/player.h"
#include "game/fight.h"
#include "game/menu.h"
#include "game/ranking.h"
#include "game/shop.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

namespace {

// The bytes draw sends with the line in cs.
size_t BytesOf(Charset cs, const std::function<void()>& draw) {
    Fake::Reset();
    DoorResetState();
    ScrSetWindow(1, 1, ScreenCols, 23);
    CallerInfo.CallerName = "Bench Caller";
    DoorMode.Mode = CallMode::Serial;
    CallerInfo.BaudRate = 38400;
    CallerInfo.ComPort = 1;
    ComOpen(1);
    LineCharset.Line = cs;
    CurrentPlayer = PlayerRecord{"Bench Caller", "Bencher", 4, 30, 120, 250, 900, 4, 5, 0};
    DoorFlush();
    Fake::ClearLineOut();
    draw();
    DoorFlush();
    return Fake::LineOut().size();
}

void Measure(const char* what, const std::function<void()>& draw) {
    size_t cp437 = BytesOf(Charset::Cp437, draw);
    size_t utf8 = BytesOf(Charset::Utf8, draw);
    std::printf("%-38s cp437 %6zu bytes  utf8 %6zu bytes  ratio utf8/cp437 %.3f\n", what, cp437, utf8,
                double(utf8) / double(cp437));
}

} // namespace

int main() {
    // The ranking list reads the character file of the current directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "tvbench_charset";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    {
        std::ofstream f("Char.Dat", std::ios::binary);
        for (int i = 0; i < 17; ++i)
            f << "Player " << i << "\r\nKn\x84ght " << i << "\r\n" << i % 10 << "\r\n10\r\n" << i * 7
              << "\r\n2\r\n50\r\n1\r\n1\r\n" << i % 3 << "\r\n";
    }
    Measure("title screen", [] {
        Fake::Keys("\r");
        TitleScreen();
    });
    Measure("main screen", [] { DrawMainScreen(); });
    Measure("fight arena (and the menu after)", [] {
        Fake::Keys("q");
        FightForTreasures();
    });
    Measure("shop's price list", [] {
        Fake::Keys("q");
        ShopScreen();
    });
    Measure("ranking list, 18 lines (and the menu)", [] {
        Fake::Keys("\r");
        ShowRanking();
    });
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    return 0;
}
