// tvsetup: installs the door in the current directory. It empties the
// character file (a fresh game) and asks the five questions of the door's
// configuration file, writing every answer exactly as typed.
#include <string>

#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/run.h"
#include "door/base/usage.h"
#include "game/data/charfile.h"
#include "platform/platform.h"

namespace {

const char* const ConfigFileName = "TALVENOR.cfg";
const char* const ConfigWorkName = "TALVENOR.tmp";

constexpr size_t MaxAnswer = 255;

const char* const BbsTypes[] = {
    "PCB    = PCBoard",
    "GAP    = GAP (DOOR.SYS) <- Other Door.SyS bbs's also!",
    "SF     = Spitfire <Best Software!>",
    "RBBS   = RBBS",
    "WC     = WildCat!",
    "TRIBBS = TriBBS",
    "WWIV   = WWIV",
    "DOOR32 = DOOR32.SYS (Linux BBS hosts: sockets, stdio)",
};

// One answer, as typed. When the input ends first (the terminal hung up,
// the answers piped in ran out) nothing is written: half a configuration
// would start the door with guesses.
std::string Ask(const char* prompt) {
    PlatConsoleWrite(prompt);
    std::string answer;
    if (!PlatConsoleReadLine(answer)) {
        PlatConsoleWrite("\r\nSetup ended before every question was answered; the configuration file was not changed.\r\n");
        DoorHalt(1);
    }
    if (answer.size() > MaxAnswer) answer.resize(MaxAnswer);
    PlatConsoleClear();
    return answer + "\r\n";
}

void Setup() {
    PlatConsoleClear();
    PlatConsoleColor(10);
    // Under the character file's lock, like every other rewrite of it.
    EmptyCharFile();
    PlatConsoleClear();

    std::string target = DosResolve(ConfigFileName);
    std::string work = DosResolve(ConfigWorkName);
    // Makes sure the configuration can be written before any question is
    // asked; the answers themselves replace the old file in one step at the
    // end, so an interrupted setup leaves the old configuration whole.
    CheckWorkFile(work);

    for (const char* line : BbsTypes) PlatConsoleWrite(std::string(line) + "\r\n");
    std::string config = Ask("Type of BBS : ");
    PlatConsoleWrite("Exp. C:\\SF\\ (Backslash Needed!)\r\n");
    config += Ask("Path to Drop file! : ");
    config += Ask("Name of BBS : ");
    config += Ask("Name of SysOp : ");
    config += Ask("Locked Baud (0 if None) : ");
    ReplaceFile(target, work, config);
}

} // namespace

const ProgramUsage Usage{"tvsetup", "tvsetup [--help | --version]",
                         "Installs the door in the current directory: empties the character file\n"
                         "Char.Dat (a new game) and writes TALVENOR.cfg from five answers typed at\n"
                         "the console: the BBS type, the drop file's directory, the BBS's name, the\n"
                         "sysop's name and the locked rate (0 when the port is not locked).\n"};

int main(int argc, char** argv) {
    if (int code = CheckToolArguments(argc, argv, Usage); code >= 0) return code;
    // Leaves the sysop's terminal in its ordinary colour.
    return RunProgramBody(Setup, [] { PlatConsoleColor(7); });
}
