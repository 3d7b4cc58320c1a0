// Door start-up and shutdown: the command line, the configuration file, the
// local logon, the line and the screen, and the exit procedure.
#include "door/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "door/caller.h"
#include "door/charset.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/dosfile.h"
#include "door/dropfiles.h"
#include "door/halt.h"
#include "door/log.h"
#include "door/mode.h"
#include "door/multitask.h"
#include "door/options.h"
#include "door/output.h"
#include "door/reset.h"
#include "door/screen.h"
#include "door/status.h"
#include "door/sysopview.h"
#include "door/textfile.h"
#include "door/usage.h"
#include "platform/platform.h"

std::vector<std::string> DoorParams;

namespace {

const DoorResetEntry DoorParamsResetEntry([] { DoorParams.clear(); });

// The drop file's format by the configured BBS type, in any case; a type
// not in the table ends the program.
DropFormat ConfiguredFormat() {
    if (std::optional<DropFormat> format = DropFormatForType(DoorConfig.BbsType)) return *format;
    StartupFail("Error in configuration--invalid BBS type '" + DoorUpperCase(DoorConfig.BbsType) + "'!");
}

// The drop file's record into CallerInfo, or its message and the end.
void TakeDropRecord(const DropRead& read) {
    if (!read.Failure.empty()) StartupFail(read.Failure);
    const DropRecord& r = read.Record;
    CallerInfoRecord& c = CallerInfo;
    c.CallerName = r.CallerName;
    c.CallerLocation = r.CallerLocation;
    c.CallerPhone = r.CallerPhone;
    c.CallerAlias = r.CallerAlias;
    c.GraphicsMode = r.GraphicsMode;
    c.SecurityLevel = r.SecurityLevel;
    c.MinutesAllowed = r.MinutesAllowed;
    c.ErrorCorrecting = r.ErrorCorrecting;
    c.ComPort = r.ComPort;
    c.BaudRate = r.BaudRate;
    if (r.NodeNumber) c.NodeNumber = *r.NodeNumber;
    c.CommType = r.CommType;
    c.CommHandle = r.CommHandle;
}

// The directory gets its final separator. A slash or a backslash already
// there counts; a plainly POSIX path gets a slash, any other (and an empty
// one, the root) a backslash.
void EndWithSeparator(std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return;
    bool posix = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += posix ? '/' : '\\';
}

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

// Parameter 2 as an IRQ number, leading blanks skipped: text that is not a
// number is the standard line (0); a number too long for 32 bits is out of
// range like any other (-1).
int32_t IrqParameter(const std::string& param) {
    size_t start = param.find_first_not_of(' ');
    std::string_view word = start == std::string::npos ? std::string_view() : std::string_view(param).substr(start);
    int32_t irq = 0;
    if (ParseInt32(word, irq)) return irq;
    std::string_view digits = word.substr(!word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0);
    bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return number ? -1 : 0;
}

// The line an option names, if one does.
std::optional<LineSpec> OptionLine() {
    LineSpec spec;
    switch (DoorOptions.Line) {
    case LineOption::None: return std::nullopt;
    case LineOption::Stdio:
        spec.Kind = LineKind::Stdio;
        spec.InFd = 0;
        spec.OutFd = 1;
        break;
    case LineOption::Socket:
        spec.Kind = DoorOptions.Raw ? LineKind::Plain : LineKind::Telnet;
        spec.Fd = DoorOptions.SocketFd;
        break;
    case LineOption::Connect:
        spec.Kind = LineKind::Plain;
        spec.Host = DoorOptions.Host;
        spec.Service = DoorOptions.Port;
        break;
    }
    return spec;
}

CallMode OptionMode() {
    switch (DoorOptions.Line) {
    case LineOption::Stdio: return CallMode::Stdio;
    case LineOption::Socket: return CallMode::Socket;
    case LineOption::Connect: return CallMode::Connect;
    case LineOption::None: break;
    }
    return CallMode::Unknown;
}

// The caller's record is read: --node has the last word on the node.
void CallerKnown() {
    if (DoorOptions.Node >= 0) CallerInfo.NodeNumber = DoorOptions.Node;
    DoorLog.NodeKnown = true;
}

// The call's character set: --charset, else TVDOOR_CHARSET (for hosts that
// cannot pass options), else the line's own default: code page 437 on a
// serial port and on standard input and output (hosts translate for those
// doors themselves), the probe on a socket. Chosen again once the drop file
// has named the line. The line speaks it at once (auto: code page 437 until
// the probe has answered).
void ChooseCharset() {
    Charset cs = DoorMode.Mode == CallMode::Socket || DoorMode.Mode == CallMode::Connect ? Charset::Auto
                                                                                          : Charset::Cp437;
    if (DoorOptions.CharsetGiven) {
        cs = DoorOptions.LineCharset;
    } else if (const char* env = std::getenv("TVDOOR_CHARSET"); env != nullptr && *env != '\0') {
        if (!CharsetParse(env, cs))
            StartupFail("ERROR: TVDOOR_CHARSET is '" + std::string(env) + "'; it takes cp437, utf8 or auto!");
    }
    LineCharset.Asked = LineCharset.Line = cs;
}

// Once the drop file is read: an option's line, else DOOR32.SYS's telnet
// socket, else the serial port or local mode as the drop file says.
void ChooseLineKind() {
    if (DoorMode.Line) return;
    if (CallerInfo.CommType == 2) {
        if (CallerInfo.CommHandle < 0)
            StartupFail("ERROR: The BBS gave no socket for the caller (DOOR32.SYS handle " +
                        std::to_string(CallerInfo.CommHandle) +
                        "); start the door with --socket FD, --connect HOST:PORT or --stdio!");
        LineSpec spec;
        spec.Kind = DoorOptions.Raw ? LineKind::Plain : LineKind::Telnet;
        spec.Fd = int(CallerInfo.CommHandle);
        DoorMode.Line = spec;
        DoorMode.Mode = CallMode::Socket;
        return;
    }
    DoorMode.Mode = RemoteMode() ? CallMode::Serial : CallMode::Local;
}

// The line and the character set it speaks, once the drop file is read.
void ChooseLine() {
    ChooseLineKind();
    ChooseCharset();
}

// Opens the caller's line. A serial port that cannot be opened is told and
// the call goes on as before (it ends at the first key wait as on a lost
// carrier); any other line that cannot be opened is a start-up failure.
void OpenLine() {
    if (!DoorMode.Line) {
        ComOpen(CallerInfo.ComPort);
        return;
    }
    // A socket or a terminal has no line rate, but the door needs one to
    // be in remote mode and for the status line.
    if (CallerInfo.BaudRate <= 0) CallerInfo.BaudRate = 38400;
    DoorMode.LineTried = true;
    if (!ComOpenLine(*DoorMode.Line)) StartupFail("Cannot open " + PlatComMessage());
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

void DoorReadConfig() {
    if (DoorParams.size() < 2) StartupFail("ERROR: Config file name not specified on command line!");
    const std::string& name = DoorParams[1];
    // Loaded with plain reads, so that a read error is this file's error
    // message rather than a run-time error.
    std::string data;
    LoadResult loaded = DoorLoadFile(DosResolve(name), data);
    if (loaded == LoadResult::OpenFailed) StartupFail("ERROR: Unable to open file '" + name + "'!");
    TextIn in;
    TextFromString(in, std::move(data), ConfigRules, name);
    DoorConfig.BbsType = TextReadLine(in);
    DoorConfig.DropFilePath = TextReadLine(in);
    DoorConfig.BbsName = TextReadLine(in);
    DoorConfig.SysopName = TextReadLine(in);
    DoorConfig.LockedBaud = TextReadNumber(in);
    if (loaded == LoadResult::ReadFailed || in.Failed) StartupFail("Error in configuration file '" + name + "'!");

    if (DoorParams.size() >= 3 && DoorUpperCase(DoorParams[2]) == "/L") {
        LocalLogon();
        CallerKnown();
        DoorMode.Mode = CallMode::Local;
        return;
    }

    EndWithSeparator(DoorConfig.DropFilePath);

    if (DoorOptions.DropFile.empty())
        TakeDropRecord(ReadDropRecord(ConfiguredFormat(), DoorConfig.DropFilePath));
    else
        ReadDropFileAt(DoorOptions.DropFile);
    CallerKnown();
    ChooseLine();

    if (DoorConfig.LockedBaud != 0) StartupMessage("Serial port locked at: " + std::to_string(DoorConfig.LockedBaud));
}

void ReadDropFileAt(const std::string& path) {
    std::optional<DropFormat> format = DropFormatForName(path);
    TakeDropRecord(ReadDropRecordAt(format ? *format : ConfiguredFormat(), path));
}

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
    if (DoorOptions.Node >= 0) {
        CallerInfo.NodeNumber = DoorOptions.Node;
        DoorLog.NodeKnown = true;
    }
    DoorMode.Line = OptionLine();
    DoorMode.Mode = OptionMode();
    // Start-up failures reach a caller on an option's line in its set.
    ChooseCharset();
    DoorReadConfig();

    // The name is the key line of the caller's record in the character file:
    // it ends where a line end or the file's end mark would end it there,
    // whatever a binary drop file or the console held after them.
    std::string& name = CallerInfo.CallerName;
    size_t cut = name.find_first_of("\r\n\x1a");
    if (cut != std::string::npos) name.resize(cut);
    size_t blank = name.find(' ');
    CallerInfo.CallerFirstName = blank == std::string::npos ? name : name.substr(0, blank);

    if (DoorParams.size() >= 3) {
        int32_t irq = IrqParameter(DoorParams[2]);
        if (irq < 0 || irq > 15) StartupFail("ERROR: Invalid Nonstandard IRQ!");
        CallerInfo.NonstandardIrq = int16_t(irq);
    }

    OpenLine();
    // Only a serial port has a rate to set; on the other kinds this is the
    // PC port's bookkeeping alone.
    ComConfigure(DoorConfig.LockedBaud != 0 ? DoorConfig.LockedBaud : CallerInfo.BaudRate, 8, 0, 1);
    MarkCallStart();

    // The caller's terminal is never taken for the sysop's screen. Without
    // a screen the sysop watches the node through its socket.
    if (DoorHasLocalScreen()) {
        switch (PlatScreenOpen()) {
        case ScreenOpenResult::TooSmall: StartupFail(PlatScreenMessage());
        case ScreenOpenResult::Opened: break;
        case ScreenOpenResult::NoTerminal:
            if (DoorMode.Mode != CallMode::Local) SysopViewOpen();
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
    // The end never waits for a caller who holds output.
    ComDropHeldOutput();
    DoorSetColor(7, 0);
    DoorFlush();
    ComClose();
    Scr.TextAttr = 7;
    ScrSetWindow(1, 24, ScreenCols, ScreenRows);
    ScrClear();
    ScrSync();
    SysopViewClose(ProgramEnding.Reason);
}
