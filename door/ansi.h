// The local ANSI interpreter: turns the door's byte stream into moves,
// colours and clears on the local screen, one byte at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The escape sequence collected so far; empty when none is open.
extern std::string AnsiPending;
extern uint8_t AnsiSavedRow, AnsiSavedCol;

// Back to plain text, saved position 1,1.
void AnsiReset();
void LocalAnsiChar(uint8_t c);
// Reads the leading decimal digits of text (none gives 0) and drops them
// from it.
int16_t ParseAnsiNumber(std::string_view& text);
