// tvdoor: the game door. One run is one call.
#include "door/base/halt.h"
#include "door/base/run.h"
#include "door/base/usage.h"
#include "door/startup.h"
#include "game/session.h"

namespace {

int Argc;
char** Argv;

void Call() {
    DoorInit(Argc, Argv);
    RunSession();
}

void End() { DoorExitProc(); }

const ProgramUsage Usage{
    "tvdoor",
    "tvdoor CONFIG [/L | IRQ] [--drop-file PATH] [--stdio | --socket FD | --connect HOST:PORT] [--raw] [--node N] "
    "[--log FILE] [--charset cp437|utf8|auto]",
    "The game door: one run is one call. CONFIG is the door's configuration file\n"
    "(TALVENOR.cfg); the drop file the BBS wrote is read from the directory it\n"
    "names. /L plays at the local console, asking for a name; IRQ (a number,\n"
    "0-15) is the serial port's nonstandard interrupt line. COM1-COM4 are\n"
    "/dev/ttyS0-/dev/ttyS3 unless TVDOOR_COM1 ... TVDOOR_COM4 name another device.\n"
    "\n"
    "Options, after CONFIG:\n"
    "  --drop-file PATH     read this drop file (its format from its name: door32.sys,\n"
    "                       door.sys, dorinfo1.def, ...) instead of the configured\n"
    "                       directory's; one TALVENOR.cfg then serves every node\n"
    "  --stdio              the caller is the door's standard input and output\n"
    "  --socket FD          the caller is the connected telnet socket FD (DOOR32.SYS\n"
    "                       comm type 2 gives it without this option)\n"
    "  --connect HOST:PORT  connect to the host's port and exchange plain bytes\n"
    "  --raw                the socket carries plain bytes, no telnet\n"
    "  --node N             the node number, whatever the drop file says\n"
    "  --log FILE           the log (default: talvenor.log in the game directory)\n"
    "  --charset SET        the caller's character set: cp437 (the default on a\n"
    "                       serial port and with --stdio), utf8, or auto (the\n"
    "                       default on a socket: the caller's terminal is asked);\n"
    "                       TVDOOR_CHARSET in the environment, if no option\n"
    "With --stdio, --socket, --connect or a DOOR32.SYS socket there is no local\n"
    "screen and no sysop key; start-up problems go to the log and to the caller.\n"};

} // namespace

int main(int argc, char** argv) {
    if (int code = CheckDoorArguments(argc, argv, Usage); code >= 0) return code;
    Argc = argc;
    Argv = argv;
    return RunProgramBody(Call, End);
}
