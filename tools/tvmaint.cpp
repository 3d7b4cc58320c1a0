// tvmaint: the nightly maintenance. The sysop runs it once a day in the
// directory of the character file; it takes no parameters.
#include "door/base/halt.h"
#include "door/base/run.h"
#include "door/base/usage.h"
#include "game/data/maint.h"
#include "platform/platform.h"

namespace {

const ProgramUsage Usage{"tvmaint", "tvmaint [--help | --version]",
                         "The nightly maintenance, run once a day in the directory of the character file\n"
                         "Char.Dat: every player's hit points are refilled, 5 treasures and some\n"
                         "ammunition are added, and players away more than 30 days are removed.\n"};

} // namespace

int main(int argc, char** argv) {
    if (int code = CheckToolArguments(argc, argv, Usage); code >= 0) return code;
    // Leaves the sysop's terminal in its ordinary colour.
    return RunProgramBody(RunMaintenance, [] { PlatConsoleColor(7); });
}
