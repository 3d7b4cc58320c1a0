// The sysop's chat with the caller: a split screen when the caller has ANSI,
// line by line when not.
#include "door/chat.h"

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/output.h"
#include "door/probe.h"
#include "door/screen.h"
#include "door/shell.h"
#include "door/status.h"
#include "door/wait.h"
#include "platform/platform.h"

bool InChat = false;

namespace {

const DoorResetEntry InChatResetEntry([] { InChat = false; });

// The whole local screen while the chat runs, and four rows of it for the
// chat's scrolling and word wrap.
Cell ChatScreen[ScreenCols * ScreenRows];
Cell ChatLines[4 * ScreenCols];

constexpr uint8_t Esc = 0x1B;
constexpr int SysopColour = 15, CallerColour = 11;

// One half of the split screen and where its writer stands.
struct ChatHalf {
    int Colour;
    int ScrollRow;   // a new line reaching this row scrolls the half
    int ContinueRow; // and goes on here
    int Col, Row;
};

void WriteChar(uint8_t c) { DoorWrite(std::string(1, char(c))); }

// ALT+D in the chat runs the shell; F10 there does nothing.
void RunShellIfAsked() {
    SysopAsk asked = Status.Asked;
    Status.Asked = SysopAsk::None;
    if (asked == SysopAsk::Shell) SysopShell();
}

// What a key typed in the chat shows. NUL, LF and form feed show nothing
// (a terminal's CR LF is one line end); DEL is the backspace key of many
// terminals; any other control character is shown in caret notation, ESC as
// ^[, so that neither side can move a cursor or clear a screen behind the
// chat's back.
std::string ChatKeyText(uint8_t k) {
    switch (k) {
    case 0:
    case '\n':
    case 0x0C: return {};
    case '\r': return "\r";
    case '\b':
    case 0x7F: return "\b";
    default: break;
    }
    if (k < 0x20) return {'^', char(k + 0x40)};
    return std::string(1, char(k));
}

void HalfNewLine(ChatHalf& h) {
    h.Col = 1;
    if (++h.Row == h.ScrollRow) {
        ScrollChatHalf(h.Colour);
        h.Row = h.ContinueRow;
    }
    DoorGotoXY(h.Col, h.Row);
}

// One character of a half: CR, BS or a character; a line holds 79.
void HalfChar(ChatHalf& h, uint8_t c) {
    if (c == '\r' || (c == ' ' && h.Col == ScreenCols - 1)) {
        HalfNewLine(h); // a blank at column 79 is not written
        return;
    }
    if (c == '\b') {
        if (h.Col > 1) {
            DoorWrite("\b \b");
            --h.Col;
        }
        return;
    }
    if (h.Col < ScreenCols) {
        WriteChar(c);
        ++h.Col;
        return;
    }
    SaveScreenRect(1, h.Row, ScreenCols, h.Row, ChatLines);
    std::string line, carried;
    for (int x = 0; x < ScreenCols - 1; ++x) line += char(ChatLines[x].Ch);
    WrapChatWord(line, carried, c);
    HalfNewLine(h);
    DoorWrite(carried);
    h.Col = int(carried.size()) + 1;
}

void SplitScreenChat() {
    // With ANSI the clear is the door's own: a VT-style terminal takes a
    // form feed for a line feed, which neither clears nor homes.
    if (CallerInfo.GraphicsMode)
        DoorClearScreen();
    else
        DoorWrite("\x0c");
    DoorGotoXY(1, 11);
    DoorSetColor(14, 0);
    DoorWrite(std::string(ScreenCols, '\xCD'));
    DoorGotoXY(33, 11);
    DoorWrite("[");
    DoorSetColor(10, 0);
    DoorWrite(" Chat Mode ");
    DoorSetColor(14, 0);
    DoorWrite("]");
    DoorGotoXY(1, 1);
    DoorSetColor(SysopColour, 0);

    ChatHalf sysop{SysopColour, 11, 5, 1, 1};
    ChatHalf caller{CallerColour, 22, 16, 1, 12};
    const ChatHalf* last = nullptr;
    for (;;) {
        bool fromCaller = false;
        if (!StatusKeyWaiting() && !(RemoteMode() && ComCharReady())) {
            // A hang-up signal: the key wait ends the call as on a lost carrier.
            if (PlatEndRequested()) WaitKey(fromCaller);
            WaitTurn();
            continue;
        }
        // Both sides' keys come through the key wait, which runs the sysop's
        // function keys and watches the line; the shell runs from here, the
        // chat is running already.
        int key = WaitKey(fromCaller);
        if (key < 0) {
            RunShellIfAsked();
            continue;
        }
        auto k = uint8_t(key);
        if (!fromCaller && k == Esc) return;
        std::string text = ChatKeyText(k);
        if (text.empty()) continue;
        ChatHalf& h = fromCaller ? caller : sysop;
        if (last != &h) {
            DoorSetColor(h.Colour, 0);
            DoorGotoXY(h.Col, h.Row);
            last = &h;
        }
        for (char c : text) HalfChar(h, uint8_t(c));
    }
}

// A key in line mode: CR leaves an empty line, blank and BS are written as
// they are, everything else may wrap.
void LineChatKey(uint8_t k) {
    for (char c : ChatKeyText(k)) {
        if (c == '\r') {
            DoorWriteLn();
            DoorWriteLn();
        } else if (c == ' ' || c == '\b') {
            WriteChar(uint8_t(c));
        } else {
            LineChatWrite(uint8_t(c));
        }
    }
}

void LineModeChat(int32_t mark) {
    DoorSetColor(13, 0);
    DoorWriteLn();
    DoorWriteLn("Chat mode entered..........");
    DoorWriteLn();
    for (;;) {
        if (LineGone()) DoorHalt(0, EndReason::Carrier);
        int32_t now = ClockSeconds();
        if (SecondsSince(mark, now) > 60) {
            DrawStatusLine(false);
            mark = now;
        }
        bool busy = false;
        if (StatusKeyWaiting()) {
            busy = true;
            DoorSetColor(SysopColour, 0);
            uint8_t k = ReadLocalKey();
            RunShellIfAsked();
            if (k == Esc) break;
            LineChatKey(k);
        }
        if (RemoteMode() && ComCharReady()) {
            busy = true;
            DoorSetColor(CallerColour, 0);
            LineChatKey(ComReadChar());
        }
        if (!busy) WaitTurn(); // nothing to do before the next key, byte or second
    }
    InChat = false;
    DoorSetColor(13, 0);
    DoorWriteLn();
    DoorWriteLn("Chat mode ended..........");
    DoorDelay(1000);
}

} // namespace

void ScrollChatHalf(int colour) {
    bool sysop = colour == SysopColour;
    int top = sysop ? 1 : 12;
    SaveScreenRect(1, top + 6, ScreenCols, top + 9, ChatLines);
    DoorGotoXY(1, top);
    for (int i = 0; i < 10; ++i) DoorWriteLn("\x1b[K");
    DoorGotoXY(1, top);
    DoorSetColor(colour, 0);
    std::string text;
    for (const Cell& c : ChatLines) text += char(c.Ch);
    DoorWrite(text);
}

void WrapChatWord(std::string& line, std::string& carried, uint8_t k) {
    carried.clear();
    if (k == ' ') return;
    size_t blank = line.find_last_of(' ');
    if (blank == std::string::npos) {
        DoorWriteLn();
        carried = std::string(1, char(k));
        return;
    }
    // From column 80 back to the blank's column, blanking on the way.
    for (size_t i = blank; i < line.size(); ++i) DoorWrite("\b \b");
    carried = line.substr(blank + 1) + char(k);
    line.resize(blank);
}

void LineChatWrite(uint8_t k) {
    if (ScrWhereX() != ScreenCols) {
        WriteChar(k);
        return;
    }
    int row = Scr.Window.Top + ScrWhereY() - 1;
    SaveScreenRect(1, row, ScreenCols - 1, row, ChatLines);
    int p = 0; // a blank in column 1 does not count
    for (int x = ScreenCols - 1; x >= 2 && p == 0; --x)
        if (ChatLines[x - 1].Ch == ' ') p = x;
    if (p == 0) {
        WriteChar(k); // the line wraps
        return;
    }
    for (int i = 0; i < ScreenCols - 1 - p; ++i) DoorWrite("\b \b");
    DoorWriteLn(" ");
    std::string rest;
    for (int x = p + 1; x <= ScreenCols - 1; ++x) rest += char(ChatLines[x - 1].Ch);
    DoorWrite(rest);
    WriteChar(k);
}

void ChatMode() {
    InChat = true;
    int32_t mark = ClockSeconds();
    int col = ScrWhereX(), row = ScrWhereY();
    int fore = DoorForeColor(), back = DoorBackColor();
    SaveScreenRect(1, 1, ScreenCols, ScreenRows, ChatScreen);
    if (CallerInfo.GraphicsMode || DetectAnsi())
        SplitScreenChat();
    else
        LineModeChat(mark);

    InChat = false;
    DoorSetColor(fore, back);
    DoorClearScreen();
    RepaintScreen(ChatScreen);
    DoorSetColor(fore, back);
    DoorWrite(" \b");
    DoorGotoXY(col, row);
}
