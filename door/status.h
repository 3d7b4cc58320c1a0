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
// Chat and shell come with a later change; until then F10 and ALT+D do
// nothing. They are reached through these hooks so that the key dispatch
// stays in one place.
extern void (*ChatModeHook)();
extern void (*SysopShellHook)();
extern bool InChat;
