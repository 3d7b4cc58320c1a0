// The seven drop-file readers. The text formats go through the one text
// reader with the drop-file rules (bare LF ends a line, lenient numbers,
// failures remembered); PCBOARD.SYS and USERS are binary records taken with
// plain reads.
#include "door/dropfiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/door.h"
#include "door/dosfile.h"
#include "door/startup.h"
#include "door/textfile.h"

namespace {

constexpr size_t MaxText = 255;

// A file opened for plain reads, closed when it goes out of scope.
struct RawFile {
    int Fd = -1;
    RawFile() = default;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile() {
        if (Fd >= 0) ::close(Fd);
    }
    // Read-only: the door never writes a drop file. O_NONBLOCK keeps a FIFO
    // from blocking the open; only regular files are accepted.
    bool Open(const std::string& path) {
        Fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0) return false;
        struct stat st;
        if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(Fd);
            Fd = -1;
            return false;
        }
        return true;
    }
    // Exactly count bytes at offset; false on a read error or a short file.
    bool ReadAt(int64_t offset, size_t count, std::string& out) {
        out.assign(count, '\0');
        size_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(Fd, out.data() + got, count - got, off_t(offset) + off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }
};

// The messages of one format. PATH is the configured directory upper-cased,
// as the sysop wrote it, followed by the file's name in capitals.
struct DropFile {
    std::string Shown;    // PATH and name, for the messages
    std::string Path;     // the real file
    std::string ReadText; // the reading message, which differs a little between formats
    explicit DropFile(const std::string& name)
        : Shown(DoorUpperCase(DoorConfig.DropFilePath) + name), Path(DropFilePathFor(name)),
          ReadText("ERROR reading from file: " + Shown + "!") {}
    [[noreturn]] void NotFound() const { StartupFail("ERROR: " + Shown + " not found!"); }
    [[noreturn]] void OpenFailed() const { StartupFail("ERROR opening file:  " + Shown + "!"); }
    [[noreturn]] void ReadFailed() const { StartupFail(ReadText); }
};

// The common steps of the text formats: exists, opens, loads. A read error
// while loading is the format's reading failure.
void OpenDropText(const DropFile& f, TextIn& in) {
    if (!DoorFileExists(f.Path)) f.NotFound();
    std::string data;
    switch (DoorLoadFile(f.Path, data)) {
    case LoadResult::OpenFailed: f.OpenFailed();
    case LoadResult::ReadFailed: f.ReadFailed();
    case LoadResult::Ok: break;
    }
    TextFromString(in, std::move(data), DropFileRules, f.Path);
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
// allowed, anything else making it 0.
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
        return code > 5 ? 38400 : CallerInfo.BaudRate;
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

bool DoorFileExists(const std::string& name) {
    if (name.empty()) return false;
    struct stat st;
    return ::stat(DosResolve(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string DropFilePathFor(const std::string& fileName) {
    std::string dir = DoorConfig.DropFilePath;
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return DosResolve(dir + "/" + fileName);
}

LoadResult DoorLoadFile(const std::string& path, std::string& data) {
    data.clear();
    RawFile f;
    if (!f.Open(path)) return LoadResult::OpenFailed;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(f.Fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LoadResult::ReadFailed;
        if (n == 0) return LoadResult::Ok;
        data.append(buf, size_t(n));
        // Nothing after a Ctrl-Z is ever read.
        if (std::find(buf, buf + n, '\x1a') != buf + n) return LoadResult::Ok;
    }
}

void ReadDoorSys() {
    DropFile f("DOOR.SYS");
    f.ReadText = "ERROR: Could not read from file: " + f.Shown;
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

void ReadDorinfo1Def() {
    DropFile f("DORINFO1.DEF");
    f.ReadText = "ERROR reading from file: " + f.Shown;
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

void ReadChainTxt() {
    DropFile f("CHAIN.TXT");
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

void ReadCallinfoBbs() {
    DropFile f("CALLINFO.BBS");
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

void ReadSfdoorsDat() {
    DropFile f("SFDOORS.DAT");
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

void ReadTribbsSys() {
    DropFile f("TRIBBS.SYS");
    TextIn in;
    OpenDropText(f, in);
    CallerInfoRecord& c = CallerInfo;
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
    if (in.Failed) f.ReadFailed();
}

namespace {
constexpr size_t PcboardRecordSize = 128;
constexpr size_t UsersRecordSize = 400;
} // namespace

void ReadPcboardSys() {
    DropFile pcb("PCBOARD.SYS");
    DropFile users("USERS");
    if (!DoorFileExists(pcb.Path)) pcb.NotFound();
    if (!DoorFileExists(users.Path)) users.NotFound();

    // Only the first record counts; hosts that write the longer layout
    // keep these fields where they were.
    std::string p;
    {
        RawFile file;
        if (!file.Open(pcb.Path)) pcb.OpenFailed();
        if (!file.ReadAt(0, PcboardRecordSize, p)) pcb.ReadFailed();
    }
    uint16_t recordNo = uint16_t(RecordByte(p, 23) | RecordByte(p, 24) << 8);
    std::string u;
    {
        RawFile file;
        if (!file.Open(users.Path)) users.OpenFailed();
        if (recordNo == 0 || !file.ReadAt(int64_t(recordNo - 1) * int64_t(UsersRecordSize), UsersRecordSize, u))
            users.ReadFailed();
    }

    CallerInfoRecord& c = CallerInfo;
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
}
