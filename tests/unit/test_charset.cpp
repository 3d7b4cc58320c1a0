// The call's character set: the name's parse, the encoder of the door's
// stream for a UTF-8 line, the decoder of the caller's UTF-8, the terminal
// probe's decision and the probe itself on the line.
#include <string>

#include "tests/unit/test_console.h"

#include "door/base/charset.h"
#include "door/probe.h"
#include "platform/fake/fake.h"

namespace {

using CharsetTest = ConsoleTest;

std::string Decode(const std::string& utf8) {
    Utf8Decoder d;
    std::string out;
    for (char c : utf8) CharsetDecodeByte(d, uint8_t(c), out);
    return out;
}

TEST(CharsetParseTest, NamesInAnyCase) {
    struct Case {
        const char* Text;
        bool Ok;
        Charset Cs;
    } cases[] = {
        {"cp437", true, Charset::Cp437}, {"CP437", true, Charset::Cp437}, {"utf8", true, Charset::Utf8},
        {"UTF-8", true, Charset::Utf8},  {"Auto", true, Charset::Auto},   {"", false, Charset::Cp437},
        {"utf", false, Charset::Cp437},  {" utf8", false, Charset::Cp437}, {"cp850", false, Charset::Cp437},
    };
    for (const Case& c : cases) {
        Charset cs = Charset::Cp437;
        EXPECT_EQ(CharsetParse(c.Text, cs), c.Ok) << c.Text;
        EXPECT_EQ(cs, c.Cs) << c.Text;
        if (c.Ok) {
            Charset back = Charset::Cp437;
            EXPECT_TRUE(CharsetParse(CharsetName(cs), back));
            EXPECT_EQ(back, cs);
        }
    }
}

TEST(CharsetEncodeTest, GlyphsBecomeUnicodeControlsStay) {
    struct Case {
        std::string Cp437, Utf8;
    } cases[] = {
        {"\x02", "\u263B"},                         // the player's piece
        {"\x01\x0E\x0F\x1A\x1F", "\u263A\u266B\u263C\u2192\u25BC"},
        {"\x7F", "\u2302"},                          // the house, not DEL
        {"\xC9\xCD\xBB\xDB\xC4", "\u2554\u2550\u2557\u2588\u2500"},
        {"\x8F\xE4\xE9\x91\x9F", "\u00C5\u03A3\u0398\u00E6\u0192"}, // the title's letters, treasure, a monster
        {"M\x81ller", "M\u00FCller"},
        {"\x9B\x9D", "\u00A2\u00A5"},                // never 8-bit CSI or OSC
        {"\xFF\xFE", "\u00A0\u25A0"},
        {std::string("\0\a\b\t\n\f\r", 7), std::string("\0\a\b\t\n\f\r", 7)},
        {"\x1b[0;1;33;40m\x1b[23;1H\x1b[2J\x1b[H\x1b[6n", "\x1b[0;1;33;40m\x1b[23;1H\x1b[2J\x1b[H\x1b[6n"},
        {"plain ASCII ~", "plain ASCII ~"},
    };
    for (const Case& c : cases) EXPECT_EQ(CharsetEncodeUtf8(c.Cp437), c.Utf8);
}

// No byte from 0x80 up passes raw, every text glyph comes back as the byte
// it was: what one caller types another is shown as typed.
TEST(CharsetEncodeTest, EveryHighByteIsAGlyphThatDecodesBack) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string utf8 = CharsetEncodeUtf8(std::string(1, char(b)));
        ASSERT_GE(utf8.size(), 2u) << b;
        EXPECT_GE(uint8_t(utf8[0]), 0xC2) << b;
        EXPECT_EQ(Decode(utf8), std::string(1, char(b))) << b;
    }
    for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(Decode(CharsetEncodeUtf8(std::string(1, char(b)))), std::string(1, char(b)));
}

TEST(CharsetDecodeTest, CallersUtf8IntoCodePage437) {
    struct Case {
        const char* Name;
        std::string Utf8, Cp437;
    } cases[] = {
        {"an alias", "M\xC3\xBCller", "M\x81ller"},
        {"sharp s, sigma, no-break space", "\xC3\x9F\xCE\xA3\xC2\xA0", "\xE1\xE4\xFF"},
        {"box drawing typed back", "\xE2\x95\x94\xE2\x96\x88", "\xC9\xDB"},
        {"no such character", "\xE2\x82\xAC", "?"},
        {"a picture of the control range is no control", "\xE2\x98\xBB", "?"},
        {"an eighth-bit control in UTF-8", "\xC2\x9B", "?"},
        {"four bytes", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"stray continuation", "a\x80" "b", "a?b"},
        {"cut short by ASCII", "\xC3" "A", "?A"},
        {"cut short by a lead byte", "\xC3\xC3\xBC", "?\x81"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three bytes", "\xE0\x80\xAF", "?"},
        {"surrogate", "\xED\xA0\x80", "?"},
        {"beyond Unicode", "\xF4\x90\x80\x80", "?"},
        {"never in UTF-8", "\xFE\xFF", "??"},
        {"key sequences and controls pass", "\x1b[A\r\b\x7f", "\x1b[A\r\b\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.Utf8), c.Cp437) << c.Name;
}

TEST(CharsetDecodeTest, ACharacterSplitOverReadsWaitsForItsEnd) {
    Utf8Decoder d;
    std::string out;
    CharsetDecodeByte(d, 0xE2, out);
    CharsetDecodeByte(d, 0x95, out);
    EXPECT_TRUE(CharsetDecoderOpen(d));
    EXPECT_EQ(out, "");
    CharsetDecodeByte(d, 0x90, out);
    EXPECT_FALSE(CharsetDecoderOpen(d));
    EXPECT_EQ(out, "\xCD");
}

TEST(CharsetProbeTest, TheAnswerDecides) {
    struct Case {
        const char* Name;
        std::string Answer;
        bool Ansi;
        Charset Found;
    } cases[] = {
        {"UTF-8: one column", "\x1b[12;2R", true, Charset::Utf8},
        {"UTF-8 drawn wide", "\x1b[1;3R", true, Charset::Utf8},
        {"code page 437: three glyphs", "\x1b[12;4R", true, Charset::Cp437},
        {"a host's three glyphs drawn wide", "\x1b[12;7R", true, Charset::Cp437},
        {"nothing shown", "\x1b[12;1R", true, Charset::Cp437},
        {"silent", "", false, Charset::Cp437},
        {"no ANSI: the request shown", "[6n", false, Charset::Cp437},
        {"cut short", "\x1b[12;2", true, Charset::Cp437},
        {"no column", "\x1b[12R", true, Charset::Cp437},
        {"keys behind the report", "\x1b[3;2Rxy", true, Charset::Utf8},
    };
    for (const Case& c : cases) {
        CharsetProbeVerdict v = CharsetProbeDecide(c.Answer);
        EXPECT_EQ(v.Ansi, c.Ansi) << c.Name;
        EXPECT_EQ(v.Found, c.Found) << c.Name;
    }
}

TEST(CharsetProbeTest, ReadingStopsAtTheReportOrWhatCannotBeOne) {
    struct Case {
        std::string Answer;
        bool Done;
    } cases[] = {
        {"", false},         {"\x1b", false},      {"\x1b[", false},  {"\x1b[12;", false}, {"\x1b[12;4", false},
        {"\x1b[12;4R", true}, {"x", true},          {"\x1bx", true},   {"\x1b[1;x", true},  {"\x1b[" + std::string(14, '1'), true},
    };
    for (const Case& c : cases) EXPECT_EQ(CharsetProbeAnswerDone(c.Answer), c.Done) << c.Answer;
}

// The door's output on a UTF-8 line: glyphs as Unicode, sequences as they
// are, the local screen's cells still code page 437.
TEST_F(CharsetTest, AUtf8LineGetsGlyphsTheLocalScreenKeepsTheBytes) {
    GoRemote();
    LineCharset.Line = Charset::Utf8;
    DoorGotoXY(5, 4);
    DoorWrite("\x02\xC9\x81");
    DoorWriteLn();
    EXPECT_EQ(Sent(), "\x1b[4;5H\u263B\u2554\u00FC" + LineEnd(Grey));
    EXPECT_EQ(CellChar(5, 4), 0x02);
    EXPECT_EQ(CellChar(6, 4), 0xC9);
    EXPECT_EQ(CellChar(7, 4), 0x81);

    Fake::ClearLineOut();
    LineCharset.Line = Charset::Cp437;
    DoorWrite("\x02\xC9\x81");
    EXPECT_EQ(Sent(), "\x02\xC9\x81");
}

// The ring holds code page 437: a full ring loses nothing of a UTF-8
// caller's typing, even where a broken character gives two bytes.
TEST_F(CharsetTest, AFullRingKeepsEveryByteOfAUtf8Caller) {
    GoRemote();
    LineCharset.Line = Charset::Utf8;
    std::string typed = std::string(1021, 'a') + "\xC3" + "A" + "\xC3\xBC" + "b" + "\xE2\x82" + "c";
    Fake::LineIn(typed);
    EXPECT_TRUE(ComCharReady());
    std::string read;
    while (ComCharReady()) read += char(ComReadChar());
    EXPECT_EQ(read, std::string(1021, 'a') + "?A\x81" "b?c");
}

TEST_F(CharsetTest, TheProbeFindsTheTerminal) {
    struct Case {
        const char* Name;
        int32_t Rate;
        std::string Answer;
        int64_t AnswerAt;
        bool Ansi;
        Charset Found;
        int64_t WaitedAtMost;
    } cases[] = {
        {"UTF-8 terminal", 38400, "\x1b[5;2R", 300, true, Charset::Utf8, 300},
        {"code page 437 terminal", 38400, "\x1b[5;4R", 300, true, Charset::Cp437, 300},
        {"silent at 38400", 38400, "", 0, false, Charset::Cp437, 3000},
        {"silent at 1200", 1200, "", 0, false, Charset::Cp437, 6000},
        {"answer after the time", 38400, "\x1b[5;2R", 3500, false, Charset::Cp437, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote(c.Rate);
        Fake::LineIn("stale");
        if (!c.Answer.empty()) Fake::LineIn(c.Answer + "k", c.AnswerAt);
        CharsetProbeVerdict v = DetectTerminal();
        EXPECT_EQ(v.Ansi, c.Ansi);
        EXPECT_EQ(v.Found, c.Found);
        EXPECT_EQ(Fake::LineOut(), "\r\xE2\x95\x90\x1b[6n\r       \r");
        EXPECT_LE(Fake::NowMs(), c.WaitedAtMost);
        // Nothing of the probe is on the local screen.
        for (int y = 1; y <= 23; ++y) EXPECT_EQ(ScreenRowTrimmed(y), "") << y;
        // The answer is taken off the line; keys typed before and after it
        // are the game's.
        std::string keys;
        while (ComCharReady()) keys += char(ComReadChar());
        EXPECT_EQ(keys, c.Ansi ? "stalek" : "stale");
    }
}

// With auto the one probe settles both questions; otherwise the ANSI probe
// runs only when the drop file said no ANSI, and the line keeps its set.
// A caller typing while the probe waits keeps the keys; typed on a UTF-8
// terminal they are read as UTF-8 once that is known.
TEST_F(CharsetTest, KeysTypedAroundTheProbesAnswerReachTheGame) {
    GoRemote(38400);
    Fake::LineIn("M\xC3\xBC");
    Fake::LineIn("ll", 200);
    Fake::LineIn("\x1b[9;2Rer\r", 400);
    CharsetProbeVerdict v = DetectTerminal();
    EXPECT_EQ(v.Found, Charset::Utf8);
    std::string keys;
    while (ComCharReady()) keys += char(ComReadChar());
    EXPECT_EQ(keys, "M\x81ller\r");
}

// A caller who answers and then floods the line: the probe takes the
// answer and no more than the ring's worth of what follows, at once, and
// the rest stays on the line for the game, none of it lost.
TEST_F(CharsetTest, AFloodAfterTheAnswerStaysOnTheLine) {
    for (const char* answer : {"\x1b[1;2R", "\x1b[1;4R"}) {
        SCOPED_TRACE(answer);
        FreshMachine();
        GoRemote(38400);
        const size_t flood = 1 << 20;
        Fake::LineIn(answer + std::string(flood, 'k'), 100);
        CharsetProbeVerdict v = DetectTerminal();
        EXPECT_EQ(v.Found, answer[4] == '2' ? Charset::Utf8 : Charset::Cp437);
        EXPECT_LE(Fake::NowMs(), 100);
        size_t keys = 0, others = 0;
        while (ComCharReady()) ++(ComReadChar() == 'k' ? keys : others);
        EXPECT_EQ(keys, flood);
        EXPECT_EQ(others, 0u);
    }
}

TEST_F(CharsetTest, OneProbeForAnsiAndTheCharacterSet) {
    struct Case {
        const char* Name;
        Charset Line;
        bool Graphics;
        std::string Answer;
        std::string Sent;
        bool GraphicsAfter;
        Charset LineAfter;
    } cases[] = {
        {"auto, no ANSI said, UTF-8", Charset::Auto, false, "\x1b[1;2R", "\r\xE2\x95\x90\x1b[6n\r       \r", true,
         Charset::Utf8},
        {"auto, ANSI said, silent", Charset::Auto, true, "", "\r\xE2\x95\x90\x1b[6n\r       \r", true, Charset::Cp437},
        {"utf8, ANSI said: no probe", Charset::Utf8, true, "", "", true, Charset::Utf8},
        {"cp437, no ANSI said", Charset::Cp437, false, "\x1b[1;1R", "\x1b[6n\b \b\b \b\b \b\b \b", true, Charset::Cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote(38400);
        LineCharset.Line = c.Line;
        CallerInfo.GraphicsMode = c.Graphics;
        if (!c.Answer.empty()) Fake::LineIn(c.Answer, 100);
        DoorProbeTerminal();
        EXPECT_EQ(Sent(), c.Sent);
        EXPECT_EQ(CallerInfo.GraphicsMode, c.GraphicsAfter);
        EXPECT_EQ(LineCharset.Line, c.LineAfter);
    }
}

TEST_F(CharsetTest, ATelnetCallerWithASmallWindowIsToldInOneLine) {
    struct Case {
        const char* Name;
        LineKind Kind;
        int Cols, Rows;
        bool Told;
    } cases[] = {
        {"80 x 24", LineKind::Telnet, 80, 24, false},
        {"132 x 50", LineKind::Telnet, 132, 50, false},
        {"80 x 23", LineKind::Telnet, 80, 23, true},
        {"79 x 40", LineKind::Telnet, 79, 40, true},
        {"no size known", LineKind::Telnet, 0, 0, false},
        {"not telnet", LineKind::Plain, 40, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote(38400);
        LineSpec spec;
        spec.Kind = c.Kind;
        spec.Fd = 5;
        ASSERT_TRUE(PlatLineOpen(spec));
        Fake::SetWindowSize(c.Cols, c.Rows);
        DoorWarnSmallWindow();
        std::string told = "Your window is " + std::to_string(c.Cols) + " x " + std::to_string(c.Rows) +
                           "; the game needs 80 x 24." + LineEnd(Grey);
        EXPECT_EQ(Sent(), c.Told ? told : "");
        // A moment to read it, and the call goes on.
        EXPECT_EQ(Fake::NowMs(), c.Told ? 2000 : 0);
    }
}

} // namespace
