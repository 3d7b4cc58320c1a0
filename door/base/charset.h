// The call's character set on the line. Inside, the door's texts are code
// page 437 bytes; a caller whose terminal speaks UTF-8 gets every glyph as
// its Unicode character and has its typing turned back into code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Charset {
    Cp437, // the door's bytes as they are: terminals that show code page 437
    Utf8,  // every glyph as UTF-8, the caller's UTF-8 read back into code page 437
    Auto,  // found out by the probe at the start of the call
};

// "cp437", "utf8" or "auto" in any case (also "utf-8"); false for anything else.
bool CharsetParse(std::string_view text, Charset& out);
// The name CharsetParse takes.
const char* CharsetName(Charset cs);

// The door's code page 437 stream as UTF-8: every byte becomes its glyph but
// the controls the door sends as controls (NUL, BEL, BS, TAB, LF, FF, CR,
// ESC), which pass as they are, so escape sequences stay sequences. The
// pictures of 0x01-0x1F and 0x7F (the player's smiling face, the house) are
// glyphs like any other; no byte from 0x80 up ever reaches the line raw.
void CharsetEncodeUtf8(std::string_view cp437, std::string& out);
std::string CharsetEncodeUtf8(std::string_view cp437);

// Reads a caller's UTF-8 back into code page 437, a byte at a time, so a
// character split over two reads is whole. A character the code page lacks
// becomes '?', and so does every malformed sequence (a stray continuation,
// an overlong or surrogate form, a lead byte cut short by another); the byte
// that cut a sequence short is then read afresh. Bytes below 0x80 pass as
// they are, so a terminal's key sequences and answers are unchanged.
struct Utf8Decoder {
    char32_t Code = 0;  // the character collected so far
    int Left = 0;       // continuation bytes still to come
    char32_t Lowest = 0; // the least character of this length (overlongs are below)
};
// Appends the code page 437 bytes that the byte completes (none while a
// sequence is open, one usually, two when a cut-short sequence gave '?').
void CharsetDecodeByte(Utf8Decoder& d, uint8_t byte, std::string& out);
// True while a sequence is open (more bytes of one character are awaited).
bool CharsetDecoderOpen(const Utf8Decoder& d);

// The terminal probe: at the start of a call the door puts the cursor in
// column 1, sends one character as UTF-8 (three bytes) and asks for the
// cursor position. A terminal that decodes UTF-8 shows one glyph (two
// columns on a terminal that draws it wide); one that shows code page 437,
// or a host that turns the door's bytes into code page 437 glyphs for its
// own callers, shows three. What stays on the screen is blanked at once.
inline constexpr std::string_view CharsetProbeGlyph = "\xE2\x95\x90"; // U+2550, one column on every terminal
// The probe as sent: CR, the glyph, the position request, and CR, seven
// blanks and CR, which wipe the glyphs and a "[6n" shown by a terminal
// without ANSI.
std::string CharsetProbeBytes();

// What the answer to the probe says. Ansi: an answer began (ESC), as the
// plain ANSI probe takes it. Found: Utf8 when the answer is a position
// report whose column is 2 or 3, Cp437 otherwise (three glyphs, no answer,
// or an answer that cannot be read).
struct CharsetProbeVerdict {
    bool Ansi = false;
    Charset Found = Charset::Cp437;
};
CharsetProbeVerdict CharsetProbeDecide(std::string_view answer);
// True once the answer holds a whole position report (ESC [ row ; col R),
// or something that can never become one: the probe stops reading there.
// Both read the answer with the grammar of what terminals send
// (platform/keydecode.h).
bool CharsetProbeAnswerDone(std::string_view answer);

// The call's character set and the decoder's state: Asked is the choice of
// the command line, the environment or the line's default; Line what the
// line speaks (Auto until the probe has told). Cp437 at program start.
struct LineCharsetRecord {
    Charset Asked = Charset::Cp437;
    Charset Line = Charset::Cp437;
    Utf8Decoder In;
};
extern LineCharsetRecord LineCharset;
// True when the line speaks UTF-8: output goes through the encoder, input
// through the decoder.
bool LineUtf8();
