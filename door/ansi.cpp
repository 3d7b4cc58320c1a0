// The local ANSI interpreter. It understands the sequences the door itself
// sends (colours, cursor placement, clearing) and a few more; anything else
// is dropped without a trace. The collected text of the open sequence is the
// whole state, so a sequence split over two writes is understood.
#include "door/ansi.h"

#include "door/door.h"
#include "door/screen.h"

std::string AnsiPending;
uint8_t AnsiSavedRow = 1, AnsiSavedCol = 1;

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr size_t MaxPending = 255;

// ANSI colour digit to PC colour: red and blue trade places.
constexpr uint8_t PcColorOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Appends to the open sequence; past the limit the end is lost.
void Collect(uint8_t c) {
    if (AnsiPending.size() < MaxPending) AnsiPending += char(c);
}

// A relative move; a target outside the window is not taken.
void MoveBy(int dx, int dy) { ScrGotoXY(ScrWhereX() + dx, ScrWhereY() + dy); }

// SGR: the colour list.
void ApplyColors(std::string_view params) {
    for (;;) {
        int16_t n = ParseAnsiNumber(params);
        if (n == 0)
            TextAttr = 0x07;
        else if (n == 1)
            TextAttr = uint8_t(TextAttr | 0x08);
        else if (n == 5)
            TextAttr = uint8_t(TextAttr | 0x80);
        else if (n >= 30 && n <= 37)
            TextAttr = uint8_t((TextAttr & 0xF8) | PcColorOf[n - 30]);
        else if (n >= 40 && n <= 47)
            TextAttr = uint8_t((TextAttr & 0x8F) | (PcColorOf[n - 40] << 4));
        if (params.empty() || params.front() != ';') return;
        params.remove_prefix(1);
    }
}

// Plain text.
void PlainChar(uint8_t c) {
    switch (c) {
    case Esc: AnsiPending = char(Esc); return;
    case 0: return; // NUL: nothing
    case '\b':
    case 0x7F: // BS, DEL: erase the cell to the left
        if (ScrWhereX() > 1) {
            ScrWriteChar('\b');
            ScrWriteChar(' ');
            ScrWriteChar('\b');
        }
        return;
    case '\t': // HT: blanks up to the next of columns 1, 9, 17 ...
        do ScrWriteChar(' ');
        while ((ScrWhereX() - 1) % 8 != 0);
        return;
    case 0x0C: ScrClear(); return; // FF: clear the window
    default: ScrWriteChar(c); return;
    }
}

// ESC seen, nothing after it yet.
void EscChar(uint8_t c) {
    if (c == '[') {
        AnsiPending += '[';
        return;
    }
    // Not a sequence: the ESC shows as its glyph. A second ESC opens anew.
    ScrWriteChar(Esc);
    if (c == Esc) return;
    ScrWriteChar(c);
    AnsiPending.clear();
}

// ESC [ seen, no parameter yet.
void CsiChar(uint8_t c) {
    if (IsDigit(c)) {
        Collect(c);
        return;
    }
    AnsiPending.clear();
    switch (c) {
    case 's': // SCP: save the position
        AnsiSavedRow = uint8_t(ScrWhereY());
        AnsiSavedCol = uint8_t(ScrWhereX());
        break;
    case 'u': ScrGotoXY(AnsiSavedCol, AnsiSavedRow); break; // RCP
    case 'K': ScrClearEol(); break;                          // EL
    case 'H':
    case 'F': ScrGotoXY(1, 1); break; // CUP: home
    case 'A': MoveBy(0, -1); break;   // CUU
    case 'B': MoveBy(0, 1); break;    // CUD
    case 'C': MoveBy(1, 0); break;    // CUF
    case 'D': MoveBy(-1, 0); break;   // CUB
    default: break;                   // ';' and anything else: dropped
    }
}

// ESC [ and parameters seen.
void ParamChar(uint8_t c) {
    if (IsDigit(c) || c == ';') {
        Collect(c);
        return;
    }
    std::string text = AnsiPending.substr(2);
    text += char(c);
    AnsiPending.clear();
    std::string_view p = text;
    switch (c) {
    case 'H':
    case 'F': { // CUP: row;column
        int16_t row = ParseAnsiNumber(p);
        if (p.front() != ';') {
            ScrGotoXY(1, row);
        } else {
            p.remove_prefix(1);
            if (IsDigit(uint8_t(p.front()))) {
                int16_t col = ParseAnsiNumber(p);
                ScrGotoXY(col, row);
            }
        }
        break;
    }
    case 'A': MoveBy(0, -ParseAnsiNumber(p)); break;
    case 'B': MoveBy(0, ParseAnsiNumber(p)); break;
    case 'C': MoveBy(ParseAnsiNumber(p), 0); break;
    case 'D': MoveBy(-ParseAnsiNumber(p), 0); break;
    case 'J': // ED: only the whole window
        if (ParseAnsiNumber(p) == 2) ScrClear();
        break;
    case 'm': ApplyColors(p); break; // SGR
    default: break;
    }
}

} // namespace

void AnsiReset() {
    AnsiPending.clear();
    AnsiSavedRow = AnsiSavedCol = 1;
}

void LocalAnsiChar(uint8_t c) {
    if (AnsiPending.empty())
        PlainChar(c);
    else if (AnsiPending.size() == 1)
        EscChar(c);
    else if (AnsiPending.size() == 2)
        CsiChar(c);
    else
        ParamChar(c);
}

int16_t ParseAnsiNumber(std::string_view& text) {
    // 16-bit arithmetic: an absurdly long number wraps rather than overflows.
    uint16_t value = 0;
    while (!text.empty() && IsDigit(uint8_t(text.front()))) {
        value = uint16_t(value * 10u + uint16_t(text.front() - '0'));
        text.remove_prefix(1);
    }
    return int16_t(value);
}
