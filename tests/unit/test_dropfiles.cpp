// The eight drop-file readers: files as BBS packages write them (CR LF, LF
// only, mixed, names in any case), the edge cases of each format, and every
// message; a drop file named by its path.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/dropfiles.h"
#include "door/base/halt.h"
#include "door/base/reset.h"
#include "door/startup.h"
#include "platform/fake/fake.h"
#include "tests/unit/support.h"

namespace {

const std::string Bells = "\a\a\xFE ";

enum class Ends { CrLf, Lf, Mixed };
const Ends AllEnds[] = {Ends::CrLf, Ends::Lf, Ends::Mixed};

std::string Join(const std::vector<std::string>& lines, Ends ends = Ends::CrLf) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        s += lines[i];
        bool crlf = ends == Ends::CrLf || (ends == Ends::Mixed && i % 2 == 0);
        s += crlf ? "\r\n" : "\n";
    }
    return s;
}

// The caller record a reader should leave; starts at the program-start values.
struct Caller {
    std::string Name, Location, Phone, Alias;
    bool Graphics = true;
    int16_t Security = 0;
    int32_t Baud = 0;
    int16_t Minutes = 60;
    bool ErrorCorrecting = false;
    int16_t Node = 1;
    int16_t Port = 0;
};

void ExpectCaller(const Caller& want) {
    const CallerInfoRecord& c = CallerInfo;
    EXPECT_EQ(c.CallerName, want.Name);
    EXPECT_EQ(c.CallerLocation, want.Location);
    EXPECT_EQ(c.CallerPhone, want.Phone);
    EXPECT_EQ(c.CallerAlias, want.Alias);
    EXPECT_EQ(c.GraphicsMode, want.Graphics);
    EXPECT_EQ(c.SecurityLevel, want.Security);
    EXPECT_EQ(c.BaudRate, want.Baud);
    EXPECT_EQ(c.MinutesAllowed, want.Minutes);
    EXPECT_EQ(c.ErrorCorrecting, want.ErrorCorrecting);
    EXPECT_EQ(c.NodeNumber, want.Node);
    EXPECT_EQ(c.ComPort, want.Port);
}

// ---- Realistic files, as the hosts write them

std::vector<std::string> DoorSys52() {
    return {"COM1:", "38400", "8", "2", "Y", "Y", "N", "Y", "Y", "John Q Public", "Springfield, IL",
            "217-555-0134", "217-555-0199", "SECRET", "110", "42", "03/14/94", "2700", "45", "GR", "24",
            "N", "1,2,3", "1", "12/31/99", "17", "Z", "5", "12", "0", "9999", "01/01/60", "C:\\BBS\\",
            "C:\\BBS\\GEN\\", "Jane Sysop", "Johnny", "00:00", "Y", "N", "Y", "7", "0", "03/13/94", "14:02",
            "09:15", "9999", "0", "120", "3400", "Nothing", "3", "7"};
}
Caller DoorSysCaller() {
    Caller c;
    c.Port = 1;
    c.Baud = 38400;
    c.Node = 2;
    c.Name = "John Q Public";
    c.Location = "Springfield, IL";
    c.Phone = "217-555-0134";
    c.Security = 110;
    c.Minutes = 45;
    c.Alias = "Johnny";
    c.ErrorCorrecting = true;
    return c;
}

std::vector<std::string> Dorinfo1() {
    return {"THE CASTLE BBS", "JANE", "SYSOP", "COM2", "19200 BAUD,N,8,1", "0", "JOHN", "PUBLIC",
            "SPRINGFIELD, IL", "1", "50", "38", "-1"};
}
Caller Dorinfo1Caller() {
    Caller c;
    c.Port = 2;
    c.Baud = 19200;
    c.Name = c.Alias = "JOHN PUBLIC";
    c.Location = "SPRINGFIELD, IL";
    c.Security = 50;
    c.Minutes = 38;
    return c;
}

std::vector<std::string> ChainTxt() {
    return {"12", "Johnny", "John Public", "", "33", "M", "0", "03/14/94", "80", "25", "60", "0", "0", "1",
            "1", "    2790.000", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "940314.LOG", "14400", "1",
            "The Castle", "Jane Sysop", "50520", "300", "0", "0", "0", "0", "8N1", "38400", "0"};
}
Caller ChainCaller() {
    Caller c;
    c.Alias = "Johnny";
    c.Name = "John Public";
    c.Security = 60;
    c.Minutes = 46;
    c.Baud = 14400;
    c.Port = 1;
    return c;
}

std::vector<std::string> CallinfoBbs() {
    return {"JOHN PUBLIC", "3", "SPRINGFIELD, IL", "20", "55", "COLOR", "SECRET", "1234", "30", "14:02",
            "14:02 03-14-94", "A", "0", "999", "0", "1024", "217-555-0134", "03-14-94 14:02", "NOVICE",
            "ALL", "03-14-94", "13", "24", "1", "0", "0", "8N1", "REMOTE", "COM1", "01-01-60", "9600",
            "FALSE", "MNP/ARQ", "03-14-94 14:02", "3", "0", "0"};
}
Caller CallinfoCaller() {
    Caller c;
    c.Name = c.Alias = "JOHN PUBLIC";
    c.Baud = 9600;
    c.Location = "SPRINGFIELD, IL";
    c.Security = 20;
    c.Minutes = 55;
    c.Phone = "217-555-0134";
    c.Port = 1;
    c.ErrorCorrecting = true;
    c.Node = 3;
    return c;
}

std::vector<std::string> SfdoorsDat() {
    return {"17", "John Public", "SECRET", "John", "2400", "1", "30", "50520", "C:\\SF\\", "TRUE", "25",
            "4", "10", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE", "TRUE", "0", "C:\\SF\\", "2", "0"};
}
Caller SfdoorsCaller() {
    Caller c;
    c.Name = c.Alias = "John Public";
    c.Baud = 2400;
    c.Port = 1;
    c.Minutes = 30;
    c.Security = 25;
    c.ErrorCorrecting = true;
    c.Node = 2;
    return c;
}

std::vector<std::string> TribbsSys() {
    return {"17", "John Public", "SECRET", "30", "N", "Y", "42", "217-555-0134", "Springfield, IL",
            "01/01/60", "3", "2", "14400", "38400", "Y", "Y", "Y", "The Castle BBS", "Johnny"};
}
Caller TribbsCaller() {
    Caller c;
    c.Name = "John Public";
    c.Security = 30;
    c.Minutes = 42;
    c.Node = 3;
    c.Port = 2;
    c.Baud = 14400;
    c.ErrorCorrecting = true;
    c.Alias = "Johnny";
    return c;
}

// ---- PCBOARD.SYS and USERS

struct PcbFields {
    std::string Rate = "2400 ";
    uint16_t Record = 2;
    std::string Name = "JOHN Q PUBLIC";
    char NamePad = ' ';
    int16_t Minutes = 45;
    uint8_t Node = 4;
    char Port = '1';
    char ErrorCorrected = '1';
    char Graphics = 'Y';
    size_t Size = 128;
};

std::string Padded(const std::string& s, size_t width, char pad = ' ') {
    std::string r = s.substr(0, width);
    r.resize(width, pad);
    return r;
}

void Put(std::string& rec, size_t offset, const std::string& bytes) { rec.replace(offset, bytes.size(), bytes); }

std::string Pcboard(const PcbFields& f) {
    std::string r(std::max<size_t>(f.Size, 128), '\0');
    Put(r, 0, "-1 0-1-1 ");                       // display, printer, bell, alarm, sysop flag
    Put(r, 9, std::string("-") + f.ErrorCorrected);
    r[11] = f.Graphics;
    r[12] = 'A';
    Put(r, 13, "38400");
    Put(r, 18, Padded(f.Rate, 5));
    r[23] = char(f.Record & 0xFF);
    r[24] = char(f.Record >> 8);
    Put(r, 25, Padded("JOHN", 15));
    Put(r, 40, Padded("SECRET", 12));
    Put(r, 56, "14:02");
    Put(r, 80, "    ");
    Put(r, 84, Padded(f.Name, 25, f.NamePad));
    r[109] = char(uint16_t(f.Minutes) & 0xFF);
    r[110] = char(uint16_t(f.Minutes) >> 8);
    r[111] = char(f.Node);
    Put(r, 112, "23:00");
    r[125] = f.Port;
    for (size_t i = 128; i < r.size(); ++i) r[i] = char('A' + i % 26); // the extended layout's fields
    r.resize(f.Size);
    return r;
}

struct UserRec {
    std::string Name, City, Phone;
    uint8_t Security;
};

std::string Users(const std::vector<UserRec>& users) {
    std::string all;
    for (const UserRec& u : users) {
        std::string r(400, ' ');
        Put(r, 0, Padded(u.Name, 25));
        Put(r, 25, Padded(u.City, 24));
        Put(r, 49, Padded("SECRET", 12));
        Put(r, 61, Padded(u.Phone, 13));
        Put(r, 74, Padded("217-555-0000", 13));
        Put(r, 87, "940314");
        r[107] = char(u.Security);
        for (size_t i = 108; i < 400; ++i) r[i] = '\0';
        all += r;
    }
    return all;
}

const std::vector<UserRec> ThreeUsers = {
    {"SYSOP", "HOMETOWN", "217-555-0001", 110},
    {"JOHN Q PUBLIC", "  SPRINGFIELD, IL", "217-555-0134", 20},
    {"ANN SMITH", "SHELBYVILLE", "", 255},
};

class DropFileTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        mkdir("bbs", 0777);
        DoorConfig.DropFilePath = "bbs/";
    }
    static ProgramEnd Read(const std::function<void()>& reader) { return RunToEnd(reader); }
    // Reads and expects a normal return with nothing on the console.
    static void ReadOk(const std::function<void()>& reader) {
        ProgramEnd end = Read(reader);
        EXPECT_EQ(end.Code, -1) << Fake::ConsoleOut();
        EXPECT_EQ(Fake::ConsoleOut(), "");
    }
    static void Fresh() {
        Fake::Reset();
        DoorResetState();
        DoorConfig.DropFilePath = "bbs/";
        std::filesystem::remove_all("bbs");
        std::filesystem::create_directory("bbs");
    }
};

// ---- Every text format, as written, with each kind of line end and name case

TEST_F(DropFileTest, TextFormatsAsHostsWriteThem) {
    std::vector<std::string> padded31 = DoorSys52();
    for (size_t i = 31; i < padded31.size(); ++i) padded31[i].clear();
    Caller padded31Caller = DoorSysCaller();
    padded31Caller.Alias.clear();
    padded31Caller.ErrorCorrecting = false;

    struct Case {
        const char* What;
        void (*Reader)();
        const char* Names[3]; // for CR LF, LF only, mixed
        std::vector<std::string> Lines;
        Caller Want;
    } cases[] = {
        {"DOOR.SYS 52 lines", ReadDoorSys, {"DOOR.SYS", "door.sys", "Door.Sys"}, DoorSys52(), DoorSysCaller()},
        {"DOOR.SYS 31 lines padded", ReadDoorSys, {"DOOR.SYS", "door.sys", "Door.Sys"}, padded31, padded31Caller},
        {"DORINFO1.DEF", ReadDorinfo1Def, {"DORINFO1.DEF", "dorinfo1.def", "Dorinfo1.Def"}, Dorinfo1(),
         Dorinfo1Caller()},
        {"CHAIN.TXT", ReadChainTxt, {"CHAIN.TXT", "chain.txt", "Chain.Txt"}, ChainTxt(), ChainCaller()},
        {"CALLINFO.BBS", ReadCallinfoBbs, {"CALLINFO.BBS", "callinfo.bbs", "CallInfo.bbs"}, CallinfoBbs(),
         CallinfoCaller()},
        {"SFDOORS.DAT", ReadSfdoorsDat, {"SFDOORS.DAT", "sfdoors.dat", "SFDoors.Dat"}, SfdoorsDat(),
         SfdoorsCaller()},
        {"TRIBBS.SYS", ReadTribbsSys, {"TRIBBS.SYS", "tribbs.sys", "TriBBS.Sys"}, TribbsSys(), TribbsCaller()},
    };
    for (const Case& c : cases) {
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(std::string(c.What) + " written as " + c.Names[e] + ", line ends " + std::to_string(e));
            Fresh();
            WriteFile(std::string("bbs/") + c.Names[e], Join(c.Lines, AllEnds[e]));
            ReadOk(c.Reader);
            ExpectCaller(c.Want);
        }
    }
}

// A drop file the door may read but not write is read (hosts leave them
// read-only to the door).
TEST_F(DropFileTest, ReadOnlyDropFileIsRead) {
    WriteFile("bbs/DOOR.SYS", Join(DoorSys52()));
    chmod("bbs/DOOR.SYS", 0444);
    ReadOk(ReadDoorSys);
    EXPECT_EQ(CallerInfo.CallerName, "John Q Public");
}

// ---- DOOR.SYS

TEST_F(DropFileTest, DoorSysEdgeCases) {
    struct Case {
        const char* What;
        std::vector<std::pair<int, std::string>> Lines; // line number (from 1), new text
        void (*Check)();
    } cases[] = {
        {"COM0: is local whatever the rate", {{1, "COM0:"}, {2, "38400"}},
         [] { EXPECT_EQ(CallerInfo.ComPort, 0); EXPECT_EQ(CallerInfo.BaudRate, 0);
              EXPECT_EQ(CallerInfo.NodeNumber, 2); EXPECT_EQ(CallerInfo.MinutesAllowed, 45); }},
        {"COM10: is port 1", {{1, "COM10:"}}, [] { EXPECT_EQ(CallerInfo.ComPort, 1); }},
        {"a short device name is port 0", {{1, "COM"}}, [] { EXPECT_EQ(CallerInfo.ComPort, 0); }},
        {"NG turns graphics off", {{20, "NG"}}, [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"gr in lower case turns graphics off", {{20, "gr"}}, [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"GR with a blank turns graphics off", {{20, "GR "}}, [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"N is no error correction", {{38, "N"}}, [] { EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
        {"a rate with letters behind", {{2, "38400BPS"}}, [] { EXPECT_EQ(CallerInfo.BaudRate, 38400); }},
        {"a rate past 16 bits", {{2, "115200"}}, [] { EXPECT_EQ(CallerInfo.BaudRate, 115200); }},
        {"a rate past 32 bits stops there", {{2, "99999999999"}},
         [] { EXPECT_EQ(CallerInfo.BaudRate, INT32_MAX); }},
        {"a word as the rate", {{2, "KB"}}, [] { EXPECT_EQ(CallerInfo.BaudRate, 0); }},
        {"unlimited minutes 65535", {{19, "65535"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); }},
        {"unlimited minutes 99999", {{19, "99999"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); }},
        {"minutes 32767", {{19, "32767"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); }},
        {"minutes far below", {{19, "-40000"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, -32768); }},
        {"minutes with decimals", {{19, "45.9"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 45); }},
        {"security past 16 bits", {{15, "70000"}}, [] { EXPECT_EQ(CallerInfo.SecurityLevel, 32767); }},
        {"node past 16 bits", {{4, "100000"}}, [] { EXPECT_EQ(CallerInfo.NodeNumber, 32767); }},
        {"an overlong name keeps 255 characters", {{10, std::string(300, 'A')}},
         [] { EXPECT_EQ(CallerInfo.CallerName, std::string(255, 'A'));
              EXPECT_EQ(CallerInfo.CallerLocation, "Springfield, IL"); }},
        {"an empty number line takes the next line's number", {{4, ""}},
         [] { EXPECT_EQ(CallerInfo.NodeNumber, 0); /* line 5 holds Y: a word, 0 */
              EXPECT_EQ(CallerInfo.CallerName, "Springfield, IL"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        std::vector<std::string> lines = DoorSys52();
        for (auto& [n, text] : c.Lines) lines[size_t(n - 1)] = text;
        WriteFile("bbs/DOOR.SYS", Join(lines));
        ReadOk(ReadDoorSys);
        c.Check();
    }
}

TEST_F(DropFileTest, ShortAndDamagedDoorSysReadAsTheRulesSay) {
    std::vector<std::string> full = DoorSys52();
    std::string twenty = Join(std::vector<std::string>(full.begin(), full.begin() + 20));
    std::string twelve = Join(std::vector<std::string>(full.begin(), full.begin() + 12));
    std::string noFinalEnd = Join(std::vector<std::string>(full.begin(), full.begin() + 38));
    noFinalEnd.resize(noFinalEnd.size() - 2);

    // Ends after line 20: no alias, the rest as written.
    WriteFile("bbs/DOOR.SYS", twenty);
    ReadOk(ReadDoorSys);
    EXPECT_EQ(CallerInfo.CallerAlias, "");
    EXPECT_TRUE(CallerInfo.GraphicsMode);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 45);

    // A Ctrl-Z after line 12 ends the file: the later fields read as empty
    // and zero, whatever follows it.
    Fresh();
    WriteFile("bbs/DOOR.SYS", twelve + "\x1a" + Join(std::vector<std::string>(full.begin() + 12, full.end())));
    ReadOk(ReadDoorSys);
    EXPECT_EQ(CallerInfo.CallerPhone, "217-555-0134");
    EXPECT_EQ(CallerInfo.SecurityLevel, 0);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 0);
    EXPECT_FALSE(CallerInfo.GraphicsMode);
    EXPECT_EQ(CallerInfo.CallerAlias, "");

    // The last line without its line end is still read.
    Fresh();
    WriteFile("bbs/DOOR.SYS", noFinalEnd);
    ReadOk(ReadDoorSys);
    EXPECT_TRUE(CallerInfo.ErrorCorrecting);

    // An empty file: every field empty or zero, no error.
    Fresh();
    WriteFile("bbs/DOOR.SYS", "");
    ReadOk(ReadDoorSys);
    Caller empty;
    empty.Graphics = false;
    empty.Minutes = 0;
    empty.Node = 0;
    ExpectCaller(empty);

    // Binary garbage: read as far as it goes, no failure, no text past 255.
    Fresh();
    std::string garbage;
    for (int i = 0; i < 4000; ++i) garbage += char((i * 7919 + 13) % 251 + (i % 3 == 0 ? 0 : 1));
    WriteFile("bbs/DOOR.SYS", garbage);
    EXPECT_EQ(Read(ReadDoorSys).Code, -1);
    EXPECT_LE(CallerInfo.CallerName.size(), 255u);
    EXPECT_LE(CallerInfo.CallerAlias.size(), 255u);
}

// ---- DORINFO1.DEF and CHAIN.TXT

TEST_F(DropFileTest, Dorinfo1EdgeCases) {
    struct Case {
        const char* What;
        std::vector<std::pair<int, std::string>> Lines;
        void (*Check)();
    } cases[] = {
        {"the rate is the first word", {{5, "2400 BAUD,N,8,1"}}, [] { EXPECT_EQ(CallerInfo.BaudRate, 2400); }},
        {"a rate joined to its format", {{5, "38400,N,8,1"}}, [] { EXPECT_EQ(CallerInfo.BaudRate, 38400); }},
        {"COM0 with rate 0 is local", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}},
         [] { EXPECT_EQ(CallerInfo.ComPort, 0); EXPECT_EQ(CallerInfo.BaudRate, 0); }},
        {"an empty last name leaves a trailing blank", {{8, ""}},
         [] { EXPECT_EQ(CallerInfo.CallerName, "JOHN "); EXPECT_EQ(CallerInfo.CallerAlias, "JOHN "); }},
        {"0 is no graphics", {{10, "0"}}, [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"long first and last names stop at 255", {{7, std::string(200, 'F')}, {8, std::string(200, 'L')}},
         [] { EXPECT_EQ(CallerInfo.CallerName, std::string(200, 'F') + " " + std::string(54, 'L')); }},
        {"unlimited minutes", {{12, "99999"}}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        std::vector<std::string> lines = Dorinfo1();
        for (auto& [n, text] : c.Lines) lines[size_t(n - 1)] = text;
        WriteFile("bbs/DORINFO1.DEF", Join(lines));
        ReadOk(ReadDorinfo1Def);
        c.Check();
    }
}

TEST_F(DropFileTest, ChainTxtSecondsBecomeMinutes) {
    struct Case {
        std::string Seconds;
        int16_t Minutes;
    } cases[] = {
        {"3600", 60},          {"59", 0},           {"40000", 666},      {"    2790.000", 46},
        {"1966020", 32767},    {"1966019", 32766},  {"99999999", 32767}, {"2147483647", 32767},
        {"-60", -1},           {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Seconds);
        Fresh();
        std::vector<std::string> lines = ChainTxt();
        lines.resize(16);
        lines[15] = c.Seconds;
        WriteFile("bbs/CHAIN.TXT", Join(lines));
        ReadOk(ReadChainTxt);
        EXPECT_EQ(CallerInfo.MinutesAllowed, c.Minutes);
    }
    // Nothing but what the format carries: node, location, phone and the
    // connection keep their defaults.
    Fresh();
    WriteFile("bbs/CHAIN.TXT", Join(ChainTxt()));
    ReadOk(ReadChainTxt);
    EXPECT_EQ(CallerInfo.NodeNumber, 1);
    EXPECT_FALSE(CallerInfo.ErrorCorrecting);
}

// ---- CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS

TEST_F(DropFileTest, CallinfoSpeedCodes) {
    struct Case {
        std::string Code;
        int32_t Rate;
    } cases[] = {
        {"0", 2400},  {"1", 300},    {"2", 1200},   {"3", 9600}, {"4", 19200}, {"5", 0},
        {"6", 38400}, {"7", 38400},  {"12", 38400}, {" 3", 9600}, {"3 ", 2400}, {"", 2400},
        {"x", 2400},  {"-1", 0},     {"3,N", 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code '" + c.Code + "'");
        Fresh();
        std::vector<std::string> lines = CallinfoBbs();
        lines[1] = c.Code;
        WriteFile("bbs/CALLINFO.BBS", Join(lines, Ends::Lf));
        ReadOk(ReadCallinfoBbs);
        EXPECT_EQ(CallerInfo.BaudRate, c.Rate);
    }
}

TEST_F(DropFileTest, CallinfoSfdoorsTribbsEdgeCases) {
    struct Case {
        const char* What;
        void (*Reader)();
        const char* File;
        std::vector<std::string> (*Lines)();
        size_t Keep; // lines kept (0: all)
        std::vector<std::pair<int, std::string>> Change;
        void (*Check)();
    } cases[] = {
        {"CALLINFO.BBS Normal Connection", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoBbs, 0,
         {{33, "Normal Connection"}}, [] { EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
        {"CALLINFO.BBS ending before line 33", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoBbs, 30, {},
         [] { EXPECT_TRUE(CallerInfo.ErrorCorrecting); EXPECT_EQ(CallerInfo.ComPort, 1);
              EXPECT_EQ(CallerInfo.NodeNumber, 0); }},
        {"CALLINFO.BBS color in lower case", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoBbs, 0, {{6, "color"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"CALLINFO.BBS MONO", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoBbs, 0, {{6, "MONO"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"SFDOORS.DAT FALSE", ReadSfdoorsDat, "SFDOORS.DAT", SfdoorsDat, 0, {{10, "FALSE"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"SFDOORS.DAT true in lower case", ReadSfdoorsDat, "SFDOORS.DAT", SfdoorsDat, 0, {{10, "true"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"SFDOORS.DAT no error correction", ReadSfdoorsDat, "SFDOORS.DAT", SfdoorsDat, 0, {{21, "FALSE"}},
         [] { EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
        {"SFDOORS.DAT unlimited time and a big port", ReadSfdoorsDat, "SFDOORS.DAT", SfdoorsDat, 0,
         {{7, "99999"}, {6, "40000"}},
         [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); EXPECT_EQ(CallerInfo.ComPort, 32767); }},
        {"TRIBBS.SYS ending before line 19", ReadTribbsSys, "TRIBBS.SYS", TribbsSys, 18, {},
         [] { EXPECT_EQ(CallerInfo.CallerAlias, ""); EXPECT_EQ(CallerInfo.CallerName, "John Public"); }},
        {"TRIBBS.SYS N flags", ReadTribbsSys, "TRIBBS.SYS", TribbsSys, 0, {{6, "N"}, {16, "N"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
        {"TRIBBS.SYS y in lower case", ReadTribbsSys, "TRIBBS.SYS", TribbsSys, 0, {{6, "y"}},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        std::vector<std::string> lines = c.Lines();
        for (auto& [n, text] : c.Change) lines[size_t(n - 1)] = text;
        if (c.Keep) lines.resize(c.Keep);
        WriteFile(std::string("bbs/") + c.File, Join(lines, Ends::Mixed));
        ReadOk(c.Reader);
        c.Check();
    }
}

// ---- PCBOARD.SYS with USERS

TEST_F(DropFileTest, PcboardRecordsAsHostsWriteThem) {
    Caller want;
    want.ErrorCorrecting = true;
    want.Baud = 2400;
    want.Name = want.Alias = "JOHN Q PUBLIC";
    want.Minutes = 45;
    want.Node = 4;
    want.Port = 1;
    want.Location = "SPRINGFIELD, IL";
    want.Phone = "217-555-0134";
    want.Security = 20;
    struct Case {
        const char* What;
        size_t Size;
        char Pad;
    } cases[] = {
        {"128 bytes, name padded with blanks", 128, ' '},
        {"128 bytes, name padded with zeros", 128, '\0'},
        {"144 bytes, name padded with blanks", 144, ' '},
        {"144 bytes, name padded with zeros", 144, '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        PcbFields f;
        f.Size = c.Size;
        f.NamePad = c.Pad;
        WriteFile("bbs/PCBOARD.SYS", Pcboard(f));
        WriteFile("bbs/USERS", Users(ThreeUsers));
        ReadOk(ReadPcboardSys);
        ExpectCaller(want);
    }
    // Names in lower case, as a Linux host may write them.
    Fresh();
    WriteFile("bbs/pcboard.sys", Pcboard({}));
    WriteFile("bbs/users", Users(ThreeUsers));
    ReadOk(ReadPcboardSys);
    EXPECT_EQ(CallerInfo.CallerName, "JOHN Q PUBLIC");
}

TEST_F(DropFileTest, PcboardFieldEdgeCases) {
    struct Case {
        const char* What;
        PcbFields F;
        void (*Check)();
    } cases[] = {
        {"rate padded on the left", {.Rate = " 2400"}, [] { EXPECT_EQ(CallerInfo.BaudRate, 2400); }},
        {"rate 38400 fills the field", {.Rate = "38400"}, [] { EXPECT_EQ(CallerInfo.BaudRate, 38400); }},
        {"Local is local mode", {.Rate = "Local"}, [] { EXPECT_EQ(CallerInfo.BaudRate, 0); }},
        {"a word is local mode", {.Rate = "ABCDE"}, [] { EXPECT_EQ(CallerInfo.BaudRate, 0); }},
        {"record 1 is the first 400 bytes", {.Record = 1},
         [] { EXPECT_EQ(CallerInfo.CallerLocation, "HOMETOWN"); EXPECT_EQ(CallerInfo.SecurityLevel, 110); }},
        {"the last record", {.Record = 3},
         [] { EXPECT_EQ(CallerInfo.CallerLocation, "SHELBYVILLE"); EXPECT_EQ(CallerInfo.CallerPhone, "");
              EXPECT_EQ(CallerInfo.SecurityLevel, 255); }},
        {"a name of 25 blanks", {.Name = ""}, [] { EXPECT_EQ(CallerInfo.CallerName, ""); }},
        {"no graphics, no error correction", {.ErrorCorrected = '0', .Graphics = 'N'},
         [] { EXPECT_FALSE(CallerInfo.GraphicsMode); EXPECT_FALSE(CallerInfo.ErrorCorrecting); }},
        {"port 0, node 255, negative minutes", {.Minutes = -5, .Node = 255, .Port = '0'},
         [] { EXPECT_EQ(CallerInfo.ComPort, 0); EXPECT_EQ(CallerInfo.NodeNumber, 255);
              EXPECT_EQ(CallerInfo.MinutesAllowed, -5); }},
        {"most minutes", {.Minutes = 32767}, [] { EXPECT_EQ(CallerInfo.MinutesAllowed, 32767); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        WriteFile("bbs/PCBOARD.SYS", Pcboard(c.F));
        WriteFile("bbs/USERS", Users(ThreeUsers));
        ReadOk(ReadPcboardSys);
        c.Check();
    }
}

// ---- Messages

// A drop file that exists but cannot be opened for reading: a FIFO (a
// regular file without read permission would do too, but root reads it).
void MakeUnopenable(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
// A drop file whose read fails: the kernel answers reads of this process's
// memory at address 0 with EIO.
void MakeUnreadable(const std::string& path) { ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0); }

TEST_F(DropFileTest, TextFormatMessages) {
    struct Case {
        void (*Reader)();
        std::string File;
        std::string ReadMessage;
    } cases[] = {
        {ReadDoorSys, "DOOR.SYS", "ERROR: Could not read from file: BBS/DOOR.SYS"},
        {ReadDoor32Sys, "DOOR32.SYS", "ERROR reading from file: BBS/DOOR32.SYS!"},
        {ReadDorinfo1Def, "DORINFO1.DEF", "ERROR reading from file: BBS/DORINFO1.DEF"},
        {ReadChainTxt, "CHAIN.TXT", "ERROR reading from file: BBS/CHAIN.TXT!"},
        {ReadCallinfoBbs, "CALLINFO.BBS", "ERROR reading from file: BBS/CALLINFO.BBS!"},
        {ReadSfdoorsDat, "SFDOORS.DAT", "ERROR reading from file: BBS/SFDOORS.DAT!"},
        {ReadTribbsSys, "TRIBBS.SYS", "ERROR reading from file: BBS/TRIBBS.SYS!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::string lower = c.File;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        struct Step {
            const char* What;
            void (*Make)(const std::string&);
            std::string Message;
        } steps[] = {
            {"missing", nullptr, "ERROR: BBS/" + c.File + " not found!"},
            {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0777); },
             "ERROR: BBS/" + c.File + " not found!"},
            {"cannot be opened", MakeUnopenable, "ERROR opening file:  BBS/" + c.File + "!"},
            {"cannot be read", MakeUnreadable, c.ReadMessage},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.What);
            Fresh();
            if (s.Make) s.Make("bbs/" + lower);
            ProgramEnd end = Read(c.Reader);
            EXPECT_EQ(end.Code, 0);
            EXPECT_FALSE(end.RuntimeError);
            EXPECT_EQ(Fake::ConsoleOut(), Bells + s.Message + "\r\n");
        }
    }
}

TEST_F(DropFileTest, PcboardMessagesInTheirOrder) {
    PcbFields record0;
    record0.Record = 0;
    PcbFields record4;
    record4.Record = 4;
    std::string users = Users(ThreeUsers);
    struct Case {
        const char* What;
        void (*Setup)(const std::string& users, const std::string& pcb0, const std::string& pcb4);
        std::string Message;
    } cases[] = {
        {"no PCBOARD.SYS", [](auto& u, auto&, auto&) { WriteFile("bbs/USERS", u); },
         "ERROR: BBS/PCBOARD.SYS not found!"},
        {"no USERS, before PCBOARD.SYS is opened", [](auto&, auto&, auto&) { MakeUnopenable("bbs/PCBOARD.SYS"); },
         "ERROR: BBS/USERS not found!"},
        {"PCBOARD.SYS cannot be opened",
         [](auto& u, auto&, auto&) { MakeUnopenable("bbs/PCBOARD.SYS"); WriteFile("bbs/USERS", u); },
         "ERROR opening file:  BBS/PCBOARD.SYS!"},
        {"PCBOARD.SYS of 127 bytes",
         [](auto& u, auto&, auto&) { WriteFile("bbs/PCBOARD.SYS", Pcboard({}).substr(0, 127));
                                     WriteFile("bbs/USERS", u); },
         "ERROR reading from file: BBS/PCBOARD.SYS!"},
        {"PCBOARD.SYS cannot be read",
         [](auto& u, auto&, auto&) { MakeUnreadable("bbs/PCBOARD.SYS"); WriteFile("bbs/USERS", u); },
         "ERROR reading from file: BBS/PCBOARD.SYS!"},
        {"USERS cannot be opened",
         [](auto&, auto&, auto&) { WriteFile("bbs/PCBOARD.SYS", Pcboard({})); MakeUnopenable("bbs/USERS"); },
         "ERROR opening file:  BBS/USERS!"},
        {"record 0", [](auto& u, auto& p0, auto&) { WriteFile("bbs/PCBOARD.SYS", p0); WriteFile("bbs/USERS", u); },
         "ERROR reading from file: BBS/USERS!"},
        {"a record past the end",
         [](auto& u, auto&, auto& p4) { WriteFile("bbs/PCBOARD.SYS", p4); WriteFile("bbs/USERS", u); },
         "ERROR reading from file: BBS/USERS!"},
        {"a cut last record",
         [](auto& u, auto&, auto&) { WriteFile("bbs/PCBOARD.SYS", Pcboard({.Record = 3}));
                                     WriteFile("bbs/USERS", u.substr(0, 1199)); },
         "ERROR reading from file: BBS/USERS!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        c.Setup(users, Pcboard(record0), Pcboard(record4));
        ProgramEnd end = Read(ReadPcboardSys);
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + c.Message + "\r\n");
    }
}

// The path in the messages is upper-cased; the file is found by its real
// name, in a directory given with either separator or none.
TEST_F(DropFileTest, PathFormsAndTheirMessages) {
    mkdir("Node1", 0777);
    WriteFile("Node1/door.sys", Join(DoorSys52(), Ends::Lf));
    const char* found[] = {"Node1/", "Node1\\", "./Node1/"};
    for (const char* path : found) {
        SCOPED_TRACE(path);
        Fake::Reset();
        DoorResetState();
        DoorConfig.DropFilePath = path;
        ReadOk(ReadDoorSys);
        EXPECT_EQ(CallerInfo.CallerName, "John Q Public");
    }
    Fake::Reset();
    DoorResetState();
    DoorConfig.DropFilePath = Dir + "/node2/";
    EXPECT_EQ(Read(ReadDoorSys).Code, 0);
    EXPECT_EQ(Fake::ConsoleOut(), Bells + "ERROR: " + DoorUpperCase(Dir) + "/NODE2/DOOR.SYS not found!\r\n");
}

// ---- DOOR32.SYS

// As today's hosts write it: a socket host (LF, lower-case name), the same
// host running the door on standard input and output, and a host that
// leaves the socket to the door's own options (handle -1, CR LF).
std::vector<std::string> Door32Socket() {
    return {"2", "14", "38400", "Synchronet BBS for Linux  Version 3.22a", "1", "Test Caller", "Tester", "50",
            "239", "1", "1"};
}
Caller Door32Caller() {
    Caller c;
    c.Name = "Test Caller";
    c.Alias = "Tester";
    c.Security = 50;
    c.Minutes = 239;
    c.Baud = 38400;
    return c;
}

TEST_F(DropFileTest, Door32SysAsHostsWriteIt) {
    std::vector<std::string> stdio = Door32Socket();
    stdio[0] = "0";
    stdio[1] = "-1";
    Caller stdioCaller = Door32Caller();
    stdioCaller.Baud = 0;
    Caller ownSocketCaller = Door32Caller();
    ownSocketCaller.Alias = "tester";
    ownSocketCaller.Security = 100;
    ownSocketCaller.Minutes = 546;
    ownSocketCaller.Baud = 115200;
    struct Case {
        const char* What;
        const char* Name;
        Ends LineEnds;
        std::vector<std::string> Lines;
        Caller Want;
        int16_t CommType;
        int32_t Handle;
    } cases[] = {
        {"socket host", "door32.sys", Ends::Lf, Door32Socket(), Door32Caller(), 2, 14},
        {"stdio host", "door32.sys", Ends::Lf, stdio, stdioCaller, 0, -1},
        {"host leaving the socket to the door", "DOOR32.SYS", Ends::CrLf,
         {"2", "-1", "115200", "Talvenor Test BBS", "1", "Test Caller", "tester", "100", "546", "1", "1"},
         ownSocketCaller, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        WriteFile(std::string("bbs/") + c.Name, Join(c.Lines, c.LineEnds));
        ReadOk(ReadDoor32Sys);
        ExpectCaller(c.Want);
        EXPECT_EQ(CallerInfo.CommType, c.CommType);
        EXPECT_EQ(CallerInfo.CommHandle, c.Handle);
    }
}

TEST_F(DropFileTest, Door32SysEdgeCases) {
    struct Case {
        const char* What;
        std::vector<std::pair<int, std::string>> Change;
        size_t Keep; // lines kept (0: all)
        void (*Check)();
    } cases[] = {
        {"serial: COM1 at the file's rate", {{1, "1"}, {2, "1234"}, {3, "19200"}}, 0,
         [] { EXPECT_EQ(CallerInfo.CommType, 1); EXPECT_EQ(CallerInfo.CommHandle, 1234);
              EXPECT_EQ(CallerInfo.ComPort, 1); EXPECT_EQ(CallerInfo.BaudRate, 19200); }},
        {"serial with rate 0 stays remote", {{1, "1"}, {3, "0"}}, 0,
         [] { EXPECT_EQ(CallerInfo.ComPort, 1); EXPECT_EQ(CallerInfo.BaudRate, 38400); }},
        {"socket with rate 0 stays remote", {{3, "0"}}, 0,
         [] { EXPECT_EQ(CallerInfo.ComPort, 0); EXPECT_EQ(CallerInfo.BaudRate, 38400); }},
        {"local whatever the rate", {{1, "0"}, {3, "57600"}}, 0,
         [] { EXPECT_EQ(CallerInfo.CommType, 0); EXPECT_EQ(CallerInfo.BaudRate, 0); }},
        {"emulation 0 is ASCII", {{10, "0"}}, 0, [] { EXPECT_FALSE(CallerInfo.GraphicsMode); }},
        {"other emulations take ANSI", {{10, "3"}}, 0, [] { EXPECT_TRUE(CallerInfo.GraphicsMode); }},
        {"numbers with blanks and words after them", {{1, " 2 telnet"}, {8, "50 "}, {11, "4 node"}}, 0,
         [] { EXPECT_EQ(CallerInfo.CommType, 2); EXPECT_EQ(CallerInfo.SecurityLevel, 50);
              EXPECT_EQ(CallerInfo.NodeNumber, 4); }},
        {"numbers beyond 16 bits stop at the limit", {{8, "70000"}, {9, "99999"}, {11, "-40000"}}, 0,
         [] { EXPECT_EQ(CallerInfo.SecurityLevel, 32767); EXPECT_EQ(CallerInfo.MinutesAllowed, 32767);
              EXPECT_EQ(CallerInfo.NodeNumber, -32768); }},
        {"a file ending after the alias", {}, 7,
         [] { EXPECT_EQ(CallerInfo.CallerAlias, "Tester"); EXPECT_EQ(CallerInfo.SecurityLevel, 0);
              EXPECT_EQ(CallerInfo.MinutesAllowed, 0); EXPECT_FALSE(CallerInfo.GraphicsMode);
              EXPECT_EQ(CallerInfo.NodeNumber, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        std::vector<std::string> lines = Door32Socket();
        for (auto& [n, text] : c.Change) lines[size_t(n - 1)] = text;
        if (c.Keep) lines.resize(c.Keep);
        WriteFile("bbs/door32.sys", Join(lines, Ends::Lf));
        ReadOk(ReadDoor32Sys);
        c.Check();
    }
}

// A line of a kind the door cannot serve is the file's reading failure, not
// a call that would wait on nothing.
TEST_F(DropFileTest, Door32SysUnknownLineKindIsAReadingFailure) {
    for (const char* type : {"3", "-1", "99999999999"}) {
        SCOPED_TRACE(type);
        Fresh();
        std::vector<std::string> lines = Door32Socket();
        lines[0] = type;
        WriteFile("bbs/door32.sys", Join(lines, Ends::Lf));
        ProgramEnd end = Read(ReadDoor32Sys);
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + "ERROR reading from file: BBS/DOOR32.SYS!\r\n");
    }
}

TEST_F(DropFileTest, Door32TypeInTheConfigurationReadsDoor32Sys) {
    for (const char* type : {"DOOR32", "door32", "Door32"}) {
        SCOPED_TRACE(type);
        Fresh();
        WriteFile("t.cfg", std::string(type) + "\nbbs\nB\nS\n0\n");
        WriteFile("bbs/door32.sys", Join(Door32Socket(), Ends::Lf));
        DoorParams = {"tvdoor", "t.cfg"};
        ReadOk(DoorReadConfig);
        EXPECT_EQ(CallerInfo.CallerName, "Test Caller");
        EXPECT_EQ(CallerInfo.CommType, 2);
    }
    Fresh();
    WriteFile("t.cfg", "door32\nbbs\nB\nS\n0\n");
    DoorParams = {"tvdoor", "t.cfg"};
    EXPECT_EQ(Read(DoorReadConfig).Code, 0);
    EXPECT_EQ(Fake::ConsoleOut(), Bells + "ERROR: BBS\\DOOR32.SYS not found!\r\n");
}

// ---- USERS.SYS beside PCBOARD.SYS

TEST_F(DropFileTest, PcboardUserFileNamedUsersSys) {
    std::vector<UserRec> others = ThreeUsers;
    others[1].City = "ELSEWHERE";
    struct Case {
        const char* What;
        std::vector<std::pair<const char*, std::string>> Files;
        std::string Location; // empty: the message below
        std::string Message;
    } cases[] = {
        {"only users.sys", {{"bbs/users.sys", Users(ThreeUsers)}}, "SPRINGFIELD, IL", ""},
        {"USERS first when both are there", {{"bbs/USERS", Users(ThreeUsers)}, {"bbs/USERS.SYS", Users(others)}},
         "SPRINGFIELD, IL", ""},
        {"USERS.SYS without the caller's record", {{"bbs/USERS.SYS", Users(ThreeUsers).substr(0, 400)}}, "",
         "ERROR reading from file: BBS/USERS.SYS!"},
        {"neither", {}, "", "ERROR: BBS/USERS not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Fresh();
        WriteFile("bbs/PCBOARD.SYS", Pcboard({}));
        for (auto& [name, bytes] : c.Files) WriteFile(name, bytes);
        if (c.Message.empty()) {
            ReadOk(ReadPcboardSys);
            EXPECT_EQ(CallerInfo.CallerLocation, c.Location);
            EXPECT_EQ(CallerInfo.SecurityLevel, 20);
        } else {
            EXPECT_EQ(Read(ReadPcboardSys).Code, 0);
            EXPECT_EQ(Fake::ConsoleOut(), Bells + c.Message + "\r\n");
        }
    }
}

// ---- A drop file named by its path

TEST(DropFileNames, FormatFromTheFileName) {
    struct Case {
        const char* Path;
        std::optional<DropFormat> Format;
    } cases[] = {
        {"door32.sys", DropFormat::Door32Sys},
        {"/var/sbbs/node1/DOOR32.SYS", DropFormat::Door32Sys},
        {"Door.Sys", DropFormat::DoorSys},
        {"dorinfo1.def", DropFormat::Dorinfo1Def},
        {"node2/DORINFO2.DEF", DropFormat::Dorinfo1Def},
        {"dorinfoa.def", DropFormat::Dorinfo1Def},
        {"dorinfo12.def", DropFormat::Dorinfo1Def},
        {"DORINFO.DEF", DropFormat::Dorinfo1Def},
        {"chain.txt", DropFormat::ChainTxt},
        {"PCBoard.Sys", DropFormat::PcboardSys},
        {"callinfo.bbs", DropFormat::CallinfoBbs},
        {"SFDOORS.DAT", DropFormat::SfdoorsDat},
        {"tribbs.sys", DropFormat::TribbsSys},
        {"drop.txt", std::nullopt},
        {"door.sys.bak", std::nullopt},
        {"mydoor.sys", std::nullopt},
        {"dorinfo-1.def", std::nullopt},
        {"dorinfo1.txt", std::nullopt},
        {"users", std::nullopt},
        {"door32.sys/", std::nullopt},
        {"door32.sys/drop", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DropFormatForName(c.Path), c.Format) << "'" << c.Path << "'";
}

TEST_F(DropFileTest, DropFileAtAPathInsteadOfTheConfiguredOne) {
    // The configured directory holds another caller's DOOR.SYS and USERS.
    DoorConfig.BbsType = "GAP";
    WriteFile("bbs/DOOR.SYS", Join(DoorSys52()));
    WriteFile("bbs/USERS", Users({{"X", "CONFIGURED", "", 1}}));
    mkdir("node7", 0777);
    const std::string node7 = Dir + "/node7/";

    WriteFile("node7/door32.sys", Join(Door32Socket(), Ends::Lf));
    ReadOk([&] { ReadDropFileAt(node7 + "door32.sys"); });
    EXPECT_EQ(CallerInfo.CallerName, "Test Caller");
    EXPECT_EQ(CallerInfo.CommType, 2);

    // A name that tells nothing: the configured type's format.
    Fake::Reset();
    DoorResetState();
    DoorConfig.DropFilePath = "bbs/";
    DoorConfig.BbsType = "gap";
    std::vector<std::string> other = DoorSys52();
    other[9] = "Sam Other";
    WriteFile("node7/caller.drop", Join(other, Ends::Lf));
    ReadOk([] { ReadDropFileAt("node7/caller.drop"); });
    EXPECT_EQ(CallerInfo.CallerName, "Sam Other");
    EXPECT_EQ(CallerInfo.CommType, -1);

    // PCBOARD.SYS finds its user file beside it, by either name.
    for (const char* users : {"node7/users", "node7/USERS.SYS"}) {
        SCOPED_TRACE(users);
        Fake::Reset();
        DoorResetState();
        DoorConfig.DropFilePath = "bbs/";
        std::filesystem::remove("node7/users");
        std::filesystem::remove("node7/USERS.SYS");
        WriteFile("node7/pcboard.sys", Pcboard({}));
        WriteFile(users, Users(ThreeUsers));
        ReadOk([] { ReadDropFileAt("node7/pcboard.sys"); });
        EXPECT_EQ(CallerInfo.CallerLocation, "SPRINGFIELD, IL");
    }

    // A file in the current directory, named without one.
    Fake::Reset();
    DoorResetState();
    WriteFile("DOOR32.SYS", Join(Door32Socket()));
    ReadOk([] { ReadDropFileAt("door32.sys"); });
    EXPECT_EQ(CallerInfo.CallerAlias, "Tester");
}

TEST_F(DropFileTest, DropFileAtAPathMessages) {
    mkdir("node7", 0777);
    WriteFile("node7/pcboard.sys", Pcboard({}));
    struct Case {
        const char* Path;
        const char* Type;
        std::string Message;
    } cases[] = {
        {"node7/door32.sys", "GAP", "ERROR: NODE7/DOOR32.SYS not found!"},
        {"node7/dorinfo2.def", "", "ERROR: NODE7/DORINFO2.DEF not found!"},
        {"node7/drop.txt", "wwiv", "ERROR: NODE7/DROP.TXT not found!"},
        {"node7/drop.txt", "none", "Error in configuration--invalid BBS type 'NONE'!"},
        {"node7/pcboard.sys", "GAP", "ERROR: NODE7/USERS not found!"},
        {"node7/", "GAP", "ERROR: NODE7/ not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        Fake::Reset();
        DoorResetState();
        DoorConfig.DropFilePath = "bbs/";
        DoorConfig.BbsType = c.Type;
        ProgramEnd end = RunToEnd([&] { ReadDropFileAt(c.Path); });
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::ConsoleOut(), Bells + c.Message + "\r\n");
    }
}

TEST(DropFileHelpers, TrimBlanksAndFileExists) {
    struct Case {
        std::string In, Out;
    } cases[] = {
        {"  John  ", "John"}, {"John", "John"}, {"", ""}, {"     ", ""},
        {" a b ", "a b"},     {"\tx ", "\tx"},  {std::string("\0 x", 3), std::string("\0 x", 3)},
    };
    for (const Case& c : cases) {
        std::string s = c.In;
        DoorTrimBlanks(s);
        EXPECT_EQ(s, c.Out) << "'" << c.In << "'";
    }
    EXPECT_FALSE(DoorFileExists(""));
    EXPECT_FALSE(DoorFileExists("/"));
    EXPECT_FALSE(DoorFileExists("/no/such/file"));
    EXPECT_TRUE(DoorFileExists("/proc/self/mem"));
}

} // namespace
