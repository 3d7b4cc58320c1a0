// What the fuzz entries share: the one table of selectors, by which the
// first byte of an input says what the rest is, and the entries' helpers.
//
// The selectors run on one of two machines. The configuration and drop-file
// readers, the UTF-8 decoder, the terminal probe and the options run on the
// tests' stand-in machine (its clock moves at once, so a probe's waits cost
// nothing); telnet runs on the real line code over a socket pair. The real
// line and the stand-in both are the platform, so each machine is a program
// of its own (fuzz_door and fuzz_line), and each passes over an input that
// belongs to the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class FuzzMachine { Fake, Posix };

struct FuzzSelector {
    char Byte;          // the first byte that picks it
    const char* Name;   // what TALVENOR_FUZZ_SELECTOR and the README call it
    FuzzMachine Machine;
    // Pieces the smoke run puts into inputs for it: the bytes that matter.
    std::span<const std::string_view> Pieces;
};

// Every selector, in the order that a byte other than the named ones picks
// them (its value modulo their number).
extern const FuzzSelector FuzzSelectors[];
extern const size_t FuzzSelectorCount;

// The machine of the entry linked into this program (each entry defines it).
extern const FuzzMachine FuzzEntryMachine;

// The selector of an input's first byte.
const FuzzSelector& FuzzSelectorOf(uint8_t first);

// The selector TALVENOR_FUZZ_SELECTOR names (its name or its byte), nullptr
// when it is not set. It keeps a libFuzzer run on one selector: every input
// libFuzzer makes starts with its byte (mutator.cpp), and the entries pass
// over any other input (a seed of another selector).
const FuzzSelector* FuzzForced();

// The selector an entry runs for this input on its machine, or nullptr: an
// empty input, another machine's selector, or not the one forced.
const FuzzSelector* FuzzPick(const uint8_t* data, size_t size, FuzzMachine machine);

// A broken rule: says what and aborts, so libFuzzer and the smoke run both
// stop on it with the input at hand.
[[noreturn]] void FuzzBroken(const char* what);

// While it lives, the input runs in a directory of the entry's own making
// (the same for every input, removed at exit; files an input leaves are the
// entry's to remove); then the directory the program started in is current
// again, where libFuzzer keeps its corpus.
struct FuzzInWorkDir {
    FuzzInWorkDir();
    ~FuzzInWorkDir();
    FuzzInWorkDir(const FuzzInWorkDir&) = delete;
    FuzzInWorkDir& operator=(const FuzzInWorkDir&) = delete;
};

// An entry's LLVMFuzzerInitialize: libFuzzer writes a crash, a time-out or
// a leak in the directory it was started in (not the work directory),
// unless -artifact_prefix says otherwise.
void FuzzInitialize(int* argc, char*** argv);

// The little-endian 16-bit number at data[at], 0 when the input is shorter.
size_t FuzzWord(const uint8_t* data, size_t size, size_t at);
