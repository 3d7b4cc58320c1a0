// The probes of the caller's terminal: whether it speaks ANSI, and which
// character set it shows.
#pragma once

#include "door/base/charset.h"

// True when the caller's terminal answers an ANSI position request (always
// in local mode).
bool DetectAnsi();

// The terminal probe of a call whose character set is auto (see
// CharsetProbeBytes): its answer tells both whether the terminal speaks ANSI
// and whether it decodes UTF-8. It waits as long as the ANSI probe for the
// first byte of an answer; no answer is code page 437 without ANSI. The
// answer is taken off the line: it never reaches the game as keys, but keys
// the caller typed before or around it do. Nothing is sent in local mode
// (ANSI, code page 437).
CharsetProbeVerdict DetectTerminal();

// What the call must know of the caller's terminal before the first screen,
// asked in one question so a caller waits once: ANSI when the drop file did
// not say so (GraphicsMode), the character set when it is auto (LineCharset:
// the line then speaks what was found). A telnet caller's small window is
// told (DoorWarnSmallWindow).
void DoorProbeTerminal();

// A telnet caller whose window (as its client last told it) is smaller
// than the game's 80 x 24 is told so in one line, with a moment to read it;
// the call goes on. Nothing when the size is unknown or big enough.
void DoorWarnSmallWindow();
