// Code page 437 as Unicode: how the PC's glyphs look on today's terminals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The glyph of a byte as the PC's text screen draws it (0x01 is the smiling
// face, 0xFE the small square, 0x00 and 0x20 a blank).
char32_t Cp437ToUnicode(uint8_t byte);
// The same glyph in UTF-8.
std::string Cp437GlyphUtf8(uint8_t byte);
// A text for a line-based console: BEL, BS, TAB, LF, CR and ESC pass
// through as controls, every other byte becomes its glyph in UTF-8.
std::string Cp437TextToUtf8(std::string_view text);
// Text a caller made (a name or alias from the drop file) or a peer sent,
// made fit to show a sysop: every C0 control (0x00-0x1F) and DEL becomes
// '?', so that none of it can move the cursor, end a line, set a title or
// ask the terminal to answer. The rest stays code page 437, whose letters
// 0x80-0xFF every way to the sysop (the console, the screen's mirror,
// Cp437SysopUtf8) shows as their UTF-8 forms: no C1 control (0x80-0x9F)
// reaches a terminal either. '?', not nothing: a name cannot hide bytes to
// pass for another ("Sys\x01op" is not "Sysop") and keeps its columns; and
// it is the stand-in the game uses for what the code page cannot show.
std::string Cp437SysopText(std::string_view text);
// The same in UTF-8, for a file the sysop reads (the log).
std::string Cp437SysopUtf8(std::string_view text);
// The code page 437 byte of a Unicode character typed at a keyboard or a
// console, or -1 when the PC has no such character (controls and glyph-only
// codes excluded).
int Cp437FromUnicode(char32_t cp);
