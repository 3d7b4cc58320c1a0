// The call's character set: the door's code page 437 stream as UTF-8 for the
// line, the caller's UTF-8 back into code page 437, and what the terminal
// probe's answer says.
#include "door/base/charset.h"

#include <array>

#include "door/base/reset.h"
#include "platform/cp437.h"
#include "platform/keydecode.h"

namespace {

// The bytes the door sends as controls rather than as their pictures: the
// terminal acts on them as the door means it (the local screen does too).
constexpr bool IsDoorControl(uint8_t b) {
    switch (b) {
    case 0x00: // NUL: nothing
    case 0x07: // BEL
    case 0x08: // BS
    case 0x09: // TAB: text files shown by the pager
    case 0x0A: // LF
    case 0x0C: // FF: the clear screen without ANSI
    case 0x0D: // CR
    case 0x1B: // ESC: every escape sequence is plain ASCII after it
        return true;
    default:
        return false;
    }
}

// Each byte's UTF-8 form, built once from the code page's own table.
const std::array<std::string, 256>& Utf8Forms() {
    static const std::array<std::string, 256> forms = [] {
        std::array<std::string, 256> f;
        for (int b = 0; b < 256; ++b)
            f[size_t(b)] = IsDoorControl(uint8_t(b)) ? std::string(1, char(b)) : Cp437GlyphUtf8(uint8_t(b));
        return f;
    }();
    return forms;
}

char ToLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != b[i]) return false;
    return true;
}

// The code page 437 byte for a whole character from the caller.
char FromUnicode(char32_t cp) {
    if (cp < 0x80) return char(cp);
    int b = Cp437FromUnicode(cp);
    return b < 0 ? '?' : char(b);
}

} // namespace

bool CharsetParse(std::string_view text, Charset& out) {
    if (SameWord(text, "cp437")) {
        out = Charset::Cp437;
    } else if (SameWord(text, "utf8") || SameWord(text, "utf-8")) {
        out = Charset::Utf8;
    } else if (SameWord(text, "auto")) {
        out = Charset::Auto;
    } else {
        return false;
    }
    return true;
}

const char* CharsetName(Charset cs) {
    switch (cs) {
    case Charset::Utf8: return "utf8";
    case Charset::Auto: return "auto";
    case Charset::Cp437: break;
    }
    return "cp437";
}

void CharsetEncodeUtf8(std::string_view cp437, std::string& out) {
    const auto& forms = Utf8Forms();
    for (char c : cp437) out += forms[uint8_t(c)];
}

std::string CharsetEncodeUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 2);
    CharsetEncodeUtf8(cp437, out);
    return out;
}

void CharsetDecodeByte(Utf8Decoder& d, uint8_t byte, std::string& out) {
    if (d.Left > 0) {
        if ((byte & 0xC0) == 0x80) {
            d.Code = (d.Code << 6) | (byte & 0x3F);
            if (--d.Left > 0) return;
            char32_t cp = d.Code;
            bool valid = cp >= d.Lowest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            out += valid ? FromUnicode(cp) : '?';
            return;
        }
        // Cut short: the broken character is one '?', and this byte starts afresh.
        d.Left = 0;
        out += '?';
    }
    if (byte < 0x80) {
        out += char(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        d = {char32_t(byte & 0x1F), 1, 0x80};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d = {char32_t(byte & 0x0F), 2, 0x800};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d = {char32_t(byte & 0x07), 3, 0x10000};
    } else {
        out += '?'; // a stray continuation, or a byte UTF-8 never uses
    }
}

bool CharsetDecoderOpen(const Utf8Decoder& d) { return d.Left > 0; }

std::string CharsetProbeBytes() {
    return "\r" + std::string(CharsetProbeGlyph) + "\x1b[6n\r" + std::string(7, ' ') + "\r";
}

namespace {

// The column of the first position report (ESC [ row ; col R) in the
// answer, read from each ESC with the grammar of what terminals send, or -1
// when there is none.
int ReportedColumn(std::string_view answer) {
    for (size_t start = answer.find('\x1b'); start != std::string_view::npos;
         start = answer.find('\x1b', start + 1)) {
        KeySequence seq;
        for (size_t i = start + 1; i < answer.size(); ++i) {
            KeySeqResult r = KeySequenceFeed(seq, uint8_t(answer[i]));
            if (r.Step == KeySeqStep::More) continue;
            if (r.Step == KeySeqStep::Done && r.What == KeySeqWhat::Report) return r.Col;
            break;
        }
    }
    return -1;
}

} // namespace

CharsetProbeVerdict CharsetProbeDecide(std::string_view answer) {
    CharsetProbeVerdict v;
    v.Ansi = !answer.empty() && answer[0] == '\x1b';
    int col = ReportedColumn(answer);
    // The probe starts in column 1: one glyph (or one drawn wide) leaves the
    // cursor in column 2 or 3; three glyphs in column 4.
    if (col == 2 || col == 3) v.Found = Charset::Utf8;
    return v;
}

bool CharsetProbeAnswerDone(std::string_view answer) {
    if (answer.empty()) return false;
    if (answer[0] != '\x1b') return true; // not a terminal's answer
    // Done once the sequence has ended (a report, or anything else), or
    // when it can no longer become a report.
    KeySequence seq;
    for (size_t i = 1; i < answer.size(); ++i)
        if (KeySequenceFeed(seq, uint8_t(answer[i])).Step != KeySeqStep::More) return true;
    return !KeySequenceMayBeReport(seq);
}

LineCharsetRecord LineCharset;

namespace {
const DoorResetEntry LineCharsetResetEntry([] { LineCharset = LineCharsetRecord{}; });
} // namespace

bool LineUtf8() { return LineCharset.Line == Charset::Utf8; }
