// tvdoor: the game door. One run is one call.
#include "door/door.h"
#include "game/game.h"
#include "platform/platform.h"

namespace {

int Argc;
char** Argv;

void Call() {
    DoorInit(Argc, Argv);
    RunSession();
}

void End() {
    DoorExitProc();
    PlatScreenClose();
}

} // namespace

int main(int argc, char** argv) {
    Argc = argc;
    Argv = argv;
    return RunProgramBody(Call, End);
}
