// Door start-up and shutdown: the command line, the configuration file, the
// local logon and the drop file read, the call planned, its line and the
// screen opened, and the exit procedure.
#include "door/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "door/base/caller.h"
#include "door/base/callplan.h"
#include "door/base/charset.h"
#include "door/base/dosfile.h"
#include "door/base/dropfiles.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/base/options.h"
#include "door/base/reset.h"
#include "door/base/textfile.h"
#include "door/base/usage.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/log.h"
#include "door/multitask.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/status.h"
#include "door/sysopview.h"
#include "door/wait.h"
#include "platform/platform.h"

std::vector<std::string> DoorParams;

namespace {

const DoorResetEntry DoorParamsResetEntry([] { DoorParams.clear(); });

// What start-up knows before it reads a file: the command line and the
// environment.
CallFacts CommandLineFacts() {
    CallFacts f;
    f.Options = DoorOptions;
    f.Options.Params = DoorParams;
    if (const char* env = std::getenv("TVDOOR_CHARSET"); env != nullptr && *env != '\0') f.CharsetEnv = env;
    return f;
}

bool ReadFailed(CallFacts& f, std::string why) {
    f.ReadFailure = std::move(why);
    return false;
}

// The directory gets its final separator. A slash or a backslash already
// there counts; a plainly POSIX path gets a slash, any other (and an empty
// one, the root) a backslash.
void EndWithSeparator(std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return;
    bool posix = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += posix ? '/' : '\\';
}

// The configuration file into DoorConfig and the facts.
bool ReadConfigFile(CallFacts& f) {
    if (DoorParams.size() < 2) return ReadFailed(f, "ERROR: Config file name not specified on command line!");
    const std::string& name = DoorParams[1];
    // Loaded with plain reads, so that a read error is this file's error
    // message rather than a run-time error.
    std::string data;
    LoadResult loaded = DoorLoadFile(DosResolve(name), data);
    if (loaded == LoadResult::OpenFailed) return ReadFailed(f, "ERROR: Unable to open file '" + name + "'!");
    TextIn in;
    TextFromString(in, std::move(data), ConfigRules, name);
    DoorConfig.BbsType = TextReadLine(in);
    DoorConfig.DropFilePath = TextReadLine(in);
    DoorConfig.BbsName = TextReadLine(in);
    DoorConfig.SysopName = TextReadLine(in);
    DoorConfig.LockedBaud = TextReadNumber(in);
    if (loaded == LoadResult::ReadFailed || in.Failed) return ReadFailed(f, "Error in configuration file '" + name + "'!");
    f.Config = DoorConfig;
    return true;
}

// The caller's name, typed at the console.
bool LocalLogon(CallFacts& f) {
    StartupMessage("Local Logon");
    std::string name;
    do {
        PlatConsoleWrite("\xFE Please enter your name: ");
        if (!PlatConsoleReadLine(name)) {
            PlatConsoleWrite("\r\n");
            return ReadFailed(f, "ERROR: No name was typed for the local logon!");
        }
    } while (name.empty());
    if (name.size() > 255) name.resize(255);
    f.LogonName = name;
    return true;
}

// The drop file named on the command line, in the format its name tells,
// else the configured one (of the configured BBS type) in the configured
// directory.
DropRead ReadTheDropFile(const std::string& path) {
    std::optional<DropFormat> format = path.empty() ? std::nullopt : DropFormatForName(path);
    if (!format) format = DropFormatForType(DoorConfig.BbsType);
    if (!format) return {{}, "Error in configuration--invalid BBS type '" + DoorUpperCase(DoorConfig.BbsType) + "'!"};
    return path.empty() ? ReadDropRecord(*format, DoorConfig.DropFilePath) : ReadDropRecordAt(*format, path);
}

bool ReadDropFileInto(CallFacts& f) {
    EndWithSeparator(DoorConfig.DropFilePath);
    DropRead read = ReadTheDropFile(f.Options.DropFile);
    if (!read.Failure.empty()) return ReadFailed(f, read.Failure);
    f.Drop = read.Record;
    return true;
}

// The local screen cannot be shown. /L is the sysop's own command, typed
// at the console: it fails as a command does, with a code of its own and
// the line on standard error, which stays on the sysop's terminal where
// standard output is a pipe or a file. A call the BBS started fails as
// every start-up problem does.
[[noreturn]] void LocalScreenFail(const std::string& why) {
    if (!DoorLocalLogon(DoorParams)) StartupFail(why);
    LogError(why);
    std::fprintf(stderr, "tvdoor: %s\n", why.c_str());
    DoorHalt(LocalScreenExitCode, EndReason::Error);
}

// Reads what the call needs, step by step, and plans the call. Nothing is
// read once the plan of what is known so far fails (a bad TVDOOR_CHARSET
// asks for no logon) or a step cannot read. A local logon first makes sure
// the local screen can be shown, so nothing is asked in vain.
CallPlan DecideCall() {
    CallFacts f = CommandLineFacts();
    if (CallPlan plan = PlanCall(f); !plan.Failure.empty()) return plan;
    if (DoorLocalLogon(DoorParams) && PlatScreenCheck() != ScreenOpenResult::Opened)
        LocalScreenFail(PlatScreenMessage());
    if (ReadConfigFile(f)) {
        if (DoorLocalLogon(DoorParams))
            LocalLogon(f);
        else
            ReadDropFileInto(f);
    }
    return PlanCall(f);
}

// The plan becomes the call's state: the one writer of the caller, the
// node, the line, the character set and so whether the call is remote. A
// plan that fails ends the program after its message, told where the plan
// says (the notes first, as start-up met them).
void TakePlan(const CallPlan& plan) {
    CallerInfo = plan.Caller;
    DoorMode.Mode = plan.Mode;
    DoorMode.Line = plan.Line;
    LineCharset.Asked = LineCharset.Line = plan.LineCharset;
    DoorLog.NodeKnown = plan.NodeKnown;
    for (const std::string& note : plan.Notes) StartupMessage(note);
    if (!plan.Failure.empty()) StartupFail(plan.Failure);
}

// Opens the line the plan names. A serial port that cannot be opened is
// told and the call goes on as before (it ends at the first key wait as on
// a lost carrier); any other line that cannot be opened is a start-up
// failure.
void OpenLine(const CallPlan& plan) {
    if (!plan.Line) {
        ComOpen(plan.Caller.ComPort);
        return;
    }
    DoorMode.LineTried = true;
    if (!ComOpenLine(*plan.Line)) StartupFail("Cannot open " + PlatComMessage());
}

// A drop file read on its own: the caller the plan makes of it into
// CallerInfo, or the reader's message and the end.
void TakeDropRecord(const DropRead& read) {
    if (!read.Failure.empty()) StartupFail(read.Failure);
    CallFacts f = CommandLineFacts();
    f.Drop = read.Record;
    CallerInfo = PlanCall(f).Caller;
}

// A start-up failure on a line an option or the drop file named: the caller
// reads it there before the door ends, rather than a blank screen. The line
// is opened for it if need be (once: a line that fails to open is told in
// the log).
void TellCaller(const std::string& bytes) {
    if (!DoorMode.Line) return;
    if (!Com.ComIsOpen && !DoorMode.LineTried) {
        DoorMode.LineTried = true;
        if (!ComOpenLine(*DoorMode.Line)) LogError("Cannot open " + PlatComMessage());
    }
    if (!Com.ComIsOpen) return;
    RemoteWrite(bytes);
    ComFlush();
}

} // namespace

void StartupMessage(const std::string& text) {
    if (DoorHasConsole())
        PlatConsoleWrite("\xFE " + text + "\r\n");
    else
        LogLine("note " + text);
}

void StartupFail(const std::string& text) {
    LogError(text);
    std::string line = "\a\a\xFE " + text + "\r\n";
    if (DoorHasConsole()) PlatConsoleWrite(line);
    TellCaller(line);
    DoorHalt(0, EndReason::Error);
}

void DoorReadConfig() { TakePlan(DecideCall()); }

void ReadDropFileAt(const std::string& path) { TakeDropRecord(ReadTheDropFile(path)); }

void ReadDropFileOf(DropFormat format) { TakeDropRecord(ReadDropRecord(format, DoorConfig.DropFilePath)); }
void ReadDoorSys() { ReadDropFileOf(DropFormat::DoorSys); }
void ReadDoor32Sys() { ReadDropFileOf(DropFormat::Door32Sys); }
void ReadDorinfo1Def() { ReadDropFileOf(DropFormat::Dorinfo1Def); }
void ReadChainTxt() { ReadDropFileOf(DropFormat::ChainTxt); }
void ReadCallinfoBbs() { ReadDropFileOf(DropFormat::CallinfoBbs); }
void ReadSfdoorsDat() { ReadDropFileOf(DropFormat::SfdoorsDat); }
void ReadTribbsSys() { ReadDropFileOf(DropFormat::TribbsSys); }
void ReadPcboardSys() { ReadDropFileOf(DropFormat::PcboardSys); }

void DoorInit(int argc, char** argv) {
    DetectMultitasker();
    std::string refused;
    if (!ParseDoorOptions(std::vector<std::string>(argv, argv + argc), DoorOptions, refused)) {
        // main() refuses such a command line before it gets here.
        std::fprintf(stderr, "tvdoor: %s\n", refused.c_str());
        DoorHalt(UsageExitCode);
    }
    DoorParams = DoorOptions.Params;
    if (!DoorOptions.LogFile.empty()) DoorLog.Path = DoorOptions.LogFile;
    CallPlan plan = DecideCall();
    TakePlan(plan);

    OpenLine(plan);
    // Only a serial port has a rate to set; on the other kinds this is the
    // PC port's bookkeeping alone.
    ComConfigure(plan.PortRate, 8, 0, 1);
    MarkCallStart();

    // The caller's terminal is never taken for the sysop's screen. Without
    // a screen the sysop watches the node through its socket; a local call
    // without one would be played blind.
    if (DoorHasLocalScreen()) {
        switch (PlatScreenOpen()) {
        case ScreenOpenResult::TooSmall: LocalScreenFail(PlatScreenMessage());
        case ScreenOpenResult::Opened: LogLocalScreen(true); break;
        case ScreenOpenResult::NoTerminal:
            if (DoorMode.Mode == CallMode::Local) LocalScreenFail(PlatScreenMessage());
            SysopViewOpen();
            break;
        }
    } else {
        SysopViewOpen();
    }
    Scr.TextAttr = 7;
    ScrSetWindow(1, 1, ScreenCols, ScreenRows);
    ScrClear();
    ScrSetWindow(1, 1, ScreenCols, 23);
    DrawStatusLine(true);
    LogCallStart();
}

void DoorExitProc() {
    LogProgramEnd(ProgramEnding);
    // The caller gets the screen held for keys typed ahead; the end never
    // waits for a caller who holds output.
    RemoteHoldRelease();
    ComDropHeldOutput();
    DoorSetColor(7, 0);
    DoorFlush();
    ComClose();
    Scr.TextAttr = 7;
    ScrSetWindow(1, 24, ScreenCols, ScreenRows);
    ScrClear();
    ScrSync();
    SysopViewClose(ProgramEnding.Reason);
    // The terminal is given back before a held notice is written on it.
    PlatScreenClose();
    LogLocalScreen(false);
}
