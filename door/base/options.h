// The door's command line: the parameters it always had (CONFIG, then /L or
// an IRQ number) and the options after them by which today's hosts hand
// over the caller, the drop file and the node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/base/charset.h"

// Which option named the caller's line, if one did.
enum class LineOption {
    None,    // the drop file's line: a DOOR32.SYS socket, a serial port or local
    Stdio,   // --stdio
    Socket,  // --socket FD
    Connect, // --connect HOST:PORT
};

struct DoorOptionsRecord {
    // The program name and the parameters that are not options, in order:
    // CONFIG, /L or IRQ, and whatever follows (ignored).
    std::vector<std::string> Params;
    std::string DropFile;           // --drop-file; empty: the configured directory's
    LineOption Line = LineOption::None;
    int SocketFd = -1;              // --socket
    std::string Host, Port;         // --connect (an IPv6 address without its brackets)
    bool Raw = false;               // --raw: the socket carries plain bytes, no telnet
    int16_t Node = -1;              // --node; -1: the drop file's
    std::string LogFile;            // --log; empty: the default log
    bool CharsetGiven = false;      // --charset
    Charset LineCharset = Charset::Cp437;
};
extern DoorOptionsRecord DoorOptions;

// Parses a whole command line, program name first, into options. Options
// may stand anywhere after the program name, as "--name VALUE" or
// "--name=VALUE". False with a one-line reason in error ("unknown argument
// '--x'", "--socket takes a descriptor number, not 'x'", ...) when the line
// is refused; --help and --version are the caller's business.
bool ParseDoorOptions(const std::vector<std::string>& args, DoorOptionsRecord& options, std::string& error);
// Whether the parameters ask for the local logon: /L (or /l) as the second
// parameter, after the configuration file.
bool DoorLocalLogon(const std::vector<std::string>& params);
