// The DOS queries that tell multitaskers apart: this machine has none of
// them, and answers as plain DOS does. The door's key wait blocks in the
// kernel instead, which is what giving the time slice away achieved there.
#include <sched.h>

#include "platform/platform.h"

PlatDosAnswers PlatQueryDos() { return PlatDosAnswers{}; }

void PlatReleaseTimeSlice(int kind) {
    if (kind != 0) sched_yield();
}
