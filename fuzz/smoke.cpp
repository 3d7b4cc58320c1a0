// A deterministic run of a fuzz entry for `make test`: every seed of the
// corpus whose selector runs on the entry's machine, mutations of each, then
// pseudo-random inputs for those selectors, all from a fixed seed, so a
// failure shows again on the next run. The entry aborts on any broken rule;
// this driver only feeds it, and on a failure (an abort, a crash, a
// sanitizer's report) leaves the input at hand in smoke-failure-<selector>
// in the directory it was started in, ready to replay with libFuzzer or as
// the only seed of a smoke run.
//
//   fuzz_smoke <corpus directory> [random inputs] [mutations per seed]
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
// Built with AddressSanitizer (g++ says so with a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define SMOKE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMOKE_SANITIZED 1
#endif
#endif
#ifdef SMOKE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// An entry's set-up before the first input, where it has one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::string;

std::mt19937 Rng(20240531);

// 0 .. n-1 straight from the generator's output, the same on every library.
size_t Pick(size_t n) { return n == 0 ? 0 : size_t(Rng()) % n; }

// The input at hand, and where it goes when it fails: set before the run
// so that a dying process writes it with nothing but write(2).
const Bytes* Current = nullptr;
std::string FailurePrefix;
char FailurePath[4096];

void KeepFailingInput() {
    if (Current == nullptr) return;
    int fd = open(FailurePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t at = 0; at < Current->size();) {
        ssize_t n = write(fd, Current->data() + at, Current->size() - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    close(fd);
    const char note[] = "fuzz_smoke: the failing input is in ";
    if (write(2, note, sizeof note - 1) < 0 || write(2, FailurePath, std::strlen(FailurePath)) < 0 ||
        write(2, "\n", 1) < 0)
        return;
}

constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction Before[std::size(FatalSignals)];

// Keeps the input, then lets the handler that was there before (the
// platform's, which gives terminals back) or the default take the signal.
void OnFatalSignal(int sig) {
    KeepFailingInput();
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
        if (FatalSignals[i] == sig) sigaction(sig, &Before[i], nullptr);
    raise(sig);
}

void Run(const Bytes& in) {
    Current = &in;
    std::string path = FailurePrefix + (in.empty() ? "empty" : FuzzSelectorOf(uint8_t(in[0])).Name);
    std::snprintf(FailurePath, sizeof FailurePath, "%s", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    Current = nullptr;
}

// One of the pieces that matter to the input's selector.
Bytes Piece(const FuzzSelector& s) { return Bytes(s.Pieces[Pick(s.Pieces.size())]); }

Bytes Mutate(Bytes s) {
    const FuzzSelector& selector = FuzzSelectorOf(s.empty() ? 0 : uint8_t(s[0]));
    int steps = 1 + int(Pick(4));
    for (int i = 0; i < steps; ++i) {
        size_t at = Pick(s.size() + 1);
        switch (Pick(9)) {
        case 0: // change a byte
            if (!s.empty()) s[Pick(s.size())] = char(Rng());
            break;
        case 1: // put in a piece that matters
            s.insert(at, Piece(selector));
            break;
        case 2: // cut a piece out
            if (at < s.size()) s.erase(at, 1 + Pick(std::min<size_t>(s.size() - at, 40)));
            break;
        case 3: // cut the file short
            s.resize(at);
            break;
        case 4: // an overlong line
            s.insert(at, Bytes(250 + Pick(100), 'A'));
            break;
        case 5: // a number out of every range
            s.insert(at, Pick(2) ? "99999999999" : "-2147483649");
            break;
        case 6: // a piece twice
            if (at < s.size()) s.insert(at, s.substr(at, 1 + Pick(60)));
            break;
        case 7: // every CR LF to LF, or the other way round
            for (size_t p = 0; (p = s.find(Pick(2) ? "\r\n" : "\n", p)) != Bytes::npos;) {
                if (s[p] == '\r') s.erase(p, 1);
                else if (p == 0 || s[p - 1] != '\r') s.insert(p++, 1, '\r');
                ++p;
            }
            break;
        case 8: { // a flood of one piece, past the ring and the reads
            Bytes piece = Piece(selector), flood;
            for (size_t n = 100 + Pick(2000); n > 0; --n) flood += piece;
            s.insert(at, flood);
            break;
        }
        }
    }
    return s;
}

// The selectors of the entry's machine.
std::vector<const FuzzSelector*> Ours;

Bytes RandomInput() {
    const FuzzSelector& selector = *Ours[Pick(Ours.size())];
    Bytes s(1, selector.Byte);
    size_t len = Pick(700);
    bool text = Pick(4) != 0; // mostly pieces that matter, sometimes raw binary
    while (s.size() <= len) s += text && Pick(3) ? Piece(selector) : Bytes(1, char(Rng()));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_smoke <corpus directory> [random inputs] [mutations per seed]\n");
        return 2;
    }
    long randomInputs = argc > 2 ? std::atol(argv[2]) : 20000;
    long mutations = argc > 3 ? std::atol(argv[3]) : 500;
    FailurePrefix = (std::filesystem::current_path() / "smoke-failure-").string();
    if (LLVMFuzzerInitialize) {
        // The entry sees the program's name alone: the rest is the driver's.
        int n = 1;
        char* only[] = {argv[0], nullptr};
        char** given = only;
        LLVMFuzzerInitialize(&n, &given);
    }
    for (size_t i = 0; i < std::size(FatalSignals); ++i) {
        struct sigaction keep {};
        keep.sa_handler = OnFatalSignal;
        sigemptyset(&keep.sa_mask);
        sigaction(FatalSignals[i], &keep, &Before[i]);
    }
#ifdef SMOKE_SANITIZED
    __sanitizer_set_death_callback(KeepFailingInput);
#endif

    for (size_t i = 0; i < FuzzSelectorCount; ++i)
        if (FuzzSelectors[i].Machine == FuzzEntryMachine) Ours.push_back(&FuzzSelectors[i]);

    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> seeds;
    for (const auto& path : files) {
        std::ifstream f(path, std::ios::binary);
        Bytes seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!seed.empty() && FuzzSelectorOf(uint8_t(seed[0])).Machine == FuzzEntryMachine) seeds.push_back(seed);
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz_smoke: no seeds for this entry in %s\n", argv[1]);
        return 2;
    }

    long runs = 0;
    for (const Bytes& seed : seeds) {
        Run(seed);
        ++runs;
        for (long i = 0; i < mutations; ++i, ++runs) Run(Mutate(seed));
    }
    for (long i = 0; i < randomInputs; ++i, ++runs) Run(RandomInput());
    std::printf("fuzz_smoke: %ld inputs from %zu seeds, no failures\n", runs, seeds.size());
    return 0;
}
