// The body of every program's main(): one place where every end of the
// program (door/base/halt.h) is caught and the exit procedure runs.
#pragma once

// The body of every program's main(): makes the files it creates in a game
// directory shared by a group group-writable (DosShareWithGroup), runs body;
// whichever way it ends
// (returning, a ProgramEnd, an unexpected exception), runs exitProc exactly
// once, then writes a run-time error's line for the sysop on stderr, and
// gives the exit code main() returns.
int RunProgramBody(void (*body)(), void (*exitProc)());
