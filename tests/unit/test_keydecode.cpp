// What terminals send, read by one grammar on both sides: the sysop's keys
// through the key decoder as the local keyboard feeds it, and the caller's
// bytes at the text prompt (the alias prompt's DoorReadLine, on a UTF-8
// line) on the fake platform. One table drives both; where the two sides
// give different things, they are meant to.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>

#include "door/base/charset.h"
#include "door/input.h"
#include "platform/fake/fake.h"
#include "platform/keydecode.h"
#include "platform/platform.h"
#include "tests/unit/test_console.h"

namespace {

std::string Ext(uint8_t scan) { return std::string{'\0', char(scan)}; }

struct KeyCase {
    const char* Name;
    std::string In;     // sent at once
    std::string Sysop;  // the keys the sysop's decoder gives
    std::string Caller; // what the caller's text prompt keeps
    std::string Later = ""; // sent LaterAt ms after In
    int64_t LaterAt = 0;
};

// A failing case is named by its name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class KeySequences : public DoorTest, public ::testing::WithParamInterface<KeyCase> {};

// As the local keyboard does: each piece fed when it comes, the decoder
// settled whenever its deadline passes before the next.
std::string SysopKeys(const KeyCase& c) {
    KeyDecoder d;
    auto settleBefore = [&](int64_t t) {
        for (int64_t due; (due = KeyDecoderDeadline(d)) >= 0 && due < t;) KeyDecoderExpire(d, due);
    };
    for (char ch : c.In) KeyDecoderFeed(d, uint8_t(ch), 0);
    if (!c.Later.empty()) {
        settleBefore(c.LaterAt);
        for (char ch : c.Later) KeyDecoderFeed(d, uint8_t(ch), c.LaterAt);
    }
    settleBefore(INT64_MAX);
    return std::string(d.Out.begin(), d.Out.end());
}

TEST_P(KeySequences, TheSysopsKeys) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(SysopKeys(c), c.Sysop);
    if (c.Later.empty()) {
        EXPECT_EQ(KeyDecodeAll(c.In), c.Sysop);
    }
}

// The line ends with an Enter a second after the last piece.
TEST_P(KeySequences, TheCallersTextPrompt) {
    const KeyCase& c = GetParam();
    GoRemote();
    LineCharset.Line = Charset::Utf8;
    Fake::LineIn(c.In);
    if (!c.Later.empty()) Fake::LineIn(c.Later, c.LaterAt);
    Fake::LineIn("\r", c.LaterAt + 1000);
    std::string line;
    ProgramEnd end = RunToEnd([&] { line = DoorReadLine(true); });
    EXPECT_EQ(end.Code, -1);
    EXPECT_EQ(line, c.Caller);
}

const std::string Runaway32 = "\x1b[" + std::string(32, '1') + "~a";
const std::string Runaway33 = "\x1b[" + std::string(33, '1') + "~a";

const KeyCase Cases[] = {
    // Ordinary keys. The prompt takes no control; DEL and BS erase there.
    {"letter", "a", "a", "a"},
    {"Enter", "\r", "\r", ""},
    {"DEL is Backspace", "\x7f", "\b", ""},
    {"CTRL+H is Backspace", "\b", "\b", ""},
    {"a key erased with DEL", "ab\x7f", "ab\b", "a"},
    {"ESC alone", "\x1b", "\x1b", ""},
    {"two ESCs", "\x1b\x1b", "\x1b\x1b", ""},
    {"CTRL+@", std::string(1, '\0'), Ext(0x03), ""},
    // Function keys of xterm, screen and tmux: the sysop's scan codes, and
    // nothing at the caller's prompt.
    {"F1 SS3", "\x1bOP", Ext(Scan::F1), ""},
    {"F4 SS3", "\x1bOS", Ext(Scan::F4), ""},
    {"F1 rxvt", "\x1b[11~", Ext(Scan::F1), ""},
    {"F1 Linux console", "\x1b[[A", Ext(Scan::F1), ""},
    {"F5 Linux console", "\x1b[[E", Ext(Scan::F5), ""},
    {"F5", "\x1b[15~", Ext(Scan::F5), ""},
    {"F6", "\x1b[17~", Ext(Scan::F6), ""},
    {"F7", "\x1b[18~", Ext(Scan::F7), ""},
    {"F8", "\x1b[19~", Ext(Scan::F8), ""},
    {"F9", "\x1b[20~", Ext(Scan::F9), ""},
    {"F10", "\x1b[21~", Ext(Scan::F10), ""},
    {"F11", "\x1b[23~", Ext(Scan::F11), ""},
    {"F12", "\x1b[24~", Ext(Scan::F12), ""},
    // Navigation keys in every form terminals use
    {"Home screen", "\x1b[1~", Ext(Scan::Home), ""},
    {"Home xterm", "\x1bOH", Ext(Scan::Home), ""},
    {"Home xterm normal mode", "\x1b[H", Ext(Scan::Home), ""},
    {"Home rxvt", "\x1b[7~", Ext(Scan::Home), ""},
    {"End screen", "\x1b[4~", Ext(Scan::End), ""},
    {"End xterm", "\x1bOF", Ext(Scan::End), ""},
    {"End rxvt", "\x1b[8~", Ext(Scan::End), ""},
    {"Ins", "\x1b[2~", Ext(Scan::Ins), ""},
    {"Del", "\x1b[3~", Ext(Scan::Del), ""},
    {"PgUp", "\x1b[5~", Ext(Scan::PgUp), ""},
    {"PgDn", "\x1b[6~", Ext(Scan::PgDn), ""},
    {"Up application mode", "\x1bOA", Ext(Scan::Up), ""},
    {"Down normal mode", "\x1b[B", Ext(Scan::Down), ""},
    {"Right", "\x1b[C", Ext(Scan::Right), ""},
    {"Left", "\x1bOD", Ext(Scan::Left), ""},
    // ALT+D as ESC prefix and as the meta bit. On a UTF-8 line a meta byte
    // is a character cut short.
    {"ALT+D as ESC d", "\x1b" "d", Ext(Scan::AltD), ""},
    {"ALT+D as ESC D", "\x1b" "D", Ext(Scan::AltD), ""},
    {"ALT+D meta bit", "\xe4", Ext(Scan::AltD), "?"},
    {"ALT+SHIFT+D meta bit", "\xc4", Ext(Scan::AltD), "?"},
    {"meta bit then a key", "\xe4x", Ext(Scan::AltD) + "x", "?x"},
    {"ALT+X", "\x1bx", Ext(0x2D), ""},
    {"ALT+1", "\x1b" "1", Ext(0x78), ""},
    {"ESC then a key with no ALT code", "\x1b.", "\x1b.", ""},
    // Modifiers give the PC's own codes, never the plain key
    {"SHIFT+F6", "\x1b[17;2~", Ext(0x59), ""},
    {"CTRL+F9", "\x1b[20;5~", Ext(0x66), ""},
    {"ALT+F10", "\x1b[21;3~", Ext(0x71), ""},
    {"CTRL+Home", "\x1b[1;5H", Ext(0x77), ""},
    {"SHIFT+Up is Up", "\x1b[1;2A", Ext(Scan::Up), ""},
    {"SHIFT+F1 xterm", "\x1b[1;2P", Ext(0x54), ""},
    {"SHIFT+TAB", "\x1b[Z", Ext(0x0F), ""},
    // Keypad in application mode
    {"keypad Enter", "\x1bOM", "\r", ""},
    {"keypad digit", "\x1bOq", "1", ""},
    // UTF-8 from the terminal back to code page 437. A character the code
    // page lacks is no key for the sysop, a '?' from the caller's line.
    {"e acute", "\xc3\xa9", "\x82", "\x82"},
    {"light shade", "\xe2\x96\x91", "\xb0", "\xb0"},
    {"small square", "\xe2\x96\xa0", "\xfe", "\xfe"},
    {"Greek beta as sharp s", "\xce\xb2", "\xe1", "\xe1"},
    {"smiley is no key", "\xe2\x98\xba", "", "?"},
    {"euro sign has no byte", "\xe2\x82\xac", "", "?"},
    {"four-byte character", "\xf0\x9f\x98\x80", "", "?"},
    {"overlong encoding", "\xe0\x81\x81", "", "?"},
    // Sequences that are not keys vanish whole
    {"focus in", "\x1b[I", "", ""},
    {"bracketed paste mark", "\x1b[200~x", "x", "x"},
    {"mouse report", "\x1b[<0;10;5M", "", ""},
    {"position report", "\x1b[12;40R", "", ""},
    {"a report from row 1 is SHIFT+F3 too", "\x1b[1;2R", Ext(0x56), ""},
    {"broken sequence then a key", "\x1b[12\x1b[A", Ext(Scan::Up), ""},
    {"keys after a sequence", "\x1b[17~q\r", Ext(Scan::F6) + "q\r", "q"},
    {"a control breaks a sequence off", "\x1b[1\x01x", "\x01x", "x"},
    {"ESC and a high byte", "\x1b\xc3\xa9", "\x1b\x82", "\x82"},
    {"the Linux console's form broken off", "\x1b[[1", "1", "1"},
    // The caller's wait cannot be held by one sequence: the 33rd parameter
    // breaks it off and what follows is typed. The sysop's decoder, which
    // never waits, takes a runaway whole.
    {"32 parameters are one sequence", Runaway32, "a", "a"},
    {"a runaway sequence", Runaway33, "a", "1~a"},
    // A local terminal sends no ESC-intermediate sequence: the sysop's ESC
    // ( is ESC and a key; the caller's line drops a character set switch.
    {"a character set switch", "\x1b(B", "\x1b(B", ""},
    // The sysop's ESC ESC is ESC twice; the caller's is ALT and a sequence.
    {"ESC ESC and a key", "\x1b\x1b[A", "\x1b" + Ext(Scan::Up), ""},
    // One gap on both sides: a sequence split within it is one key; one cut
    // by it is typed text for the sysop and dropped at the caller's prompt,
    // but for a lone ESC.
    {"a sequence split within the gap", "\x1b[", Ext(Scan::F5) + "b", "b", "15~b", KeySequenceGapMs},
    {"a sequence cut by the gap", "\x1b[1", "\x1b[15~b", "5~b", "5~b", KeySequenceGapMs + 1},
    {"ESC, and a letter after the gap", "\x1b", "\x1b" "d", "d", "d", KeySequenceGapMs + 1},
};

INSTANTIATE_TEST_SUITE_P(Table, KeySequences, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<KeyCase>& tp) {
                             std::string n;
                             for (const char* p = tp.param.Name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

// What the grammar says a sequence was, after its ESC.
TEST(KeySequenceGrammar, SaysWhatASequenceWas) {
    struct Case {
        std::string Body;
        KeySeqStep Step; // at the last byte
        KeySeqWhat What;
        int Row, Col;
    } cases[] = {
        {"[12;40R", KeySeqStep::Done, KeySeqWhat::Report, 12, 40},
        {"[1;2R", KeySeqStep::Done, KeySeqWhat::Report, 1, 2},
        {"[12;12345R", KeySeqStep::Done, KeySeqWhat::Unknown, 0, 0}, // no column has five digits
        {"[A", KeySeqStep::Done, KeySeqWhat::Key, 0, 0},
        {"(B", KeySeqStep::Done, KeySeqWhat::Unknown, 0, 0},
        {"[1\r", KeySeqStep::Broken, KeySeqWhat::Unknown, 0, 0},
        {"[" + std::string(KeySequenceMaxParams + 1, ';'), KeySeqStep::TooLong, KeySeqWhat::Unknown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        KeySequence s;
        KeySeqResult r;
        for (size_t i = 0; i < c.Body.size(); ++i) {
            r = KeySequenceFeed(s, uint8_t(c.Body[i]));
            if (i + 1 < c.Body.size()) {
                ASSERT_EQ(r.Step, KeySeqStep::More) << i;
            }
        }
        EXPECT_EQ(r.Step, c.Step);
        EXPECT_FALSE(r.LoneEsc);
        if (c.Step != KeySeqStep::Done) continue;
        EXPECT_EQ(r.What, c.What);
        EXPECT_EQ(r.Row, c.Row);
        EXPECT_EQ(r.Col, c.Col);
    }
    // A fresh sequence starts once one has ended: here its ESC was alone.
    KeySequence s;
    EXPECT_EQ(KeySequenceFeed(s, '[').Step, KeySeqStep::More);
    EXPECT_EQ(KeySequenceFeed(s, 'A').Step, KeySeqStep::Done);
    KeySeqResult r = KeySequenceFeed(s, '\r');
    EXPECT_EQ(r.Step, KeySeqStep::Broken);
    EXPECT_TRUE(r.LoneEsc);
}

TEST(KeyDecoder, LoneEscWaitsTheDelayThenCountsAlone) {
    KeyDecoder d;
    KeyDecoderFeed(d, 0x1b, 1000);
    EXPECT_EQ(KeyDecoderDeadline(d), 1000 + KeySequenceGapMs);
    KeyDecoderExpire(d, 1000 + KeySequenceGapMs - 1);
    EXPECT_TRUE(d.Out.empty());
    KeyDecoderExpire(d, 1000 + KeySequenceGapMs);
    ASSERT_EQ(d.Out.size(), 1u);
    EXPECT_EQ(d.Out.front(), 0x1b);
    EXPECT_EQ(KeyDecoderDeadline(d), -1);
    // A d typed after the delay is just a d, not ALT+D.
    KeyDecoderFeed(d, 'd', 1000 + 2 * KeySequenceGapMs);
    EXPECT_EQ(std::string(d.Out.begin(), d.Out.end()), "\x1b" "d");
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder d;
    KeyDecoderFeed(d, 0x1b, 0);
    KeyDecoderFeed(d, '[', 10);
    KeyDecoderExpire(d, 20);
    for (char c : std::string("20~")) KeyDecoderFeed(d, uint8_t(c), 30);
    EXPECT_EQ(std::string(d.Out.begin(), d.Out.end()), Ext(Scan::F9));
}

TEST(KeyDecoder, CutShortSequenceAfterTheDelayIsTypedText) {
    KeyDecoder d;
    for (char c : std::string("\x1b[1")) KeyDecoderFeed(d, uint8_t(c), 0);
    KeyDecoderExpire(d, KeySequenceGapMs);
    EXPECT_EQ(std::string(d.Out.begin(), d.Out.end()), "\x1b[1");
}

TEST(KeyDecoder, RunawaySequenceIsSwallowedWhole) {
    std::string junk = "\x1b[" + std::string(100, '1') + "~a";
    EXPECT_EQ(KeyDecodeAll(junk), "a");
}

} // namespace
