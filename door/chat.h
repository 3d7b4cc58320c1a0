// The sysop's chat with the caller (F10).
#pragma once

#include <cstdint>
#include <string>

#include "door/screencopy.h"
#include "platform/platform.h"

// Set while the chat runs: F10 does nothing then.
extern bool InChat;

// Runs the chat until the sysop presses ESC; both screens are then as before.
// With ANSI the screen is split into the sysop's half and the caller's half,
// without it the chat runs line by line.
void ChatMode();

// Split screen: makes room in a full half (colour 15 the sysop's, 11 the
// caller's): its last four rows move to its top, the rest is cleared.
void ScrollChatHalf(int colour);
// Split screen, 79 characters on a line and k typed: blanks the unfinished
// word at the line's end and gives it, followed by k, as the text the next
// line starts with; a line without a blank is broken where it ends.
void WrapChatWord(std::string& line, std::string& carried, uint8_t k);
// Line mode: writes k, moving the unfinished word to a new line when the
// cursor is in column 80.
void LineChatWrite(uint8_t k);
