// Code page 437 glyphs as Unicode.
#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"

namespace {

TEST(Cp437, Landmarks) {
    struct { uint8_t Byte; char32_t Glyph; } cases[] = {
        {0x00, U' '},    {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x20, U' '},    {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'},
        {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
        {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'},
        {0xFF, U'\u00A0'},
    };
    for (auto c : cases) EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Glyph) << int(c.Byte);
}

// 0xB0-0xDF are the shades, blocks and box drawing: all of U+2500-U+259F,
// each used once.
TEST(Cp437, BoxDrawingRangeIsBoxDrawingAndBlocks) {
    std::set<char32_t> seen;
    for (int b = 0xB0; b <= 0xDF; ++b) {
        char32_t u = Cp437ToUnicode(uint8_t(b));
        EXPECT_GE(u, U'\u2500') << b;
        EXPECT_LE(u, U'\u259F') << b;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 48u);
}

// Each byte of the upper half has a glyph of its own, so a typed glyph maps back.
TEST(Cp437, UpperHalfRoundTripsThroughKeyboardInput) {
    for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(uint8_t(b))), b) << b;
}

TEST(Cp437, Utf8Forms) {
    EXPECT_EQ(Cp437GlyphUtf8('A'), "A");
    EXPECT_EQ(Cp437GlyphUtf8(0x82), "\xc3\xa9");
    EXPECT_EQ(Cp437GlyphUtf8(0xFE), "\xe2\x96\xa0");
    EXPECT_EQ(Cp437GlyphUtf8(0x01), "\xe2\x98\xba");
}

TEST(Cp437, ConsoleTextKeepsControlsAndConvertsTheRest) {
    EXPECT_EQ(Cp437TextToUtf8("\a\b\t\n\r\x1b"), "\a\b\t\n\r\x1b");
    EXPECT_EQ(Cp437TextToUtf8("\xfe Ok\x01\x0c"), "\xe2\x96\xa0 Ok\xe2\x98\xba\xe2\x99\x80");
    EXPECT_EQ(Cp437TextToUtf8(std::string("a\0b", 3)), "a b");
}

// Caller-made text on its way to the sysop: no control reaches the
// terminal as a byte, in either form.
TEST(Cp437, CallerTextShownToTheSysopHoldsNoControl) {
    struct {
        const char* What;
        std::string In, Cp437, Utf8;
    } cases[] = {
        {"plain ASCII", "Anna Berg ~", "Anna Berg ~", "Anna Berg ~"},
        {"C0", std::string("\0\x01\a\b\t\n\r\x1b\x1f", 9), "?????????", "?????????"},
        {"a title and a clear", "\x1b]0;owned\a\x1b[2J", "?]0;owned??[2J", "?]0;owned??[2J"},
        {"DEL", "A\x7f", "A?", "A?"},
        {"C1 bytes are letters", "\x9b" "2J\x80\x9f", "\x9b" "2J\x80\x9f", "\xc2\xa2" "2J\xc3\x87\xc6\x92"},
        {"letters", "M\x81ller \xe1\xfe", "M\x81ller \xe1\xfe", "M\xc3\xbcller \xc3\x9f\xe2\x96\xa0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp437SysopText(c.In), c.Cp437) << c.What;
        EXPECT_EQ(Cp437SysopUtf8(c.In), c.Utf8) << c.What;
    }
    // Every byte: no C0, DEL or C1 code point in what the sysop is shown,
    // and none in any glyph the screen's mirror draws.
    for (int b = 0; b < 256; ++b) {
        std::string u = Cp437SysopUtf8(std::string(1, char(b)));
        for (size_t i = 0; i < u.size(); ++i) {
            auto x = uint8_t(u[i]);
            EXPECT_TRUE(x >= 0x20 && x != 0x7F) << b;
            if (x == 0xC2) {
                EXPECT_GE(uint8_t(u[i + 1]), 0xA0) << b; // not U+0080-U+009F
            }
        }
        char32_t g = Cp437ToUnicode(uint8_t(b));
        EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << b;
    }
}

} // namespace
