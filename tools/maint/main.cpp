// tvmaint: the nightly maintenance. The sysop runs it once a day in the
// directory of the character file; it takes no parameters.
#include "door/halt.h"
#include "game/maint.h"
#include "platform/platform.h"

int main() {
    // Leaves the sysop's terminal in its ordinary colour.
    return RunProgramBody(RunMaintenance, [] { PlatConsoleColor(7); });
}
