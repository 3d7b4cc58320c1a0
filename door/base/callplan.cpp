// The call plan: one pure function of what start-up has read.
#include "door/base/callplan.h"

#include <string_view>

#include "door/base/textfile.h"

namespace {

// A socket or a terminal has no line rate of its own, and DOOR32.SYS hosts
// often write none. Such a remote line is shown on the status line, and the
// probe waits for its answer, as at 38400.
constexpr int32_t RateOfALineWithoutOne = 38400;

// The line an option names, if one does.
std::optional<LineSpec> OptionLine(const DoorOptionsRecord& o) {
    LineSpec spec;
    switch (o.Line) {
    case LineOption::None: return std::nullopt;
    case LineOption::Stdio:
        spec.Kind = LineKind::Stdio;
        spec.InFd = 0;
        spec.OutFd = 1;
        break;
    case LineOption::Socket:
        spec.Kind = o.Raw ? LineKind::Plain : LineKind::Telnet;
        spec.Fd = o.SocketFd;
        break;
    case LineOption::Connect:
        spec.Kind = LineKind::Plain;
        spec.Host = o.Host;
        spec.Service = o.Port;
        break;
    }
    return spec;
}

CallMode OptionMode(const DoorOptionsRecord& o) {
    switch (o.Line) {
    case LineOption::Stdio: return CallMode::Stdio;
    case LineOption::Socket: return CallMode::Socket;
    case LineOption::Connect: return CallMode::Connect;
    case LineOption::None: break;
    }
    return CallMode::Unknown;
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

// The caller as the drop file or the local logon gives them. The name is
// the key line of the caller's record in the character file: it ends where
// a line end or the file's end mark would end it there, whatever a binary
// drop file or the console held after them.
CallerInfoRecord PlanCaller(const CallFacts& f) {
    CallerInfoRecord c;
    if (f.Drop) {
        const DropRecord& r = *f.Drop;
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
        c.CommType = r.CommType;
        c.CommHandle = r.CommHandle;
    }
    if (f.LogonName) c.CallerName = *f.LogonName;
    std::string& name = c.CallerName;
    size_t cut = name.find_first_of("\r\n\x1a");
    if (cut != std::string::npos) name.resize(cut);
    size_t blank = name.find(' ');
    c.CallerFirstName = blank == std::string::npos ? name : name.substr(0, blank);
    // --node has the last word, then the drop file.
    if (f.Options.Node >= 0)
        c.NodeNumber = f.Options.Node;
    else if (f.Drop && f.Drop->NodeNumber)
        c.NodeNumber = *f.Drop->NodeNumber;
    return c;
}

// The call's character set: --charset, else TVDOOR_CHARSET (for hosts that
// cannot pass options), else the line's own default: code page 437 on a
// serial port and on standard input and output (hosts translate for those
// doors themselves), the probe on a socket. False for a TVDOOR_CHARSET
// that names none.
bool PlanCharset(const CallFacts& f, CallMode mode, Charset& cs) {
    cs = mode == CallMode::Socket || mode == CallMode::Connect ? Charset::Auto : Charset::Cp437;
    if (f.Options.CharsetGiven) {
        cs = f.Options.LineCharset;
        return true;
    }
    if (!f.CharsetEnv) return true;
    return CharsetParse(*f.CharsetEnv, cs);
}

} // namespace

CallPlan PlanCall(const CallFacts& f) {
    const DoorOptionsRecord& o = f.Options;
    CallPlan plan;
    plan.Caller = PlanCaller(f);
    CallerInfoRecord& c = plan.Caller;
    bool logon = DoorLocalLogon(o.Params);
    bool callerKnown = f.Drop.has_value() || f.LogonName.has_value();
    plan.NodeKnown = o.Node >= 0 || callerKnown;

    // The line: an option's, else DOOR32.SYS's telnet socket, else the
    // serial port or local mode as the drop file says.
    plan.Line = OptionLine(o);
    plan.Mode = OptionMode(o);
    bool noSocket = false;
    bool lineWithoutRate = plan.Line.has_value();
    if (!plan.Line && callerKnown) {
        if (c.CommType == 2 && c.CommHandle < 0) {
            noSocket = true;
        } else if (c.CommType == 2) {
            LineSpec spec;
            spec.Kind = o.Raw ? LineKind::Plain : LineKind::Telnet;
            spec.Fd = int(c.CommHandle);
            plan.Line = spec;
            plan.Mode = CallMode::Socket;
        } else {
            // A drop file's rate of 0 is a local call, except on DOOR32.SYS,
            // which says serial in so many words.
            bool remote = c.CommType == 1 || c.BaudRate != 0;
            plan.Mode = remote ? CallMode::Serial : CallMode::Local;
        }
        lineWithoutRate = c.CommType == 1 || c.CommType == 2;
    }
    if (lineWithoutRate && c.BaudRate <= 0) c.BaudRate = RateOfALineWithoutOne;
    plan.PortRate = f.Config.LockedBaud != 0 ? f.Config.LockedBaud : c.BaudRate;

    // A call that cannot start is remote only where its drop file says so
    // (a rate, or DOOR32.SYS's serial port or socket): the options' line
    // alone carries the failure message and nothing after it.
    bool dropSaysRemote = f.Drop && (c.CommType == 1 || c.CommType == 2 || f.Drop->BaudRate != 0);
    auto failed = [&](std::string why) {
        plan.Failure = std::move(why);
        if (!dropSaysRemote) plan.Mode = CallMode::Unknown;
        return plan;
    };

    // The failures in the order start-up meets them. Start-up failures reach
    // a caller on an option's line in its set.
    if (!PlanCharset(f, plan.Mode, plan.LineCharset)) {
        plan.LineCharset = Charset::Cp437;
        return failed("ERROR: TVDOOR_CHARSET is '" + *f.CharsetEnv + "'; it takes cp437, utf8 or auto!");
    }
    if (!f.ReadFailure.empty()) return failed(f.ReadFailure);
    if (noSocket)
        return failed("ERROR: The BBS gave no socket for the caller (DOOR32.SYS handle " +
                      std::to_string(c.CommHandle) + "); start the door with --socket FD, --connect HOST:PORT or --stdio!");
    if (!callerKnown) return plan;
    if (!logon && f.Config.LockedBaud != 0)
        plan.Notes.push_back("Serial port locked at: " + std::to_string(f.Config.LockedBaud));
    if (o.Params.size() >= 3) {
        int32_t irq = IrqParameter(o.Params[2]);
        if (irq < 0 || irq > 15) return failed("ERROR: Invalid Nonstandard IRQ!");
        c.NonstandardIrq = int16_t(irq);
    }
    return plan;
}
