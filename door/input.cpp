// Key input: the game's key wait over the door's wait (door/wait.h), with
// the sysop's chat and shell run from it; the line editor; the pager.
#include "door/input.h"

#include <string>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/textfile.h"
#include "door/chat.h"
#include "door/output.h"
#include "door/shell.h"
#include "door/status.h"
#include "door/wait.h"
#include "platform/keydecode.h"

namespace {

constexpr size_t MaxLine = 255;

const std::string PagerPrompt = "<S>top, <N>onstop, <ENTER> to continue";

constexpr uint8_t Esc = 0x1B;

uint8_t UpCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Runs what a sysop's key asked for at a key wait: the chat (not from
// inside it) or the shell.
void RunSysopAsk() {
    RemoteHoldRelease();
    SysopAsk asked = Status.Asked;
    Status.Asked = SysopAsk::None;
    if (asked == SysopAsk::Chat && !InChat) ChatMode();
    if (asked == SysopAsk::Shell) SysopShell();
}

// One key, and whether it came from the caller.
uint8_t ReadKey(bool& fromCaller) {
    for (;;) {
        int k = WaitKey(fromCaller);
        if (k >= 0) return uint8_t(k);
        RunSysopAsk();
    }
}

// What followed a caller's ESC.
struct AfterEsc {
    bool Alone; // the ESC was a key of its own
    int Next;   // a byte that belongs to no sequence (a key), or -1
};

// Takes the rest of a key sequence from the caller, after its ESC, as the
// grammar of what terminals send reads it (platform/keydecode.h); the wait
// gives the bytes, each within the gap. ESCs before a sequence are ALT and
// the sequence, or ESC itself. A sequence the gap cuts short is dropped, but
// for a lone ESC, which is a key; a byte that breaks one off is a key of its
// own. One that goes on past the cap is broken off there, so that an
// endless one cannot keep the key wait from watching the call.
AfterEsc SkipKeySequence() {
    KeySequence seq;
    bool lone = true; // nothing but ESC so far
    for (int escs = 0;;) {
        int b = WaitSequenceByte(KeySequenceGapMs);
        if (b < 0) return {lone, -1};
        KeySeqResult r = KeySequenceFeed(seq, uint8_t(b));
        switch (r.Step) {
        case KeySeqStep::More: lone = false; continue;
        case KeySeqStep::Done: return {false, -1};
        case KeySeqStep::TooLong: return {false, b};
        case KeySeqStep::Broken:
            if (r.LoneEsc && b == Esc && escs++ < KeySequenceMaxParams) continue;
            return {r.LoneEsc, b};
        }
    }
}

} // namespace

uint8_t DoorReadKey() {
    bool fromCaller = false;
    return ReadKey(fromCaller);
}

uint8_t DoorReadLocalKey() {
    uint8_t k = ReadLocalKey();
    if (k == 0) RunSysopAsk();
    return k;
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
                // A terminal takes a bare BS for a cursor move: the caller's
                // character is blanked too. The local screen's BS erases.
                LocalWrite("\b");
                if (RemoteMode()) RemoteWrite("\b \b");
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
