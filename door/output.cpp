// Console output: every character the door shows goes to the local screen
// through the ANSI interpreter and, in remote mode, to the caller.
#include "door/output.h"

#include <string>

#include "door/ansi.h"
#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/reset.h"
#include "door/com.h"
#include "door/screen.h"
#include "door/status.h"

namespace {

// PC colour to ANSI colour digit: red and blue trade places.
constexpr char AnsiDigitOf[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// What is held for the caller goes out anyway past this much (a backlog of
// keys at a prompt that never clears the screen).
constexpr size_t HoldLimit = 16384;

struct RemoteHoldState {
    bool On = false;
    std::string Bytes;
};
RemoteHoldState Hold;
const DoorResetEntry RemoteHoldResetEntry([] { Hold = RemoteHoldState{}; });

void SendBytes(std::string_view bytes) {
    for (char c : bytes) ComSendChar(uint8_t(c));
}

} // namespace

void LocalWrite(std::string_view text) {
    for (char c : text) LocalAnsiChar(uint8_t(c));
}

void RemoteWrite(std::string_view text) {
    if (LineUtf8()) {
        RemoteWriteRaw(CharsetEncodeUtf8(text));
        return;
    }
    RemoteWriteRaw(text);
}

void RemoteWriteRaw(std::string_view bytes) {
    if (!Hold.On) {
        SendBytes(bytes);
        return;
    }
    Hold.Bytes.append(bytes);
    if (Hold.Bytes.size() >= HoldLimit) {
        SendBytes(Hold.Bytes);
        Hold.Bytes.clear();
    }
}

void RemoteHoldBegin() { Hold.On = true; }

void RemoteHoldRelease() {
    if (!Hold.On) return;
    Hold.On = false;
    SendBytes(Hold.Bytes);
    Hold.Bytes.clear();
}

bool RemoteHolding() { return Hold.On; }

std::string AnsiColorCode(uint8_t attr) {
    // Always a reset and both colours, so the caller's terminal never depends
    // on what came before.
    std::string s = "\x1b[0";
    if (attr & 0x80) s += ";5";
    if (attr & 0x08) s += ";1";
    s += ";3";
    s += AnsiDigitOf[attr & 7];
    s += ";4";
    s += AnsiDigitOf[(attr >> 4) & 7];
    s += 'm';
    return s;
}

void DoorWrite(std::string_view text) {
    LocalWrite(text);
    if (RemoteMode()) RemoteWrite(text);
}

void DoorWriteLn(std::string_view text) {
    DoorWrite(text);
    // The line end in grey on black, so a row that scrolls into view on
    // either screen starts with a black background.
    uint8_t saved = Scr.TextAttr;
    DoorSetColor(7, 0);
    // On the window's last row the line end scrolls the window (rows 1-23)
    // up. The caller's terminal scrolls the same rows inside a scrolling
    // region set for that one line feed, so the status rows below are never
    // written and a terminal of 24 rows never scrolls as a whole; the cursor
    // is put back on the window's last row after the region is lifted
    // (which homes it).
    bool scrolls = Scr.CursorRow == Scr.Window.Bottom && CallerInfo.GraphicsMode;
    std::string bottom = std::to_string(Scr.Window.Bottom);
    LocalWrite("\r\n");
    if (RemoteMode()) {
        if (scrolls) {
            std::string home = "\x1b[" + bottom + ";1H";
            RemoteWrite("\r\x1b[" + std::to_string(Scr.Window.Top) + ";" + bottom + "r" + home + "\n\x1b[r" + home);
        } else {
            RemoteWrite("\r\n");
        }
    }
    DoorSetColor(saved & 0x0F, saved >> 4);
}

void DoorWriteInt(int16_t value) { DoorWrite(std::to_string(value)); }
void DoorWriteIntLn(int16_t value) { DoorWriteLn(std::to_string(value)); }

void DoorBell() {
    // The caller hears it; the sysop's speaker stays quiet during a call.
    if (RemoteMode())
        RemoteWrite("\a");
    else
        LocalWrite("\a");
}

void DoorSetColor(int fore, int back) {
    if (!CallerInfo.GraphicsMode) return;
    // A background of 8-15 lands in bit 7: blink.
    std::string code = AnsiColorCode(uint8_t(fore | (back << 4)));
    LocalWrite(code);
    if (RemoteMode()) RemoteWrite(code);
}

int DoorForeColor() { return Scr.TextAttr & 0x0F; }
int DoorBackColor() { return Scr.TextAttr >> 4; }

void DoorClearScreen() {
    // Held output before a clear would only be wiped by it: the caller needs
    // just the colour in force, which every colour change sets whole.
    if (Hold.On) {
        Hold.Bytes.clear();
        if (CallerInfo.GraphicsMode) RemoteWrite(AnsiColorCode(Scr.TextAttr));
    }
    // ANSI-BBS terminals home the cursor on a clear, VT-style ones do not:
    // the home that follows makes every screen start at the top on both.
    if (CallerInfo.GraphicsMode)
        DoorWrite("\x1b[2J\x1b[H");
    else
        DoorWrite("\x0c");
    DrawStatusLine(false);
}

void DoorGotoXY(int column, int row) {
    if (!CallerInfo.GraphicsMode) return;
    DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

