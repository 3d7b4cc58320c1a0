// Console output: every character the door shows goes to the local screen
// through the ANSI interpreter and, in remote mode, to the caller. Every
// character the game shows goes through the Door* operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text = {});
void DoorWriteInt(int16_t value);
void DoorWriteIntLn(int16_t value);
void DoorBell();
void DoorSetColor(int fore, int back);
int DoorForeColor();
int DoorBackColor();
void DoorClearScreen();
void DoorGotoXY(int column, int row);

// Every byte of text through the local ANSI interpreter.
void LocalWrite(std::string_view text);
// Every byte of text to the caller (only called in remote mode), in the
// line's character set.
void RemoteWrite(std::string_view text);
// Bytes to the caller as they are, whatever the line's character set (the
// terminal probe's UTF-8 character).
void RemoteWriteRaw(std::string_view bytes);
// The ANSI colour sequence for a PC attribute: always a reset, then both colours.
std::string AnsiColorCode(uint8_t attr);

// While the caller's next keys already wait in a backlog, the screens they
// will replace are not worth the line: what the door shows the caller is
// held, and a clear screen drops what was held before it (its colour kept).
// Released, the caller gets what is left, so the screen ends as it would
// have; at a caller's own pace nothing is ever held.
void RemoteHoldBegin();
// Sends what is held and stops holding.
void RemoteHoldRelease();
bool RemoteHolding();
