// tvreset: starts a new game by emptying the character file.
#include <cstdio>
#include <string>

#include "door/dosfile.h"
#include "door/halt.h"
#include "game/charfile.h"
#include "platform/platform.h"

int main() {
    try {
        PlatConsoleClear();
        PlatConsoleColor(10);
        PlatConsoleWrite("Reseting Game!\n");
        std::string path = CharFilePath();
        // Taken like every other rewrite, so that a call saving right now
        // is not interleaved with the reset.
        FileLock lock(path);
        EmptyFile(path);
        PlatConsoleColor(7);
        return 0;
    } catch (const ProgramEnd& e) {
        PlatConsoleColor(7);
        if (e.RuntimeError) std::fprintf(stderr, "%s\n", e.Message.c_str());
        return e.Code;
    }
}
