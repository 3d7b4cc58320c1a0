// The call's clock. Times are seconds since midnight from the time of day,
// as on the PC; a call that passes midnight is counted across it once.
#include "door/clock.h"

#include "door/base/caller.h"
#include "door/base/reset.h"
#include "platform/platform.h"

CallStartTime CallStart;

namespace {

// A fresh call starts now.
const DoorResetEntry CallStartResetEntry(MarkCallStart);

constexpr int32_t SecondsPerDay = 86400;

} // namespace

void MarkCallStart() {
    PlatTime t = PlatGetTime();
    CallStart = CallStartTime{t.Hour, t.Minute, t.Second, t.Hundredths};
}

int32_t SecondsSince(int32_t from, int32_t now) { return now >= from ? now - from : now + SecondsPerDay - from; }

int UntilNextSecond() {
    int ms = 1000 - PlatGetTime().Hundredths * 10;
    return ms < 10 ? 10 : ms;
}

int32_t ClockSeconds() {
    PlatTime t = PlatGetTime();
    return t.Hour * 3600 + t.Minute * 60 + t.Second;
}

int16_t MinutesUsed() {
    int32_t start = CallStart.Hour * 3600 + CallStart.Minute * 60 + CallStart.Second;
    return int16_t(SecondsSince(start, ClockSeconds()) / 60);
}

int16_t DoorMinutesLeft() { return int16_t(CallerInfo.MinutesAllowed - MinutesUsed()); }
