// Putting the program's state back as it was at the start: the tests run
// many calls in one process. The state lives in a few records (and the
// values the documents name on their own); each registers its reset right
// beside its definition,
//
//     ScrState Scr;
//     const DoorResetEntry ScrResetEntry(ScrReset);
//
// so DoorResetState covers whatever is linked into the program, door and
// game alike, and no list of them is kept anywhere.
#pragma once

struct DoorResetEntry {
    explicit DoorResetEntry(void (*reset)());
};

// Runs every registered reset.
void DoorResetState();
