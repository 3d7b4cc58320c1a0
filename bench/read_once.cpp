// The reference of tvscores: the character file in the current directory
// read once through the game's reader, every record taken and dropped, and
// the players counted on standard output.
#include <cstdio>

#include "door/base/run.h"
#include "door/base/textfile.h"
#include "game/data/charfile.h"

namespace {

unsigned long Players = 0;

void ReadOnce() {
    TextIn in;
    OpenCharFile(in);
    while (!TextEof(in)) {
        ReadRecord(in);
        ++Players;
    }
    CheckCharFileText(in, CharFileName);
}

} // namespace

int main() {
    int code = RunProgramBody(ReadOnce, [] {});
    std::printf("%lu\n", Players);
    return code;
}
