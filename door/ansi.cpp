// The local ANSI interpreter. It understands the sequences the door itself
// sends (colours, cursor placement, clearing) and a few more; anything else
// is dropped without a trace.
//
// It is a state machine over four stages. Each stage has a table of byte
// ranges that covers every byte; the row a byte falls in names the handler
// that acts on it and the stage that follows. Handlers that end a sequence
// act on its final byte with the numbers already read.
#include "door/ansi.h"

#include <span>

#include "door/base/reset.h"
#include "door/screen.h"

AnsiState Ansi;

namespace {

const DoorResetEntry AnsiResetEntry(AnsiReset);

constexpr uint8_t Esc = 0x1B;

// ANSI colour digit to PC colour: red and blue trade places.
constexpr uint8_t PcColorOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---- Plain text

// Hands the byte to the text driver as it is.
void Print(uint8_t c) { ScrWriteChar(c); }

// BS, DEL: erases the cell to the left; nothing in column 1.
void Erase(uint8_t) {
    if (ScrWhereX() > 1) {
        ScrWriteChar('\b');
        ScrWriteChar(' ');
        ScrWriteChar('\b');
    }
}

// HT: blanks up to the next of columns 1, 9, 17 ..., at least one.
void Tab(uint8_t) {
    do ScrWriteChar(' ');
    while ((ScrWhereX() - 1) % 8 != 0);
}

// FF: clears the window and homes the cursor.
void FormFeed(uint8_t) { ScrClear(); }

// ---- After ESC

// A second ESC: the first shows as its glyph, the second stays open.
void PrintEsc(uint8_t) { ScrWriteChar(Esc); }

// Not a sequence: the ESC shows as its glyph, and the byte goes to the text
// driver as it is (a TAB or NUL here is a glyph, not a control).
void PrintEscAnd(uint8_t c) {
    ScrWriteChar(Esc);
    ScrWriteChar(c);
}

// ESC [: begins the first number, so a digit always has one to go to.
void CsiBegin(uint8_t) {
    Ansi.Params[0] = 0;
    Ansi.ParamCount = 1;
    Ansi.ParamBytes = 0;
}

// ---- Numbers

// Counts a parameter byte; false when the sequence is full and the byte lost.
bool Collect() {
    if (Ansi.ParamBytes == AnsiMaxParamBytes) return false;
    ++Ansi.ParamBytes;
    return true;
}

// Adds a digit to the number being read, wrapping at 16 bits.
void ParamDigit(uint8_t c) {
    if (!Collect()) return;
    int16_t& n = Ansi.Params[Ansi.ParamCount - 1];
    n = int16_t(uint16_t(uint16_t(n) * 10u + unsigned(c - '0')));
}

// ';': begins the next number, 0 until a digit comes.
void ParamSeparator(uint8_t) {
    if (!Collect()) return;
    Ansi.Params[Ansi.ParamCount++] = 0;
}

// ---- Finals

// A relative move; a target outside the window is not taken.
void MoveBy(int dx, int dy) { ScrGotoXY(ScrWhereX() + dx, ScrWhereY() + dy); }

// Applies one number of a colour list to TextAttr; unknown ones are ignored.
void ApplyColor(int16_t n) {
    if (n == 0)
        Scr.TextAttr = 0x07;
    else if (n == 1)
        Scr.TextAttr = uint8_t(Scr.TextAttr | 0x08);
    else if (n == 5)
        Scr.TextAttr = uint8_t(Scr.TextAttr | 0x80);
    else if (n >= 30 && n <= 37)
        Scr.TextAttr = uint8_t((Scr.TextAttr & 0xF8) | PcColorOf[n - 30]);
    else if (n >= 40 && n <= 47)
        Scr.TextAttr = uint8_t((Scr.TextAttr & 0x8F) | (PcColorOf[n - 40] << 4));
}

// What a final byte does, and in which form: ESC [ final alone (Bare), with
// numbers (Numbers), or either. A number the sequence does not give is the
// row's default; a final not in the table, or in a form its row does not
// take, is dropped.
enum class CsiForm : uint8_t { Bare, Numbers, Either };
struct CsiAction {
    uint8_t Final;
    CsiForm Takes;
    int16_t Default;
    void (*Act)();
};

// The sequence's numbers as the action sees them.
struct CsiArgs {
    const int16_t* Given = nullptr;
    size_t Count = 0;
    int16_t Default = 0;
};
CsiArgs Args;

int16_t Arg(size_t i) { return i < Args.Count ? Args.Given[i] : Args.Default; }

void SavePosition() { // SCP
    Ansi.SavedRow = uint8_t(ScrWhereY());
    Ansi.SavedCol = uint8_t(ScrWhereX());
}
void RestorePosition() { ScrGotoXY(Ansi.SavedCol, Ansi.SavedRow); } // RCP
void EraseLine() { ScrClearEol(); }                                   // EL
void Position() {                                                     // CUP: row;column
    // A column of 0 (ESC [5;H reads as one) moves nowhere.
    if (Arg(1) != 0) ScrGotoXY(Arg(1), Arg(0));
}
void Up() { MoveBy(0, -Arg(0)); }   // CUU
void Down() { MoveBy(0, Arg(0)); }  // CUD
void Right() { MoveBy(Arg(0), 0); } // CUF
void Left() { MoveBy(-Arg(0), 0); } // CUB
void EraseDisplay() {               // ED: only the whole window
    if (Arg(0) == 2) ScrClear();
}
void Colors() { // SGR: the colour list, in order
    for (size_t i = 0; i < Args.Count; ++i) ApplyColor(Args.Given[i]);
}

constexpr CsiAction CsiActions[] = {
    {'s', CsiForm::Bare, 0, SavePosition}, {'u', CsiForm::Bare, 0, RestorePosition},
    {'K', CsiForm::Bare, 0, EraseLine},    {'H', CsiForm::Either, 1, Position},
    {'F', CsiForm::Either, 1, Position},   {'A', CsiForm::Either, 1, Up},
    {'B', CsiForm::Either, 1, Down},       {'C', CsiForm::Either, 1, Right},
    {'D', CsiForm::Either, 1, Left},       {'J', CsiForm::Numbers, 0, EraseDisplay},
    {'m', CsiForm::Numbers, 0, Colors},
};

// Acts on a final byte: of ESC [ alone, or after numbers.
void CsiFinal(uint8_t c, bool numbers) {
    for (const CsiAction& a : CsiActions) {
        if (a.Final != c) continue;
        if (a.Takes == (numbers ? CsiForm::Bare : CsiForm::Numbers)) return;
        Args = {Ansi.Params, numbers ? Ansi.ParamCount : 0, a.Default};
        a.Act();
        return;
    }
}

void CsiDispatch(uint8_t c) { CsiFinal(c, false); }
void ParamsDispatch(uint8_t c) { CsiFinal(c, true); }

// ---- The tables

// Bytes First to Last go to Handler (none: only the stage changes), then
// the interpreter moves to Next.
struct AnsiTransition {
    uint8_t First, Last;
    void (*Handler)(uint8_t c);
    AnsiStage Next;
};

using enum AnsiStage;

constexpr AnsiTransition GroundTable[] = {
    {0x00, 0x00, nullptr, Ground}, // NUL: nothing
    {0x01, 0x07, Print, Ground},
    {0x08, 0x08, Erase, Ground}, // BS
    {0x09, 0x09, Tab, Ground},   // HT
    {0x0A, 0x0B, Print, Ground},
    {0x0C, 0x0C, FormFeed, Ground}, // FF
    {0x0D, 0x1A, Print, Ground},
    {0x1B, 0x1B, nullptr, Escape}, // ESC
    {0x1C, 0x7E, Print, Ground},
    {0x7F, 0x7F, Erase, Ground}, // DEL
    {0x80, 0xFF, Print, Ground},
};

constexpr AnsiTransition EscapeTable[] = {
    {0x00, 0x1A, PrintEscAnd, Ground},
    {0x1B, 0x1B, PrintEsc, Escape},
    {0x1C, 0x5A, PrintEscAnd, Ground},
    {0x5B, 0x5B, CsiBegin, Csi}, // [
    {0x5C, 0xFF, PrintEscAnd, Ground},
};

constexpr AnsiTransition CsiTable[] = {
    {0x00, 0x2F, CsiDispatch, Ground},
    {0x30, 0x39, ParamDigit, Params},
    {0x3A, 0xFF, CsiDispatch, Ground}, // ';' included
};

constexpr AnsiTransition ParamsTable[] = {
    {0x00, 0x2F, ParamsDispatch, Ground},
    {0x30, 0x39, ParamDigit, Params},
    {0x3A, 0x3A, ParamsDispatch, Ground},
    {0x3B, 0x3B, ParamSeparator, Params}, // ;
    {0x3C, 0xFF, ParamsDispatch, Ground},
};

// The table of each stage, in the order of AnsiStage.
constexpr std::span<const AnsiTransition> StageTables[] = {GroundTable, EscapeTable, CsiTable, ParamsTable};

// True when the rows run in order from 0x00 to 0xFF without a gap or overlap,
// so that every byte finds exactly one row.
constexpr bool CoversEveryByte(std::span<const AnsiTransition> table) {
    unsigned next = 0;
    for (const AnsiTransition& row : table) {
        if (row.First != next || row.Last < row.First) return false;
        next = row.Last + 1u;
    }
    return next == 0x100;
}
static_assert(CoversEveryByte(GroundTable) && CoversEveryByte(EscapeTable) && CoversEveryByte(CsiTable) &&
              CoversEveryByte(ParamsTable));

} // namespace

// Back to plain text, saved position 1,1.
void AnsiReset() { Ansi = AnsiState{}; }

// Finds the byte's row in the current stage's table, runs its handler and
// moves to its next stage.
void LocalAnsiChar(uint8_t c) {
    const AnsiTransition* row = StageTables[size_t(Ansi.Stage)].data();
    while (c > row->Last) ++row;
    if (row->Handler) row->Handler(c);
    Ansi.Stage = row->Next;
}
