// The local keyboard's decoder: terminal byte sequences to BIOS key bytes.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/keydecode.h"
#include "platform/platform.h"

namespace {

std::string Ext(uint8_t scan) { return std::string{'\0', char(scan)}; }

struct KeyCase {
    const char* Name;
    std::string In;
    std::string Out;
};

class KeySequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequences, DecodeToBiosKeys) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(KeyDecodeAll(c.In), c.Out) << c.Name;
}

const KeyCase Cases[] = {
    // Ordinary keys
    {"letter", "a", "a"},
    {"Enter", "\r", "\r"},
    {"DEL is Backspace", "\x7f", "\b"},
    {"CTRL+H is Backspace", "\b", "\b"},
    {"ESC alone", "\x1b", "\x1b"},
    {"two ESCs", "\x1b\x1b", "\x1b\x1b"},
    {"CTRL+@", std::string(1, '\0'), Ext(0x03)},
    // Function keys of xterm, screen and tmux
    {"F1 SS3", "\x1bOP", Ext(Scan::F1)},
    {"F4 SS3", "\x1bOS", Ext(Scan::F4)},
    {"F1 rxvt", "\x1b[11~", Ext(Scan::F1)},
    {"F1 Linux console", "\x1b[[A", Ext(Scan::F1)},
    {"F5 Linux console", "\x1b[[E", Ext(Scan::F5)},
    {"F5", "\x1b[15~", Ext(Scan::F5)},
    {"F6", "\x1b[17~", Ext(Scan::F6)},
    {"F7", "\x1b[18~", Ext(Scan::F7)},
    {"F8", "\x1b[19~", Ext(Scan::F8)},
    {"F9", "\x1b[20~", Ext(Scan::F9)},
    {"F10", "\x1b[21~", Ext(Scan::F10)},
    {"F11", "\x1b[23~", Ext(Scan::F11)},
    {"F12", "\x1b[24~", Ext(Scan::F12)},
    // Navigation keys in every form terminals use
    {"Home screen", "\x1b[1~", Ext(Scan::Home)},
    {"Home xterm", "\x1bOH", Ext(Scan::Home)},
    {"Home xterm normal mode", "\x1b[H", Ext(Scan::Home)},
    {"Home rxvt", "\x1b[7~", Ext(Scan::Home)},
    {"End screen", "\x1b[4~", Ext(Scan::End)},
    {"End xterm", "\x1bOF", Ext(Scan::End)},
    {"End rxvt", "\x1b[8~", Ext(Scan::End)},
    {"Ins", "\x1b[2~", Ext(Scan::Ins)},
    {"Del", "\x1b[3~", Ext(Scan::Del)},
    {"PgUp", "\x1b[5~", Ext(Scan::PgUp)},
    {"PgDn", "\x1b[6~", Ext(Scan::PgDn)},
    {"Up application mode", "\x1bOA", Ext(Scan::Up)},
    {"Down normal mode", "\x1b[B", Ext(Scan::Down)},
    {"Right", "\x1b[C", Ext(Scan::Right)},
    {"Left", "\x1bOD", Ext(Scan::Left)},
    // ALT+D as ESC prefix and as the meta bit
    {"ALT+D as ESC d", "\x1b" "d", Ext(Scan::AltD)},
    {"ALT+D as ESC D", "\x1b" "D", Ext(Scan::AltD)},
    {"ALT+D meta bit", "\xe4", Ext(Scan::AltD)},
    {"ALT+SHIFT+D meta bit", "\xc4", Ext(Scan::AltD)},
    {"meta bit then a key", "\xe4x", Ext(Scan::AltD) + "x"},
    {"ALT+X", "\x1bx", Ext(0x2D)},
    {"ALT+1", "\x1b" "1", Ext(0x78)},
    {"ESC then a key with no ALT code", "\x1b.", "\x1b."},
    // Modifiers give the PC's own codes, never the plain key
    {"SHIFT+F6", "\x1b[17;2~", Ext(0x59)},
    {"CTRL+F9", "\x1b[20;5~", Ext(0x66)},
    {"ALT+F10", "\x1b[21;3~", Ext(0x71)},
    {"CTRL+Home", "\x1b[1;5H", Ext(0x77)},
    {"SHIFT+Up is Up", "\x1b[1;2A", Ext(Scan::Up)},
    {"SHIFT+F1 xterm", "\x1b[1;2P", Ext(0x54)},
    {"SHIFT+TAB", "\x1b[Z", Ext(0x0F)},
    // Keypad in application mode
    {"keypad Enter", "\x1bOM", "\r"},
    {"keypad digit", "\x1bOq", "1"},
    // UTF-8 from the terminal back to code page 437
    {"e acute", "\xc3\xa9", "\x82"},
    {"light shade", "\xe2\x96\x91", "\xb0"},
    {"small square", "\xe2\x96\xa0", "\xfe"},
    {"Greek beta as sharp s", "\xce\xb2", "\xe1"},
    {"smiley is no key", "\xe2\x98\xba", ""},
    {"euro sign has no byte", "\xe2\x82\xac", ""},
    {"four-byte character", "\xf0\x9f\x98\x80", ""},
    {"overlong encoding", "\xe0\x81\x81", ""},
    // Sequences that are not keys vanish whole
    {"focus in", "\x1b[I", ""},
    {"bracketed paste mark", "\x1b[200~x", "x"},
    {"mouse report", "\x1b[<0;10;5M", ""},
    {"position report", "\x1b[12;40R", ""},
    {"broken sequence then a key", "\x1b[12\x1b[A", Ext(Scan::Up)},
    {"keys after a sequence", "\x1b[17~q\r", Ext(Scan::F6) + "q\r"},
};

INSTANTIATE_TEST_SUITE_P(Table, KeySequences, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<KeyCase>& tp) {
                             std::string n;
                             for (const char* p = tp.param.Name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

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
