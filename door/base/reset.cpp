#include "door/base/reset.h"

#include <vector>

namespace {

// Built on first use: entries register while the program's globals are
// initialised, in whatever order the files were linked.
std::vector<void (*)()>& Entries() {
    static std::vector<void (*)()> entries;
    return entries;
}

} // namespace

DoorResetEntry::DoorResetEntry(void (*reset)()) { Entries().push_back(reset); }

void DoorResetState() {
    for (void (*reset)() : Entries()) reset();
}
