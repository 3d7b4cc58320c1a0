// The local screen's side of the platform (screen.cpp): whether the mirror
// owns the terminal, the terminal's key input while it does, and a redraw
// after a resize.
#pragma once

// True while the 80 x 25 mirror owns the terminal.
bool PosixScreenIsOpen();
// The terminal's input descriptor while the screen is open, else -1.
int PosixKeyFd();
// Follows a SIGWINCH: new size, whole mirror drawn again.
void PosixScreenResize();
