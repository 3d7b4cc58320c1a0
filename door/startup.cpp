// Door start-up and shutdown: the command line, the configuration file, the
// local logon, the line and the screen, and the exit procedure.
#include "door/startup.h"

#include "door/ansi.h"
#include "door/com.h"
#include "door/console.h"
#include "door/door.h"
#include "door/dosfile.h"
#include "door/screen.h"
#include "door/status.h"
#include "door/textfile.h"
#include "platform/platform.h"

CallerInfoRecord CallerInfo;
DoorConfigRecord DoorConfig;
std::string DoorTitle;
std::vector<std::string> DoorParams;

namespace {

// The seven BBS types and the drop file each one writes.
struct BbsKind {
    const char* Code;
    const char* DropFile;
};
constexpr BbsKind BbsKinds[] = {
    {"GAP", "DOOR.SYS"},     {"PCB", "PCBOARD.SYS"},  {"SF", "SFDOORS.DAT"}, {"RBBS", "DORINFO1.DEF"},
    {"WC", "CALLINFO.BBS"}, {"TRIBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"},
};

void LocalLogon() {
    StartupMessage("Local Logon");
    std::string name;
    do {
        PlatConsoleWrite("\xFE Please enter your name: ");
        if (!PlatConsoleReadLine(name)) {
            PlatConsoleWrite("\r\n");
            StartupFail("ERROR: No name was typed for the local logon!");
        }
    } while (name.empty());
    if (name.size() > 255) name.resize(255);
    CallerInfo.CallerName = name;
}

} // namespace

std::string DoorUpperCase(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

void StartupMessage(const std::string& text) { PlatConsoleWrite("\xFE " + text + "\r\n"); }

void StartupFail(const std::string& text) {
    PlatConsoleWrite("\a\a");
    StartupMessage(text);
    DoorHalt(0);
}

void DoorReadConfig() {
    if (DoorParams.size() < 2) StartupFail("ERROR: Config file name not specified on command line!");
    const std::string& name = DoorParams[1];
    TextIn in;
    if (!TextOpen(in, DosResolve(name), ConfigRules)) StartupFail("ERROR: Unable to open file '" + name + "'!");
    DoorConfig.BbsType = TextReadLine(in);
    DoorConfig.DropFilePath = TextReadLine(in);
    DoorConfig.BbsName = TextReadLine(in);
    DoorConfig.SysopName = TextReadLine(in);
    DoorConfig.LockedBaud = TextReadNumber(in);
    if (in.Failed) StartupFail("Error in configuration file '" + name + "'!");

    if (DoorParams.size() >= 3 && DoorUpperCase(DoorParams[2]) == "/L") {
        LocalLogon();
        return;
    }

    std::string& path = DoorConfig.DropFilePath;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';

    std::string type = DoorUpperCase(DoorConfig.BbsType);
    const BbsKind* kind = nullptr;
    for (const BbsKind& k : BbsKinds)
        if (type == k.Code) kind = &k;
    if (!kind) StartupFail("Error in configuration--invalid BBS type '" + type + "'!");

    // The drop-file readers are not part of this build yet: a BBS start
    // cannot fill the caller record, so it ends here, clearly.
    StartupFail(std::string("ERROR: Reading ") + kind->DropFile +
                " is not supported yet; start the door with /L for a local logon!");
}

void DoorInit(int argc, char** argv) {
    DoorParams.assign(argv, argv + argc);
    // On this system the blocking key wait gives idle time back; there is no
    // multitasker to detect.
    DoorReadConfig();

    const std::string& name = CallerInfo.CallerName;
    size_t blank = name.find(' ');
    CallerInfo.CallerFirstName = blank == std::string::npos ? name : name.substr(0, blank);

    if (DoorParams.size() >= 3) {
        std::string p = DoorParams[2];
        size_t i = p.find_first_not_of(' ');
        int32_t irq = 0;
        if (i == std::string::npos || !ParseInt32(p.substr(i), irq)) irq = 0;
        if (irq < 0 || irq > 15) StartupFail("ERROR: Invalid Nonstandard IRQ!");
        CallerInfo.NonstandardIrq = int16_t(irq);
    }

    ComOpen(CallerInfo.ComPort);
    ComConfigure(DoorConfig.LockedBaud != 0 ? DoorConfig.LockedBaud : CallerInfo.BaudRate, 8, 0, 1);
    MarkCallStart();

    switch (PlatScreenOpen()) {
    case ScreenOpenResult::TooSmall: StartupFail(PlatScreenMessage());
    case ScreenOpenResult::Opened:
    case ScreenOpenResult::NoTerminal: break;
    }
    TextAttr = 7;
    ScrSetWindow(1, 1, ScreenCols, ScreenRows);
    ScrClear();
    ScrSetWindow(1, 1, ScreenCols, 23);
    DrawStatusLine(true);
}

void DoorExitProc() {
    DoorSetColor(7, 0);
    DoorFlush();
    ComClose();
    TextAttr = 7;
    ScrSetWindow(1, 24, ScreenCols, ScreenRows);
    ScrClear();
    ScrSync();
}

void DoorResetState() {
    CallerInfo = CallerInfoRecord{};
    DoorConfig = DoorConfigRecord{};
    DoorTitle.clear();
    DoorParams.clear();
    TextAttr = 7;
    ScrReset();
    AnsiReset();
    StatusHelp = false;
    SavedCursorShape = -1;
    InChat = false;
    ComReset();
    MarkCallStart();
}
