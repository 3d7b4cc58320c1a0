// The table of selectors and the entries' helpers.
#include "fuzz/fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::literals;

namespace {

// The readers: line ends, Ctrl-Z, blanks, signs, digits, zero bytes, the
// flag letters.
constexpr std::string_view ReaderPieces[] = {
    "\r"sv, "\n"sv, "\x1a"sv, " "sv, "\t"sv, "-"sv, "+"sv, "0"sv, "1"sv, "2"sv, "3"sv, "4"sv, "5"sv, "6"sv,
    "7"sv, "8"sv, "9"sv, "\0"sv, "\xff"sv, "\x7f"sv, "Y"sv, "N"sv, "G"sv, "R"sv,
};
// UTF-8: leads of every length, continuations, overlong and surrogate
// forms, bytes UTF-8 never uses, XON and XOFF (the line takes them out).
constexpr std::string_view Utf8Pieces[] = {
    "a"sv, "\xc3\xbc"sv, "\xe2\x95\x90"sv, "\xf0\x9f\x98\x80"sv, "\xc3"sv, "\xe2\x95"sv, "\x80"sv, "\xbf"sv,
    "\xc0\xaf"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv, "\xf8"sv, "\xff"sv, "\x11"sv, "\x13"sv, "\0"sv,
};
// A terminal's answers and a caller's keys.
constexpr std::string_view ProbePieces[] = {
    "\x1b"sv, "\x1b[24;2R"sv, "\x1b[1;4R"sv, "\x1b["sv, ";"sv, "R"sv, "2"sv, "9"sv, "k"sv, "\r"sv,
    "\xc3\xbc"sv, "\xe2\x95"sv, "\x11"sv, "\x13"sv, "\0"sv,
};
// Command-line words, NUL between them.
constexpr std::string_view OptionPieces[] = {
    "\0"sv, "--stdio"sv, "--socket"sv, "--socket="sv, "--connect"sv, "--connect=[::1]:23"sv, "--raw"sv,
    "--node"sv, "--log"sv, "--drop-file"sv, "--charset"sv, "=utf8"sv, "=auto"sv, "/L"sv, "-1"sv, "="sv,
    ":"sv, "["sv, "]"sv, "65535"sv, "999999999"sv, "0"sv, "--"sv,
};
// Telnet: IAC and its commands, the options the door knows and the one it
// must never start (COMPRESS2, 86), the window size, CR NUL and CR LF.
constexpr std::string_view TelnetPieces[] = {
    "\xff"sv, "\xff\xff"sv, "\xff\xfa"sv, "\xff\xf0"sv, "\xff\xfd\x01"sv, "\xff\xfb\x03"sv, "\xff\xfe\x00"sv,
    "\xff\xfc\x18"sv, "\xff\xfd\x22"sv, "\xff\xfb\x1f"sv, "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"sv,
    "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0"sv, "\xff\xfa\x56\xff\xf0"sv, "\xff\xfb\x56"sv,
    "\xff\xf1"sv, "\xff\xf4"sv, "\r\0"sv, "\r\n"sv, "\r"sv, "\n"sv, "\0"sv, "a"sv, "\x11"sv, "\x13"sv,
};

// The league's packets: their words, tabs and line ends, numbers at and past
// their bounds, UTF-8 letters and controls, the HMAC line's start.
constexpr std::string_view LeaguePieces[] = {
    "\n"sv, "\t"sv, "TVLEAGUE 1\n"sv, "kind snapshot\n"sv, "kind ranking\n"sv, "kind nodes\n"sv,
    "league NORTH\n"sv, "game 4\n"sv, "from 2\n"sv, "to 1\n"sv, "seq 7\n"sv, "date 2027-01-03\n"sv,
    "players 1\n"sv, "boards 1\n"sv, "rows 1\n"sv, "p\t9\t500\t1\tHero\n"sv, "r\t2\t"sv,
    "b\t2\t21:1/102\tN\tS\t-\t0\n"sv, "hmac "sv, "0"sv, "9"sv, "10"sv, "32768"sv, "-1"sv, "\xc3\x87"sv,
    "\xc2\x9b"sv, "\x1b"sv, "\x9b"sv, "\r"sv,
};

} // namespace

const FuzzSelector FuzzSelectors[] = {
    {'0', "config", FuzzMachine::Fake, ReaderPieces},
    {'1', "door.sys", FuzzMachine::Fake, ReaderPieces},
    {'2', "dorinfo1.def", FuzzMachine::Fake, ReaderPieces},
    {'3', "chain.txt", FuzzMachine::Fake, ReaderPieces},
    {'4', "callinfo.bbs", FuzzMachine::Fake, ReaderPieces},
    {'5', "sfdoors.dat", FuzzMachine::Fake, ReaderPieces},
    {'6', "tribbs.sys", FuzzMachine::Fake, ReaderPieces},
    {'7', "pcboard.sys", FuzzMachine::Fake, ReaderPieces},
    {'8', "door32.sys", FuzzMachine::Fake, ReaderPieces},
    {'u', "utf8", FuzzMachine::Fake, Utf8Pieces},
    {'p', "probe", FuzzMachine::Fake, ProbePieces},
    {'o', "options", FuzzMachine::Fake, OptionPieces},
    {'t', "telnet", FuzzMachine::Posix, TelnetPieces},
    {'l', "league", FuzzMachine::Fake, LeaguePieces},
};
const size_t FuzzSelectorCount = std::size(FuzzSelectors);

const FuzzSelector& FuzzSelectorOf(uint8_t first) {
    for (const FuzzSelector& s : FuzzSelectors)
        if (uint8_t(s.Byte) == first) return s;
    return FuzzSelectors[first % FuzzSelectorCount];
}

const FuzzSelector* FuzzForced() {
    static const FuzzSelector* forced = [] {
        const char* name = std::getenv("TALVENOR_FUZZ_SELECTOR");
        if (name == nullptr || *name == '\0') return static_cast<const FuzzSelector*>(nullptr);
        for (const FuzzSelector& s : FuzzSelectors)
            if (std::strcmp(s.Name, name) == 0 || (name[1] == '\0' && name[0] == s.Byte)) return &s;
        std::fprintf(stderr, "fuzz: TALVENOR_FUZZ_SELECTOR: no selector '%s'\n", name);
        std::exit(2);
    }();
    return forced;
}

namespace {

std::string WorkDir;
int StartDir = -1;

void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir, ignored);
}

} // namespace

const FuzzSelector* FuzzPick(const uint8_t* data, size_t size, FuzzMachine machine) {
    if (size == 0) return nullptr;
    const FuzzSelector& s = FuzzSelectorOf(data[0]);
    if (s.Machine != machine) return nullptr;
    const FuzzSelector* forced = FuzzForced();
    return forced == nullptr || forced == &s ? &s : nullptr;
}

void FuzzBroken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

FuzzInWorkDir::FuzzInWorkDir() {
    if (WorkDir.empty()) {
        char dir[] = "/tmp/tvfuzz.XXXXXX";
        StartDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (StartDir < 0 || !mkdtemp(dir)) FuzzBroken("no work directory");
        WorkDir = dir;
        std::atexit(RemoveWorkDir);
    }
    if (chdir(WorkDir.c_str()) != 0) FuzzBroken("no work directory");
}

FuzzInWorkDir::~FuzzInWorkDir() {
    if (fchdir(StartDir) != 0) FuzzBroken("the starting directory is gone");
}

void FuzzInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
    static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(prefix.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

size_t FuzzWord(const uint8_t* data, size_t size, size_t at) {
    return size < at + 2 ? 0 : size_t(data[at]) | size_t(data[at + 1]) << 8;
}
