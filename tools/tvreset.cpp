// tvreset: starts a new game by emptying the character file.
#include "door/base/halt.h"
#include "door/base/run.h"
#include "door/base/usage.h"
#include "game/data/charfile.h"
#include "platform/platform.h"

namespace {

void Reset() {
    PlatConsoleClear();
    PlatConsoleColor(10);
    PlatConsoleWrite("Reseting Game!\n");
    // Under the lock and by a rename, like every other rewrite: a call
    // saving right now is not interleaved with the reset, and a character
    // file that is a link is replaced, never emptied through.
    EmptyCharFile();
}

} // namespace

const ProgramUsage Usage{"tvreset", "tvreset [--help | --version]",
                         "Starts a new game: empties the character file Char.Dat in the current\n"
                         "directory (creating it when missing). Every player is gone.\n"};

int main(int argc, char** argv) {
    if (int code = CheckToolArguments(argc, argv, Usage); code >= 0) return code;
    // Leaves the sysop's terminal in its ordinary colour.
    return RunProgramBody(Reset, [] { PlatConsoleColor(7); });
}
