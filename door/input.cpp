// Key input: the key wait that also watches the carrier, the caller's time
// and the caller's silence; the line editor; the pager.
#include "door/input.h"

#include <string>

#include "door/caller.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/dosfile.h"
#include "door/multitask.h"
#include "door/output.h"
#include "door/reset.h"
#include "door/status.h"
#include "door/textfile.h"
#include "door/watch.h"
#include "platform/platform.h"

namespace {

constexpr size_t MaxLine = 255;

const std::string CarrierMessage = "Loss of Carrier Detected!  Returning to BBS!";
const std::string PagerPrompt = "<S>top, <N>onstop, <ENTER> to continue";

constexpr uint8_t Esc = 0x1B;
// The longest pause between two bytes of one key's sequence from the
// caller: they are sent together, but a slow line or a network may split
// them. A lone ESC waits this long before it counts as typed alone.
constexpr int SequenceGapMs = 250;

// A hang-up or a termination signal ends the call as a lost carrier does.
bool LineGone() { return PlatEndRequested() || (RemoteMode() && !ComCarrier()); }

uint8_t UpCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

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

// One key, and whether it came from the caller.
uint8_t ReadKey(bool& fromCaller) {
    for (;;) {
        if (int k = QuickKey(); k >= 0) {
            ++KeysSinceLook;
            ++BurstKeys;
            if (ComHasOutput()) ComFlush(); // what the last key wrote goes out as before
            fromCaller = true;
            return uint8_t(k);
        }
        int64_t second = PlatMonotonicMs() / 1000;
        CallWatch watch;
        WatchStart(watch);
        if (LineGone()) DoorEndWithMessage(CarrierMessage, false, EndReason::Carrier);
        DoorFlush();
        LastLookSecond = second;
        KeysSinceLook = 0;

        // Blocks between checks instead of spinning: the wait wakes for a key,
        // a received byte, a hang-up, an end request, or the next second of
        // the clock. A caller who has hung up is let go at once.
        while (!StatusKeyWaiting() && !(RemoteMode() && ComCharReady())) {
            if (LineGone()) DoorEndWithMessage(CarrierMessage, false, EndReason::Carrier);
            WatchLimits(watch);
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
            continue; // a function key was handled: start over
        }
        fromCaller = true;
        // Whatever it is, NUL included; the ring was just filled.
        int k = ComTakeBuffered();
        return k >= 0 ? uint8_t(k) : ComReadChar();
    }
}

// The caller's next byte of a key sequence, when it comes within the gap;
// -1 when it does not, or when a local key or the line's end wants the key
// wait's attention.
int SequenceByte() {
    int64_t until = PlatMonotonicMs() + SequenceGapMs;
    for (;;) {
        if (StatusKeyWaiting() || LineGone()) return -1;
        if (ComCharReady()) return ComReadChar();
        int64_t left = until - PlatMonotonicMs();
        if (left <= 0) return -1;
        PlatWaitEvent(int(left));
    }
}

// What followed a caller's ESC.
struct AfterEsc {
    bool Alone; // the ESC was a key of its own
    int Next;   // a byte that belongs to no sequence (a key), or -1
};

// The byte that should end a sequence: a final byte does; the gap cuts it
// short; any other byte breaks it off and is a key of its own.
AfterEsc SequenceEnd(int b, int lowestFinal) {
    if (b >= lowestFinal && b <= 0x7E) return {false, -1};
    return {false, b};
}

bool IsParameter(int b) { return b >= 0x20 && b <= 0x3F; } // parameters and intermediates

// A key's sequence is short. One that goes on longer is no key: it is
// broken off there, so that an endless one cannot keep the key wait from
// watching the call.
constexpr int MaxSequenceBytes = 32;

// Takes the rest of a key sequence from the caller, after its ESC: ESC [
// (parameters, intermediates, a final byte), ESC O (the same), the Linux
// console's ESC [ [ and a letter, ESC with intermediates and a final byte,
// and ESC with one character (ALT and a key).
AfterEsc SkipKeySequence() {
    int b = SequenceByte();
    for (int n = 0; b == Esc && n < MaxSequenceBytes; ++n) b = SequenceByte(); // ALT and a sequence, or ESC itself
    if (b < 0) return {true, -1};
    if (b == '[' || b == 'O') {
        bool csi = b == '[';
        b = SequenceByte();
        if (csi && b == '[') return SequenceEnd(SequenceByte(), 0x40);
        for (int n = 0; IsParameter(b) && n < MaxSequenceBytes; ++n) b = SequenceByte();
        return SequenceEnd(b, 0x40);
    }
    if (b >= 0x20 && b <= 0x2F) {
        for (int n = 0; b >= 0x20 && b <= 0x2F && n < MaxSequenceBytes; ++n) b = SequenceByte();
        return SequenceEnd(b, 0x30);
    }
    if (b >= 0x30 && b <= 0x7E) return {false, -1};
    return {true, b}; // a control or an eighth-bit byte: the ESC was alone
}

} // namespace

uint8_t DoorReadKey() {
    bool fromCaller = false;
    return ReadKey(fromCaller);
}

std::string DoorReadLine(bool printableOnly) {
    std::string line;
    int next = -1; // a caller's byte that broke off a key sequence
    for (;;) {
        bool fromCaller = true;
        uint8_t k = next >= 0 ? uint8_t(next) : ReadKey(fromCaller);
        next = -1;
        // A function or cursor key of the caller's terminal is a sequence
        // of bytes that means nothing here: it is dropped whole.
        if (k == Esc && fromCaller) {
            AfterEsc after = SkipKeySequence();
            next = after.Next;
            if (!after.Alone) continue;
        }
        // Many callers' terminals send DEL for their backspace key; where
        // DEL is not taken as a character it erases instead.
        if (printableOnly && k == 0x7F) k = '\b';
        if (k == '\b') {
            if (!line.empty()) {
                line.pop_back();
                DoorWrite("\b");
            }
        } else if (k == '\r') {
            DoorWriteLn();
            return line;
        } else if (printableOnly && (k < 0x20 || k == 0x7F)) {
            // not taken, not echoed
        } else if (line.size() < MaxLine) {
            // A full line takes nothing more, and shows nothing more, so the
            // screen never holds characters the line does not.
            line += char(k);
            DoorWrite(std::string(1, char(k)));
        }
    }
}

void DoorShowTextFile(const std::string& name, int16_t linesPerPage) {
    if (linesPerPage < 0) return;
    TextIn in;
    // Only lines are read, so the number rules never come into play. The
    // sysop may have written the file on Linux: a bare LF ends a line too.
    if (!TextOpen(in, DosResolve(name), TextRules{true, false, false})) return;
    bool nonstop = linesPerPage == 0;
    int count = 0;
    // The end is tested after the read: an empty file shows one empty line.
    do {
        DoorWriteLn(TextReadLine(in));
        ++count;
        if (nonstop || count < linesPerPage) continue;
        count = 0;
        int fore = DoorForeColor(), back = DoorBackColor();
        DoorSetColor(15, 0);
        DoorWrite(PagerPrompt);
        DoorSetColor(fore, back);
        uint8_t k;
        do k = UpCase(DoorReadKey());
        while (k != '\r' && k != 'N' && k != 'S');
        if (k == 'S') return; // the prompt stays
        if (k == 'N') nonstop = true;
        for (size_t i = 0; i < PagerPrompt.size(); ++i) DoorWrite("\b \b");
    } while (!TextEof(in));
}
