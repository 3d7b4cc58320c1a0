// The sysop's status rows (24 and 25, local screen only) and function keys.
#pragma once

#include <cstdint>

extern bool StatusHelp;
extern int32_t SavedCursorShape;

void DrawStatusLine(bool clearFirst);
// One local key: its character, or 0 after a sysop function key was handled.
uint8_t ReadLocalKey();
void HideCursor();
void ShowCursor();
// Set while the chat runs: F10 does nothing then.
extern bool InChat;
