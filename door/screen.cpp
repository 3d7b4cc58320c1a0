// The local screen: the video memory, the text window and the plain text
// driver. Only ScrSync hands the picture to the platform.
#include "door/screen.h"

#include <algorithm>

#include "door/base/mode.h"
#include "door/base/reset.h"
#include "door/sysopview.h"
#include "platform/platform.h"

ScrState Scr;

namespace {

const DoorResetEntry ScrResetEntry(ScrReset);

Cell& At(int col, int row) { return Scr.VideoMem[(row - 1) * ScreenCols + (col - 1)]; }

void BlankRow(int row, int fromCol) {
    for (int x = fromCol; x <= Scr.Window.Right; ++x) At(x, row) = Cell{' ', Scr.TextAttr};
}

// Down one row, scrolling the window when the cursor is on its last row.
void LineFeed() {
    if (Scr.CursorRow < Scr.Window.Bottom)
        ++Scr.CursorRow;
    else
        ScrScrollUp();
}

} // namespace

void ScrReset() { Scr = ScrState{}; }

void ScrSetWindow(int left, int top, int right, int bottom) {
    // An impossible window is ignored, as the PC's run-time library did.
    if (left < 1 || top < 1 || right > ScreenCols || bottom > ScreenRows || left > right || top > bottom) return;
    Scr.Window = TextWindow{left, top, right, bottom};
    Scr.CursorCol = left;
    Scr.CursorRow = top;
}

int ScrWhereX() { return Scr.CursorCol - Scr.Window.Left + 1; }
int ScrWhereY() { return Scr.CursorRow - Scr.Window.Top + 1; }

void ScrGotoXY(int x, int y) {
    int col = Scr.Window.Left + x - 1, row = Scr.Window.Top + y - 1;
    if (x < 1 || y < 1 || col > Scr.Window.Right || row > Scr.Window.Bottom) return;
    Scr.CursorCol = col;
    Scr.CursorRow = row;
}

void ScrWriteChar(uint8_t c) {
    switch (c) {
    case '\r': Scr.CursorCol = Scr.Window.Left; return;
    case '\n': LineFeed(); return;
    case '\b':
        if (Scr.CursorCol > Scr.Window.Left) --Scr.CursorCol;
        return;
    case '\a':
        // Without a local screen the speaker is the caller's terminal's.
        if (DoorHasLocalScreen()) PlatBeep();
        return;
    default: break;
    }
    At(Scr.CursorCol, Scr.CursorRow) = Cell{c, Scr.TextAttr};
    // The cursor never rests beyond the right edge: writing the last column
    // moves it to the start of the next row at once.
    if (++Scr.CursorCol > Scr.Window.Right) {
        Scr.CursorCol = Scr.Window.Left;
        LineFeed();
    }
}

void ScrClear() {
    for (int y = Scr.Window.Top; y <= Scr.Window.Bottom; ++y) BlankRow(y, Scr.Window.Left);
    Scr.CursorCol = Scr.Window.Left;
    Scr.CursorRow = Scr.Window.Top;
}

void ScrClearEol() { BlankRow(Scr.CursorRow, Scr.CursorCol); }

void ScrScrollUp() {
    for (int y = Scr.Window.Top; y < Scr.Window.Bottom; ++y)
        std::copy(&At(Scr.Window.Left, y + 1), &At(Scr.Window.Right, y + 1) + 1, &At(Scr.Window.Left, y));
    BlankRow(Scr.Window.Bottom, Scr.Window.Left);
}

void ScrHideCursor() { Scr.CursorVisible = false; }
void ScrShowCursor() { Scr.CursorVisible = true; }
bool ScrCursorVisible() { return Scr.CursorVisible; }

void ScrSync() {
    // Without a local screen the video memory is kept, and shown only to a
    // sysop watching the node.
    if (DoorSysopSees()) PlatScreenShow(Scr.VideoMem, Scr.CursorCol, Scr.CursorRow, Scr.CursorVisible);
}
