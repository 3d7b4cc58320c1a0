// Copies of the local screen's cells and their repaint on both ends.
#include "door/screencopy.h"

#include <string>

#include "door/base/caller.h"
#include "door/output.h"
#include "door/screen.h"

namespace {

// The last row a repaint reaches, and its last column there: the window
// must never scroll.
constexpr int RepaintRows = 23, LastRowCols = 78;

Cell& VideoCell(int col, int row) { return Scr.VideoMem[(row - 1) * ScreenCols + (col - 1)]; }

} // namespace

void SaveScreenRect(int col1, int row1, int col2, int row2, Cell* buffer) {
    if (col1 < 1 || row1 < 1 || col2 > ScreenCols || row2 > ScreenRows || col1 > col2 || row1 > row2) return;
    for (int y = row1; y <= row2; ++y)
        for (int x = col1; x <= col2; ++x) *buffer++ = VideoCell(x, y);
}

void RestoreScreenRect(int col1, int row1, int col2, int row2, const Cell* buffer) {
    if (col1 < 1 || row1 < 1 || col2 > ScreenCols || row2 > ScreenRows || col1 > col2 || row1 > row2) return;
    for (int y = row1; y <= row2; ++y)
        for (int x = col1; x <= col2; ++x) VideoCell(x, y) = *buffer++;
}

void RepaintScreen(const Cell* screen) {
    // The colour in effect on both ends is TextAttr: a cell in that colour
    // needs no sequence, whatever its value.
    int last = Scr.TextAttr;
    std::string text;
    for (int y = 1; y <= RepaintRows; ++y) {
        int cols = y == RepaintRows ? LastRowCols : ScreenCols;
        for (int x = 1; x <= cols; ++x) {
            const Cell& c = screen[(y - 1) * ScreenCols + (x - 1)];
            if (CallerInfo.GraphicsMode && c.Attr != last) {
                last = c.Attr;
                text += AnsiColorCode(c.Attr);
            }
            text += char(c.Ch); // both screens wrap at column 80 to the next row
        }
    }
    DoorWrite(text);
}

