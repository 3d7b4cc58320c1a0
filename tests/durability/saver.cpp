// tvsaver NAME COUNT [CALL-MS]: a caller making COUNT calls in a row, for the
// durability tests. Each call loads NAME's record, lasts CALL-MS
// milliseconds (default 0), changes the record (SaverChange) and saves it,
// with the game's own LoadPlayer and SavePlayer. After each save its number
// is written on stdout, so a driver that kills the process knows which saves
// had finished. With CALL-MS "go" the call writes "L" on stdout after its
// load and waits for one byte on stdin before it saves: a driver lets many
// callers quit at one moment. TVSAVER_NODE, when set, is the call's node, as
// a BBS's drop file gives each door its own.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "game/data/charfile.h"
#include "game/data/player.h"
#include "platform/platform.h"
#include "tests/durability/saver_change.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tvsaver NAME COUNT [CALL-MS]\n");
        return 64;
    }
    int count = std::atoi(argv[2]);
    bool go = argc == 4 && std::string(argv[3]) == "go";
    int callMs = argc == 4 && !go ? std::atoi(argv[3]) : 0;
    if (const char* node = std::getenv("TVSAVER_NODE")) CallerInfo.NodeNumber = int16_t(std::atoi(node));
    try {
        for (int i = 1; i <= count; ++i) {
            CallerInfo.CallerName = argv[1];
            CurrentPlayer = PlayerRecord{};
            CurrentPlayer.Alias = "New";
            LoadPlayer();
            if (callMs > 0) PlatDelay(callMs);
            if (go) {
                char c;
                if (::write(1, "L\n", 2) < 0 || ::read(0, &c, 1) != 1) return 70;
            }
            SaverChange(CurrentPlayer, i);
            SavePlayer();
            std::string line = std::to_string(i) + "\n";
            if (::write(1, line.data(), line.size()) < 0) return 70;
        }
    } catch (const ProgramEnd& end) {
        if (end.RuntimeError) std::fprintf(stderr, "%s\n", end.Message.c_str());
        return end.Code;
    }
    return 0;
}
