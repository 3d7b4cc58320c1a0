// tvdoor: the game door. One run is one call.
#include <cstdio>
#include <exception>
#include <string>

#include "door/door.h"
#include "game/game.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    int code = 0;
    std::string errorLine;
    try {
        DoorInit(argc, argv);
        RunSession();
    } catch (const ProgramEnd& end) {
        code = end.Code;
        if (end.RuntimeError) errorLine = end.Message;
    } catch (const std::exception& e) {
        code = 255;
        errorLine = std::string("Internal error: ") + e.what();
    }
    try {
        DoorExitProc();
    } catch (...) {
        // The exit procedure must never keep the terminal from being restored.
    }
    PlatScreenClose();
    if (!errorLine.empty()) std::fprintf(stderr, "%s\n", errorLine.c_str());
    return code;
}
