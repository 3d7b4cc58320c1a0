// The DOS multitasker the door runs under, found once at start-up, and the
// way to give the rest of a time slice back to it while waiting for a key.
#pragma once

#include <cstdint>

// 0 none, 1 DESQview, 2 Windows in enhanced mode, 3 OS/2 reporting DOS
// 20.00-20.09, 4 OS/2 reporting 20.10 or later.
extern int16_t MultitaskerKind;

// Asks kinds 1 to 4 in that order; the first that answers wins, else 0.
// Sets MultitaskerKind.
int16_t DetectMultitasker();
// Gives the time slice back as MultitaskerKind takes it; nothing for kind 0.
void ReleaseTimeSlice();
