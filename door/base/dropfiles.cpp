// The eight drop-file readers. The text formats go through the one text
// reader with the drop-file rules (bare LF ends a line, lenient numbers,
// failures remembered); PCBOARD.SYS and USERS are binary records taken with
// plain reads.
#include "door/base/dropfiles.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "door/base/dosfile.h"
#include "door/base/textfile.h"

namespace {

constexpr size_t MaxText = 255;

// The file in dir: dir without its final separator ('/' or '\\'), '/', and
// the name matched without regard to case.
std::string PathIn(std::string dir, const std::string& name) {
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return DosResolve(dir + "/" + name);
}

// Where a reader finds its file: the configured directory and the format's
// name, or a file named on the command line. PCBOARD.SYS's user file is
// looked for in the same directory.
struct DropPlace {
    std::string ShownDir; // the directory as written, upper-cased, for the messages
    std::string Dir;      // the directory to look in
    std::string Name;     // the file's name
    DropPlace Beside(const std::string& name) const { return {ShownDir, Dir, name}; }
};

DropPlace Configured(const std::string& dir, const std::string& name) { return {DoorUpperCase(dir), dir, name}; }

// A path as given: its directory part (current directory when there is
// none) and its last part.
DropPlace Named(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {DoorUpperCase(dir), dir.empty() ? "." : dir, name};
}

// The messages of one format. PATH is the directory upper-cased, as the
// sysop wrote it, followed by the file's name in capitals.
struct DropFile {
    std::string Shown;    // PATH and name, for the messages
    std::string Path;     // the real file
    std::string ReadText; // the reading message, which differs a little between formats
    explicit DropFile(const DropPlace& at)
        : Shown(at.ShownDir + DoorUpperCase(at.Name)), Path(PathIn(at.Dir, at.Name)),
          ReadText("ERROR reading from file: " + Shown + "!") {}
    DropRead NotFound() const { return Failed("ERROR: " + Shown + " not found!"); }
    DropRead OpenFailed() const { return Failed("ERROR opening file:  " + Shown + "!"); }
    DropRead ReadFailed() const { return Failed(ReadText); }
    static DropRead Failed(std::string why) { return {{}, std::move(why)}; }
};

// The common steps of the text formats: exists, opens, loads. A read error
// while loading is the format's reading failure. The failure, or nothing.
std::optional<DropRead> OpenDropText(const DropFile& f, TextIn& in) {
    if (!DoorFileExists(f.Path)) return f.NotFound();
    std::string data;
    switch (DoorLoadFile(f.Path, data)) {
    case LoadResult::OpenFailed: return f.OpenFailed();
    case LoadResult::ReadFailed: return f.ReadFailed();
    case LoadResult::Ok: break;
    }
    TextFromString(in, std::move(data), DropFileRules, f.Path);
    return std::nullopt;
}

// A text format read line by line: fields takes the lines into the record,
// false for a file whose values the door cannot take; a file that ends too
// soon or holds no such values is the format's reading failure.
DropRead ReadDropText(const DropFile& f, bool (*fields)(TextIn&, DropRecord&)) {
    TextIn in;
    if (auto failed = OpenDropText(f, in)) return *failed;
    DropRead read;
    if (!fields(in, read.Record) || in.Failed) return f.ReadFailed();
    return read;
}

// The port digit of a device name such as COM1: its fourth character.
int16_t PortDigit(const std::string& line) {
    if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
    return int16_t(line[3] - '0');
}

int16_t ReadInt16(TextIn& in) { return ClampToInt16(TextReadNumber(in)); }

void SkipLines(TextIn& in, int count) {
    for (int i = 0; i < count; ++i) TextSkipLine(in);
}

// A character field of a binary record: its full width, ended early by a
// zero byte (hosts pad with zeros as well as blanks), blanks trimmed.
std::string RecordText(const std::string& rec, size_t offset, size_t width) {
    std::string s = rec.substr(offset, width);
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    DoorTrimBlanks(s);
    return s;
}

uint8_t RecordByte(const std::string& rec, size_t offset) { return static_cast<uint8_t>(rec[offset]); }

// The connect rate field of PCBOARD.SYS: "2400 ", " 9600", "Local".
int32_t RecordRate(const std::string& rec, size_t offset, size_t width) {
    TextIn in;
    TextFromString(in, RecordText(rec, offset, width), DropFileRules);
    return TextReadNumber(in);
}

// CALLINFO.BBS's speed code: the whole line as a number, blanks before it
// allowed, anything else making it 0. A negative code is no rate at all.
int32_t SpeedCodeToRate(const std::string& line) {
    size_t i = line.find_first_not_of(' ');
    int32_t code = 0;
    if (i == std::string::npos || !ParseInt32(line.substr(i), code)) code = 0;
    switch (code) {
    case 0: return 2400;
    case 1: return 300;
    case 2: return 1200;
    case 3: return 9600;
    case 4: return 19200;
    case 5: return 0; // local
    default:
        // Hosts write 6 and up for the rates past 19200; such a caller is
        // remote, not local.
        return code > 5 ? 38400 : 0;
    }
}

} // namespace

int16_t ClampToInt16(int32_t value) { return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

void DoorTrimBlanks(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
}

namespace {

bool DoorSysFields(TextIn& in, DropRecord& c) {
    c.ComPort = PortDigit(TextReadLine(in));                  // 1
    if (c.ComPort != 0) {
        c.BaudRate = TextReadNumber(in);                       // 2
    } else {
        TextSkipLine(in);                                      // a local call: no rate
        c.BaudRate = 0;
    }
    TextSkipLine(in);                                          // 3
    c.NodeNumber = ReadInt16(in);                              // 4
    SkipLines(in, 5);                                          // 5-9
    c.CallerName = TextReadLine(in);                           // 10
    c.CallerLocation = TextReadLine(in);                       // 11
    c.CallerPhone = TextReadLine(in);                          // 12
    SkipLines(in, 2);                                          // 13, 14
    c.SecurityLevel = ReadInt16(in);                           // 15
    SkipLines(in, 3);                                          // 16-18
    c.MinutesAllowed = ReadInt16(in);                          // 19
    c.GraphicsMode = TextReadLine(in) == "GR";                 // 20
    SkipLines(in, 15);                                         // 21-35
    c.CallerAlias = TextReadLine(in);                          // 36
    TextSkipLine(in);                                          // 37
    if (TextReadLine(in) == "Y") c.ErrorCorrecting = true;     // 38
    return true;
}

DropRead ReadDoorSysAt(const DropPlace& at) {
    DropFile f(at);
    f.ReadText = "ERROR: Could not read from file: " + f.Shown;
    return ReadDropText(f, DoorSysFields);
}

bool Dorinfo1DefFields(TextIn& in, DropRecord& c) {
    SkipLines(in, 3);                                          // 1-3
    c.ComPort = PortDigit(TextReadLine(in));                   // 4
    c.BaudRate = TextReadNumber(in);                           // 5: "2400 BAUD,N,8,1"
    TextSkipLine(in);                                          // 6
    std::string first = TextReadLine(in);                      // 7
    std::string last = TextReadLine(in);                       // 8
    c.CallerName = first + " " + last;
    if (c.CallerName.size() > MaxText) c.CallerName.resize(MaxText);
    c.CallerAlias = c.CallerName;
    c.CallerLocation = TextReadLine(in);                       // 9
    c.GraphicsMode = TextReadLine(in) == "1";                  // 10
    c.SecurityLevel = ReadInt16(in);                           // 11
    c.MinutesAllowed = ReadInt16(in);                          // 12
    return true;
}

DropRead ReadDorinfo1DefAt(const DropPlace& at) {
    DropFile f(at);
    f.ReadText = "ERROR reading from file: " + f.Shown;
    return ReadDropText(f, Dorinfo1DefFields);
}

bool ChainTxtFields(TextIn& in, DropRecord& c) {
    TextSkipLine(in);                                          // 1
    c.CallerAlias = TextReadLine(in);                          // 2
    c.CallerName = TextReadLine(in);                           // 3
    SkipLines(in, 7);                                          // 4-10
    c.SecurityLevel = ReadInt16(in);                           // 11
    SkipLines(in, 2);                                          // 12, 13
    c.GraphicsMode = TextReadLine(in) == "1";                  // 14
    TextSkipLine(in);                                          // 15
    c.MinutesAllowed = ClampToInt16(TextReadNumber(in) / 60);  // 16: seconds left
    SkipLines(in, 3);                                          // 17-19
    c.BaudRate = TextReadNumber(in);                           // 20
    c.ComPort = ReadInt16(in);                                 // 21
    return true;
}

DropRead ReadChainTxtAt(const DropPlace& at) { return ReadDropText(DropFile(at), ChainTxtFields); }

bool CallinfoBbsFields(TextIn& in, DropRecord& c) {
    c.CallerName = TextReadLine(in);                           // 1
    c.CallerAlias = c.CallerName;
    c.BaudRate = SpeedCodeToRate(TextReadLine(in));            // 2
    c.CallerLocation = TextReadLine(in);                       // 3
    c.SecurityLevel = ReadInt16(in);                           // 4
    c.MinutesAllowed = ReadInt16(in);                          // 5
    c.GraphicsMode = TextReadLine(in) == "COLOR";              // 6
    SkipLines(in, 10);                                         // 7-16
    c.CallerPhone = TextReadLine(in);                          // 17
    SkipLines(in, 11);                                         // 18-28
    c.ComPort = PortDigit(TextReadLine(in));                   // 29
    SkipLines(in, 3);                                          // 30-32
    c.ErrorCorrecting = TextReadLine(in) != "Normal Connection"; // 33
    TextSkipLine(in);                                          // 34
    c.NodeNumber = ReadInt16(in);                              // 35
    return true;
}

DropRead ReadCallinfoBbsAt(const DropPlace& at) { return ReadDropText(DropFile(at), CallinfoBbsFields); }

bool SfdoorsDatFields(TextIn& in, DropRecord& c) {
    TextSkipLine(in);                                          // 1
    c.CallerName = TextReadLine(in);                           // 2
    c.CallerAlias = c.CallerName;
    SkipLines(in, 2);                                          // 3, 4
    c.BaudRate = TextReadNumber(in);                           // 5
    c.ComPort = ReadInt16(in);                                 // 6
    c.MinutesAllowed = ReadInt16(in);                          // 7
    SkipLines(in, 2);                                          // 8, 9
    c.GraphicsMode = TextReadLine(in) == "TRUE";               // 10
    c.SecurityLevel = ReadInt16(in);                           // 11
    SkipLines(in, 9);                                          // 12-20
    if (TextReadLine(in) == "TRUE") c.ErrorCorrecting = true;  // 21
    SkipLines(in, 2);                                          // 22, 23
    c.NodeNumber = ReadInt16(in);                              // 24
    return true;
}

DropRead ReadSfdoorsDatAt(const DropPlace& at) { return ReadDropText(DropFile(at), SfdoorsDatFields); }

bool TribbsSysFields(TextIn& in, DropRecord& c) {
    TextSkipLine(in);                                          // 1
    c.CallerName = TextReadLine(in);                           // 2
    TextSkipLine(in);                                          // 3
    c.SecurityLevel = ReadInt16(in);                           // 4
    TextSkipLine(in);                                          // 5
    c.GraphicsMode = TextReadLine(in) == "Y";                  // 6
    c.MinutesAllowed = ReadInt16(in);                          // 7
    SkipLines(in, 3);                                          // 8-10
    c.NodeNumber = ReadInt16(in);                              // 11
    c.ComPort = ReadInt16(in);                                 // 12
    c.BaudRate = TextReadNumber(in);                           // 13
    SkipLines(in, 2);                                          // 14, 15
    if (TextReadLine(in) == "Y") c.ErrorCorrecting = true;     // 16
    SkipLines(in, 2);                                          // 17, 18
    c.CallerAlias = TextReadLine(in);                          // 19
    return true;
}

DropRead ReadTribbsSysAt(const DropPlace& at) { return ReadDropText(DropFile(at), TribbsSysFields); }

constexpr size_t PcboardRecordSize = 128;
constexpr size_t UsersRecordSize = 400;

DropRead ReadPcboardSysAt(const DropPlace& at) {
    DropFile pcb(at);
    DropFile users(at.Beside("USERS"));
    if (!DoorFileExists(pcb.Path)) return pcb.NotFound();
    if (!DoorFileExists(users.Path)) {
        // Some hosts name the user file USERS.SYS; USERS is still the one
        // asked for when neither is there.
        DropFile usersSys(at.Beside("USERS.SYS"));
        if (!DoorFileExists(usersSys.Path)) return users.NotFound();
        users = usersSys;
    }

    // Only the first record counts; hosts that write the longer layout
    // keep these fields where they were.
    std::string p;
    {
        ReadOnlyFile file;
        if (!file.Open(pcb.Path)) return pcb.OpenFailed();
        if (!file.ReadAt(0, PcboardRecordSize, p)) return pcb.ReadFailed();
    }
    uint16_t recordNo = uint16_t(RecordByte(p, 23) | RecordByte(p, 24) << 8);
    std::string u;
    {
        ReadOnlyFile file;
        if (!file.Open(users.Path)) return users.OpenFailed();
        if (recordNo == 0 || !file.ReadAt(int64_t(recordNo - 1) * int64_t(UsersRecordSize), UsersRecordSize, u))
            return users.ReadFailed();
    }

    DropRead read;
    DropRecord& c = read.Record;
    c.ErrorCorrecting = p[10] == '1';
    c.GraphicsMode = p[11] == 'Y';
    c.BaudRate = RecordRate(p, 18, 5);
    c.CallerName = RecordText(p, 84, 25);
    c.CallerAlias = c.CallerName;
    c.MinutesAllowed = int16_t(uint16_t(RecordByte(p, 109) | RecordByte(p, 110) << 8));
    c.NodeNumber = RecordByte(p, 111);
    c.ComPort = int16_t(RecordByte(p, 125) - 48);
    c.CallerLocation = RecordText(u, 25, 24);
    c.CallerPhone = RecordText(u, 61, 13);
    c.SecurityLevel = RecordByte(u, 107);
    return read;
}

bool Door32SysFields(TextIn& in, DropRecord& c) {
    int32_t commType = TextReadNumber(in);                     // 1: 0 local, 1 serial, 2 telnet
    c.CommHandle = TextReadNumber(in);                         // 2
    int32_t rate = TextReadNumber(in);                         // 3
    SkipLines(in, 2);                                          // 4 BBS name, 5 user record number
    c.CallerName = TextReadLine(in);                           // 6: the real name
    c.CallerAlias = TextReadLine(in);                          // 7
    c.SecurityLevel = ReadInt16(in);                           // 8
    c.MinutesAllowed = ReadInt16(in);                          // 9: minutes left
    c.GraphicsMode = TextReadNumber(in) != 0;                  // 10: 0 ASCII, 1 ANSI, others ANSI-capable
    c.NodeNumber = ReadInt16(in);                              // 11
    // A line of a kind the door does not know could not reach the caller.
    if (commType < 0 || commType > 2) return false;
    c.CommType = int16_t(commType);
    switch (c.CommType) {
    case 0: // local: the host's console, or standard input and output
        c.ComPort = 0;
        c.BaudRate = 0;
        break;
    case 1:
        // Serial. The handle is the host's own handle of the open port (a
        // Windows one), not a port number: on Linux the caller is taken to
        // be on COM1, whose device TVDOOR_COM1 can name.
        c.ComPort = 1;
        c.BaudRate = rate;
        break;
    case 2: // telnet on the inherited socket CommHandle: no serial port
        c.ComPort = 0;
        c.BaudRate = rate; // socket hosts often write 0: a socket has no rate
        break;
    }
    return true;
}

DropRead ReadDoor32SysAt(const DropPlace& at) { return ReadDropText(DropFile(at), Door32SysFields); }

struct FormatEntry {
    DropFormat Format;
    const char* Name; // the file's name
    DropRead (*Read)(const DropPlace&);
};
constexpr FormatEntry Formats[] = {
    {DropFormat::DoorSys, "DOOR.SYS", ReadDoorSysAt},
    {DropFormat::Door32Sys, "DOOR32.SYS", ReadDoor32SysAt},
    {DropFormat::Dorinfo1Def, "DORINFO1.DEF", ReadDorinfo1DefAt},
    {DropFormat::ChainTxt, "CHAIN.TXT", ReadChainTxtAt},
    {DropFormat::PcboardSys, "PCBOARD.SYS", ReadPcboardSysAt},
    {DropFormat::CallinfoBbs, "CALLINFO.BBS", ReadCallinfoBbsAt},
    {DropFormat::SfdoorsDat, "SFDOORS.DAT", ReadSfdoorsDatAt},
    {DropFormat::TribbsSys, "TRIBBS.SYS", ReadTribbsSysAt},
};

// The BBS types of the configuration file and the drop file each one writes.
struct BbsKind {
    const char* Code;
    DropFormat Format;
};
constexpr BbsKind BbsKinds[] = {
    {"GAP", DropFormat::DoorSys},      {"PCB", DropFormat::PcboardSys},   {"SF", DropFormat::SfdoorsDat},
    {"RBBS", DropFormat::Dorinfo1Def}, {"WC", DropFormat::CallinfoBbs},   {"TRIBBS", DropFormat::TribbsSys},
    {"WWIV", DropFormat::ChainTxt},    {"DOOR32", DropFormat::Door32Sys},
};

const FormatEntry& EntryFor(DropFormat format) {
    for (const FormatEntry& e : Formats)
        if (e.Format == format) return e;
    return Formats[0]; // not reached: every format has its entry
}

// DORINFO1.DEF of node 1, DORINFO2.DEF of node 2, ...: any letters or digits
// between DORINFO and .DEF.
bool IsDorinfoName(const std::string& upper) {
    const std::string head = "DORINFO", tail = ".DEF";
    if (upper.size() < head.size() + tail.size() || upper.compare(0, head.size(), head) != 0 ||
        upper.compare(upper.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < upper.size() - tail.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(upper[i]))) return false;
    return true;
}

} // namespace

std::optional<DropFormat> DropFormatForName(const std::string& path) {
    std::string name = DoorUpperCase(Named(path).Name);
    if (IsDorinfoName(name)) return DropFormat::Dorinfo1Def;
    for (const FormatEntry& e : Formats)
        if (name == e.Name) return e.Format;
    return std::nullopt;
}

std::optional<DropFormat> DropFormatForType(const std::string& bbsType) {
    std::string type = DoorUpperCase(bbsType);
    for (const BbsKind& k : BbsKinds)
        if (type == k.Code) return k.Format;
    return std::nullopt;
}

DropRead ReadDropRecord(DropFormat format, const std::string& dir) {
    const FormatEntry& e = EntryFor(format);
    return e.Read(Configured(dir, e.Name));
}

DropRead ReadDropRecordAt(DropFormat format, const std::string& path) { return EntryFor(format).Read(Named(path)); }
