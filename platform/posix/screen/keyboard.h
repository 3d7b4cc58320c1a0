// The local keyboard (keyboard.cpp): the decoder of the terminal's bytes and
// the step that feeds it.
#pragma once

#include "platform/keydecode.h"

extern KeyDecoder PosixKeys;
// The keyboard input stopped (end of file on the terminal).
extern bool PosixKeysDead;
// Reads what the terminal has sent (never blocks) into the decoder and
// settles an expired ESC; true when decoded keys are waiting.
bool PosixPumpKeys();
