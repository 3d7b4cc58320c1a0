// Copies of the local screen's cells, shared by the chat and the shell: a
// rectangle saved before they draw, painted back on both ends after.
#pragma once

#include "platform/platform.h"

// Copies the cells of a rectangle (whole-screen columns and rows, inclusive)
// from the video memory into buffer, row after row, packed; and back. An
// impossible rectangle copies nothing.
void SaveScreenRect(int col1, int row1, int col2, int row2, Cell* buffer);
void RestoreScreenRect(int col1, int row1, int col2, int row2, const Cell* buffer);
// Redraws rows 1-23 of a saved screen on both ends, with a colour sequence
// only where the attribute changes.
void RepaintScreen(const Cell* screen);
