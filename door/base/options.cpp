// The door's command line. Everything that starts with "--" is an option;
// every other word is one of the door's own parameters, so an IRQ of -1 and
// a configuration file of any name keep working.
#include "door/base/options.h"

#include <cstddef>
#include <string_view>

#include "door/base/reset.h"

DoorOptionsRecord DoorOptions;

namespace {

const DoorResetEntry DoorOptionsResetEntry([] { DoorOptions = DoorOptionsRecord{}; });

enum class Takes { Nothing, Value };

struct OptionName {
    const char* Name;
    Takes What;
};
// Each entry that takes a value needs its own branch in Take, which accepts a name it has no
// branch for without storing anything. --help and --version are not here, so the parser refuses
// them as unknown.
constexpr OptionName Known[] = {
    {"--drop-file", Takes::Value}, {"--stdio", Takes::Nothing}, {"--socket", Takes::Value},
    {"--connect", Takes::Value},   {"--raw", Takes::Nothing},   {"--node", Takes::Value},
    {"--log", Takes::Value},       {"--charset", Takes::Value},
};

// Only an exact, case-sensitive match counts. The result points into Known, so it stays valid.
const OptionName* Find(std::string_view name) {
    for (const OptionName& o : Known)
        if (name == o.Name) return &o;
    return nullptr;
}

// A whole number from min to max, digits only.
bool Number(const std::string& text, long min, long max, long& value) {
    // Nine digits at most keep std::stol from overflowing even a 32-bit long. Signs fail the digit
    // test, so "-1" is refused, and leading zeros count towards the nine.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stol(text);
    return value >= min && value <= max;
}

// HOST:PORT, the host an address or a name ("[::1]" for an IPv6 address),
// the port a number.
bool HostAndPort(const std::string& text, std::string& host, std::string& port) {
    // The last colon splits, since an IPv6 address has colons of its own: "[::1]:23" gives host
    // "::1" and port "23".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    long n = 0;
    // The port stays text; n serves only the range check. A host of "[]" is empty by now and
    // fails, as does one with a stray bracket.
    return !host.empty() && host.find_first_of("[]") == std::string::npos && Number(port, 1, 65535, n);
}

bool Refused(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Takes one option's value into the record.
bool Take(const std::string& name, const std::string& value, DoorOptionsRecord& o, std::string& error) {
    std::string bad = name + " takes ";
    if (name == "--drop-file") {
        o.DropFile = value;
    } else if (name == "--log") {
        o.LogFile = value;
    } else if (name == "--socket") {
        long fd = 0;
        if (!Number(value, 0, 999999999, fd)) return Refused(error, bad + "a descriptor number, not '" + value + "'");
        o.SocketFd = int(fd);
    } else if (name == "--connect") {
        if (!HostAndPort(value, o.Host, o.Port)) return Refused(error, bad + "HOST:PORT, not '" + value + "'");
    } else if (name == "--charset") {
        if (!CharsetParse(value, o.LineCharset)) return Refused(error, bad + "cp437, utf8 or auto, not '" + value + "'");
        // Tells an explicit cp437 from the record's default, which is the same value.
        o.CharsetGiven = true;
    } else if (name == "--node") {
        long node = 0;
        // The upper limit is the largest int16_t, so the cast below loses nothing. A negative node
        // cannot be given, which leaves -1 to mean that none was.
        if (!Number(value, 0, 32767, node)) return Refused(error, bad + "a node number, not '" + value + "'");
        o.Node = int16_t(node);
    }
    return true;
}

} // namespace

bool ParseDoorOptions(const std::vector<std::string>& args, DoorOptionsRecord& o, std::string& error) {
    // Nothing from an earlier parse survives. A refusal further down leaves the record partly
    // filled.
    o = DoorOptionsRecord{};
    // The program name holds index 0, so CONFIG is Params[1] and /L is Params[2], wherever options
    // stand between them.
    if (!args.empty()) o.Params.push_back(args[0]);
    int lines = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.compare(0, 2, "--") != 0) {
            o.Params.push_back(arg);
            continue;
        }
        size_t eq = arg.find('=');
        // Without a '=' eq is npos, and substr takes the whole word.
        std::string name = arg.substr(0, eq);
        const OptionName* known = Find(name);
        if (known == nullptr) return Refused(error, "unknown argument '" + arg + "'");
        if (known->What == Takes::Nothing) {
            if (eq != std::string::npos) return Refused(error, name + " takes no value");
            if (name == "--raw") o.Raw = true;
        } else {
            std::string value;
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
                // Advancing i keeps the value from being read again as a parameter. A single dash
                // does not stop it: "--node -1" takes "-1", which Number then refuses. A value
                // that itself starts with "--" has to be written after '='.
                value = args[++i];
            }
            // "--log --stdio" is a forgotten value, not a log named --stdio.
            if (value.empty()) return Refused(error, name + " needs a value");
            if (!Take(name, value, o, error)) return false;
        }
        LineOption line = name == "--stdio" ? LineOption::Stdio
                          : name == "--socket" ? LineOption::Socket
                          : name == "--connect" ? LineOption::Connect
                                                : LineOption::None;
        if (line == LineOption::None) continue;
        // Counts changes of line, not options: "--socket 3 --socket 4" counts one and the later
        // value stands, while "--stdio --socket 3" counts two and is refused after the loop.
        if (o.Line != line) ++lines;
        o.Line = line;
    }
    if (lines > 1) return Refused(error, "only one of --stdio, --socket and --connect names the caller's line");
    // Checked only after the loop, because /L may follow the line option on the command line.
    if (o.Line != LineOption::None && DoorLocalLogon(o.Params))
        return Refused(error, "/L plays at the local console and takes no --stdio, --socket or --connect");
    return true;
}

// /L counts only as the second parameter, as the door has always read it.
bool DoorLocalLogon(const std::vector<std::string>& params) {
    return params.size() >= 3 && (params[2] == "/L" || params[2] == "/l");
}
