// Key input and the call's clock: the key wait that also watches the carrier,
// the caller's time and the caller's silence; the line editor; the pager.
#include <string>

#include "door/com.h"
#include "door/console.h"
#include "door/door.h"
#include "door/dosfile.h"
#include "door/multitask.h"
#include "door/screen.h"
#include "door/status.h"
#include "door/textfile.h"
#include "platform/platform.h"

CallStartTime CallStart;

namespace {

constexpr int32_t SecondsPerDay = 86400;
constexpr size_t MaxLine = 255;

const std::string CarrierMessage = "Loss of Carrier Detected!  Returning to BBS!";
const std::string IdleMessage = "Keyboard input time has expired!";
const std::string TimeMessage = "Sorry, your time has expired!";
const std::string PagerPrompt = "<S>top, <N>onstop, <ENTER> to continue";

// A hang-up or a termination signal ends the call as a lost carrier does.
bool LineGone() { return PlatEndRequested() || (RemoteMode() && !ComCarrier()); }

uint8_t UpCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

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

void DoorEndWithMessage(const std::string& message, bool pause) {
    DoorGotoXY(1, 23);
    DoorSetColor(14, 0);
    DoorWriteLn();
    DoorWriteLn(message);
    if (pause) DoorDelay(1000);
    DoorFlush();
    DoorHalt(0);
}

uint8_t DoorReadKey() {
    for (;;) {
        int32_t mark = ClockSeconds();
        DrawStatusLine(false);
        int idle = 0;
        if (LineGone()) DoorEndWithMessage(CarrierMessage, false);
        DoorFlush();

        // Blocks between checks instead of spinning: the wait wakes for a key,
        // a received byte, an end request, or the next second of the clock.
        while (!PlatKeyPressed() && !(RemoteMode() && ComCharReady())) {
            if (PlatEndRequested()) DoorEndWithMessage(CarrierMessage, false);
            int32_t now = ClockSeconds();
            if (SecondsSince(mark, now) > 60) {
                DrawStatusLine(false);
                mark = now;
                if (++idle >= 3) DoorEndWithMessage(IdleMessage, true);
                ScrSync();
            }
            if (DoorMinutesLeft() < 1) DoorEndWithMessage(TimeMessage, true);
            ReleaseTimeSlice();
            PlatWaitEvent(UntilNextSecond());
        }

        // The sysop's key goes first, even when the caller's byte waits too.
        if (PlatKeyPressed()) {
            uint8_t k = ReadLocalKey();
            if (k != 0) return k;
            continue; // a function key was handled: start over
        }
        return ComReadChar(); // whatever it is, NUL included
    }
}

std::string DoorReadLine(bool printableOnly) {
    std::string line;
    for (;;) {
        uint8_t k = DoorReadKey();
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
