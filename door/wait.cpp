// The door's waits: the key wait, the hold of output, pauses, the probe's
// and the sequence skipper's waits, the chat's turns; the call's limits and
// its end with a message.
#include "door/wait.h"

#include <algorithm>

#include "door/base/caller.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/multitask.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/status.h"
#include "platform/platform.h"

namespace {

const std::string IdleMessage = "Keyboard input time has expired!";
const std::string TimeMessage = "Sorry, your time has expired!";
const std::string CarrierMessage = "Loss of Carrier Detected!  Returning to BBS!";

// Milliseconds of a line byte's wait per second asked for: 18 ticks of the
// PC timer.
constexpr int WaitMsPerSecond = 989;
// How often a wait looks at the carrier when nothing else wakes it.
constexpr int CarrierPollMs = 250;

// One look at the call while the caller holds output (XOFF): the sysop's
// keys, the idle and time limits, as at a key wait; the sysop's screen is
// brought up to date. May end the program; never sends.
void HoldLook(CallLimits& limits) {
    if (StatusKeysWhileHeld()) LimitsStart(limits);
    LimitsCheck(limits);
    ReleaseTimeSlice();
    // The sysop sees meanwhile what the caller will get, and the status line.
    ScrSync();
}

// Sends the line's output; while the caller holds it the door waits here,
// watching the call. Ending the call from here drops the output.
void SendAll() {
    CallLimits limits;
    bool watching = false;
    for (;;) {
        ComFlushResult r = ComFlush();
        if (r == ComFlushResult::Done) return;
        // Each hold after output went on is watched afresh.
        if (!watching || r == ComFlushResult::HeldAfterSending) LimitsStart(limits);
        watching = true;
        HoldLook(limits);
        PlatWaitEvent(UntilNextSecond(), true, ComCanTake());
    }
}

// A burst of the caller's keys, already in the ring, is taken without the
// key wait's full look at the call (the carrier's poll, the sysop's keys,
// the status line, the sysop's screen, and a read of the device) for each
// key: the look is made again when the ring is empty and the line has no
// more, after a ring's worth of keys, or when the clock's second changes
// (seen within ClockKeys keys). A wait that blocks always looks first, so a
// hang-up while the door waits is still seen at once.
constexpr int KeysPerLook = RxSize, ClockKeys = 64;
int64_t LastLookSecond = -1;
int KeysSinceLook = 0;
// The caller's keys since the last wait that blocked: this many make a flood.
constexpr int FloodKeys = 256, FloodPauseMs = 1;
int BurstKeys = 0;
const DoorResetEntry LastLookResetEntry([] {
    LastLookSecond = -1;
    KeysSinceLook = BurstKeys = 0;
});

// A backlog of the caller's bytes this long is more than a key's sequence,
// a line end or a name pasted at a prompt: keys typed ahead of the
// screens, whose drawing is held for the caller until the backlog runs out.
constexpr size_t HoldBacklog = 64;

// Taken a caller's key: hold what the door shows the caller while a
// backlog follows it, send what is held once the backlog is gone.
void HoldForBacklog() {
    if (ComBacklog() >= HoldBacklog)
        RemoteHoldBegin();
    else
        RemoteHoldRelease();
}

// The caller's next key when it may be taken without a look; -1 otherwise.
int QuickKey() {
    if (!RemoteMode() || KeysSinceLook >= KeysPerLook || !Status.KeptLocalKeys.empty()) return -1;
    // The clock and the end request are looked at every ClockKeys keys: a
    // key costs less than reading the clock.
    if (KeysSinceLook % ClockKeys == 0 && (PlatEndRequested() || PlatMonotonicMs() / 1000 != LastLookSecond))
        return -1;
    int k = ComTakeBuffered();
    if (k >= 0) return k;
    // A caller flooding the line is given a moment to fill a block, so that
    // the door reads it in one call instead of racing the line for a few
    // bytes at a time. The look is needed only when the caller has nothing
    // more to give.
    if (BurstKeys >= FloodKeys) PlatWaitEvent(FloodPauseMs, true, false);
    return ComCharReady() ? ComTakeBuffered() : -1;
}

} // namespace

void LimitsStart(CallLimits& limits) {
    limits.Mark = ClockSeconds();
    DrawStatusLine(false);
    limits.Idle = 0;
}

void LimitsCheck(CallLimits& limits) {
    int32_t now = ClockSeconds();
    if (SecondsSince(limits.Mark, now) > 60) {
        DrawStatusLine(false);
        limits.Mark = now;
        if (++limits.Idle >= 3) DoorEndWithMessage(IdleMessage, true, EndReason::Idle);
        ScrSync();
    }
    if (DoorMinutesLeft() < 1) DoorEndWithMessage(TimeMessage, true, EndReason::Time);
}

void DoorEndWithMessage(const std::string& message, bool pause, EndReason reason) {
    RemoteHoldRelease();
    ComDropHeldOutput();
    DoorGotoXY(1, 23);
    DoorSetColor(14, 0);
    DoorWriteLn();
    DoorWriteLn(message);
    if (pause) DoorDelay(1000);
    DoorFlush();
    DoorHalt(0, reason);
}

bool LineGone() { return PlatEndRequested() || (RemoteMode() && !ComCarrier()); }

void DoorEndForLineGone() { DoorEndWithMessage(CarrierMessage, false, EndReason::Carrier); }

void DoorFlush() {
    ScrSync();
    SendAll();
}

void DoorDelay(int ms) {
    DoorFlush();
    WaitPause(ms);
}

void WaitPause(int ms) {
    if (!Com.ComIsOpen) {
        PlatDelay(ms);
        return;
    }
    int64_t end = PlatMonotonicMs() + std::max(ms, 0);
    for (;;) {
        ComCharReady(); // takes in the caller's bytes
        int64_t left = end - PlatMonotonicMs();
        // A pause for a caller who has hung up is over: the next key wait
        // ends the call.
        if (left <= 0 || PlatEndRequested() || (RemoteMode() && !ComCarrier())) return;
        PlatWaitEvent(int(left), false, ComCanTake());
    }
}

int16_t WaitLineByte(int16_t seconds) {
    RemoteHoldRelease();
    SendAll(); // the caller must see what it is answering
    int64_t deadline = PlatMonotonicMs() + int64_t(seconds) * WaitMsPerSecond;
    for (;;) {
        if (!ComCarrier() || PlatEndRequested()) DoorHalt(0, EndReason::Carrier);
        if (ComCharReady()) return ComReadChar();
        int64_t left = deadline - PlatMonotonicMs();
        if (left <= 0) return -1;
        PlatWaitEvent(int(std::min<int64_t>(left, CarrierPollMs)), false);
    }
}

int WaitSequenceByte(int gapMs) {
    int64_t until = PlatMonotonicMs() + gapMs;
    for (;;) {
        if (StatusKeyWaiting() || LineGone()) return -1;
        if (ComCharReady()) return ComReadChar();
        int64_t left = until - PlatMonotonicMs();
        if (left <= 0) return -1;
        PlatWaitEvent(int(left));
    }
}

int WaitKey(bool& fromCaller) {
    for (;;) {
        if (int k = QuickKey(); k >= 0) {
            ++KeysSinceLook;
            ++BurstKeys;
            HoldForBacklog();
            if (ComHasOutput()) SendAll(); // what the last key wrote goes out as before
            fromCaller = true;
            return k;
        }
        int64_t second = PlatMonotonicMs() / 1000;
        CallLimits limits;
        LimitsStart(limits);
        if (LineGone()) DoorEndForLineGone();
        if (ComBacklog() < HoldBacklog) RemoteHoldRelease(); // the wait may block: the caller sees all
        DoorFlush();
        LastLookSecond = second;
        KeysSinceLook = 0;

        // Blocks between checks instead of spinning: the wait wakes for a key,
        // a received byte, a hang-up, an end request, or the next second of
        // the clock. A caller who has hung up is let go at once.
        while (!StatusKeyWaiting() && !(RemoteMode() && ComCharReady())) {
            if (LineGone()) DoorEndForLineGone();
            LimitsCheck(limits);
            ReleaseTimeSlice();
            PlatWaitEvent(UntilNextSecond());
            LastLookSecond = -1; // time went by: the next key looks again
            BurstKeys = 0;
        }

        // The sysop's key goes first, even when the caller's byte waits too.
        if (StatusKeyWaiting()) {
            uint8_t k = ReadLocalKey();
            if (k != 0) {
                fromCaller = false;
                return k;
            }
            if (Status.Asked != SysopAsk::None) {
                RemoteHoldRelease(); // the chat and the shell start from what the caller sees
                return -1;
            }
            continue; // a function key was handled: start over
        }
        fromCaller = true;
        // Whatever it is, NUL included; the ring was just filled.
        int k = ComTakeBuffered();
        if (k < 0) k = ComReadChar();
        HoldForBacklog();
        return k;
    }
}

void WaitTurn() {
    DoorFlush();
    PlatWaitEvent(UntilNextSecond());
}
