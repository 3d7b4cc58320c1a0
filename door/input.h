// Key input: the game's key wait (which also runs the sysop's chat and
// shell), the line editor and the pager. Every wait for a key is DoorReadKey.
#pragma once

#include <cstdint>
#include <string>

// One key from the caller or the local keyboard. Ends the program itself on
// carrier loss, three idle minutes, time used up and the sysop's F9.
uint8_t DoorReadKey();
// One local key as the key wait takes it (see ReadLocalKey), running the
// chat or the shell when F10 or ALT+D asked for it.
uint8_t DoorReadLocalKey();
// A line with echo and backspace editing, ended by CR (not stored). With
// printableOnly, keys below 0x20 and 0x7F are not taken (the alias prompt).
std::string DoorReadLine(bool printableOnly = false);
// Shows a text file, pausing every linesPerPage lines (0: no pauses; a
// negative number shows nothing). A file that cannot be opened is skipped.
void DoorShowTextFile(const std::string& name, int16_t linesPerPage);
