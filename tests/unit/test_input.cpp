// Key input: the watchdogs of the key wait on the virtual clock, the line
// editor and the pager.
#include <string>

#include "tests/unit/test_console.h"

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/mode.h"
#include "door/clock.h"
#include "door/com.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/wait.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

namespace {

using InputTest = ConsoleTest;

const std::string CarrierMessage = "Loss of Carrier Detected!  Returning to BBS!";
const std::string IdleMessage = "Keyboard input time has expired!";
const std::string TimeMessage = "Sorry, your time has expired!";
const std::string Prompt = "<S>top, <N>onstop, <ENTER> to continue";

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The message as the door leaves it: written on row 23, then scrolled up
// by its own line end, in yellow on black.
void ExpectMessageOnScreen(const std::string& message) {
    EXPECT_EQ(ScreenRowTrimmed(22), message);
    EXPECT_EQ(ScreenAttrs(22).substr(0, 2 * message.size()), Repeat("0E", int(message.size())));
    EXPECT_EQ(ScreenRowTrimmed(23), "");
    // What the sysop's terminal shows is the same picture.
    EXPECT_EQ(Fake::Shown()[21 * ScreenCols].Ch, uint8_t(message[0]));
}

TEST_F(InputTest, ThreeIdleMinutesEndALocalCall) {
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_FALSE(end.RuntimeError);
    // Three intervals that end at 61 seconds each, then the 1-second pause.
    EXPECT_EQ(Fake::NowMs(), 184000);
    ExpectMessageOnScreen(IdleMessage);
}

TEST_F(InputTest, TheMessageReachesTheCallerAtRow23InYellow) {
    GoRemote();
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::LineOut(),
              "\x1b[23;1H" + Yellow + ScrollingLineEnd(Yellow) + IdleMessage + ScrollingLineEnd(Yellow));
}

TEST_F(InputTest, ASysopKeyRestartsTheIdleCount) {
    Fake::ExtKey(Scan::F6, 170000);
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::NowMs(), 170000 + 183000 + 1000);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 55);
    ExpectMessageOnScreen(IdleMessage);
}

TEST_F(InputTest, TheIdleCountCrossesMidnight) {
    Fake::SetTime(23, 59, 30);
    MarkCallStart();
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::NowMs(), 184000);
    ExpectMessageOnScreen(IdleMessage);
}

TEST_F(InputTest, MinutesUsedCountsWholeMinutesAcrossMidnight) {
    Fake::SetTime(23, 59, 30);
    MarkCallStart();
    CallerInfo.MinutesAllowed = 30;
    Fake::Advance(60000);
    EXPECT_EQ(MinutesUsed(), 1); // 00:00:30
    Fake::Advance(500);
    EXPECT_EQ(MinutesUsed(), 1); // 00:00:30.5
    Fake::Advance(500);
    EXPECT_EQ(MinutesUsed(), 1); // 00:00:31
    EXPECT_EQ(DoorMinutesLeft(), 29);
    Fake::Advance(59000);
    EXPECT_EQ(MinutesUsed(), 2);
}

TEST_F(InputTest, TheTimeLimitEndsTheWaitWhenNoMinuteIsLeft) {
    struct Case {
        int16_t Allowed;
        int64_t KeyAt;   // -1: no key
        bool Ends;
        int64_t EndsAt;
    } cases[] = {
        {1, 59000, false, 0},   // exactly one minute left goes on
        {1, -1, true, 61000},   // 60 s used: none left
        {2, -1, true, 121000},  // time runs out before the idle limit
        {-3, -1, true, 1000},   // taken away by F6 before the wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Allowed);
        FreshMachine();
        CallerInfo.MinutesAllowed = c.Allowed;
        if (c.KeyAt >= 0) Fake::Keys("k", c.KeyAt);
        uint8_t key = 0;
        ProgramEnd end = RunToEnd([&] { key = DoorReadKey(); });
        if (!c.Ends) {
            EXPECT_EQ(end.Code, -1);
            EXPECT_EQ(key, 'k');
            continue;
        }
        EXPECT_EQ(end.Code, 0);
        EXPECT_EQ(Fake::NowMs(), c.EndsAt);
        ExpectMessageOnScreen(TimeMessage);
    }
}

TEST_F(InputTest, AWaitingKeyIsReturnedEvenWhenTheTimeIsUp) {
    CallerInfo.MinutesAllowed = 0;
    Fake::Keys("x");
    EXPECT_EQ(DoorReadKey(), 'x');
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    ExpectMessageOnScreen(TimeMessage);
}

TEST_F(InputTest, ALostCarrierEndsTheCallAtOnceWithoutAPause) {
    struct Case {
        const char* Name;
        bool OpenPort;
    } cases[] = {{"carrier dropped", true}, {"remote call without a port", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        DoorMode.Mode = CallMode::Serial;
        CallerInfo.BaudRate = 9600;
        if (c.OpenPort) {
            GoRemote(9600);
            Fake::SetCarrier(false);
        }
        Fake::LineIn("z");
        ProgramEnd end = RunToEnd([] { DoorReadKey(); });
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
        EXPECT_EQ(Fake::NowMs(), 0);
        ExpectMessageOnScreen(CarrierMessage);
        // Nothing is written to a line nobody listens on.
        EXPECT_EQ(Fake::LineWrites(), 0);
    }
}

// A caller who hangs up while the door waits is noticed by the wait itself,
// not at the next key wait: the node is free again at once.
TEST_F(InputTest, AHangUpDuringTheWaitEndsTheCallAtOnce) {
    struct Case {
        const char* Name;
        bool HoldOutput; // the caller sent XOFF and output waits for XON
        bool InLine;     // half-way through a typed line
    } cases[] = {
        {"at a key wait", false, false},
        {"with output held back", true, false},
        {"in a half-typed line", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote();
        if (c.HoldOutput) {
            Fake::LineIn("\x13");
            ComCharReady();
            DoorWrite("never seen");
        }
        if (c.InLine) Fake::LineIn("ab");
        Fake::DropCarrierAt(5000);
        ProgramEnd end = RunToEnd([&] { c.InLine ? void(DoorReadLine()) : void(DoorReadKey()); });
        EXPECT_EQ(end.Code, 0);
        EXPECT_GE(Fake::NowMs(), 5000);
        EXPECT_LE(Fake::NowMs(), 6000);
        ExpectMessageOnScreen(CarrierMessage);
        EXPECT_EQ(Fake::LineOut(), c.InLine ? "ab" : "");
    }
}

// A flood of keys is taken a burst at a time, without a look at the call
// for each key: across the ring's refills none is lost or reordered, and a
// hang-up behind the flood still ends the call at the next wait.
TEST_F(InputTest, AFloodLosesNoKeyAndAHangUpBehindItEndsTheCall) {
    GoRemote();
    std::string flood;
    for (int i = 0; i < 3 * (RxSize + RxPendingSize); ++i) flood += char('a' + i % 26);
    Fake::LineIn(flood);
    Fake::DropCarrierAt(5000);
    std::string got;
    ProgramEnd end = RunToEnd([&] {
        for (;;) got += char(DoorReadKey());
    });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(got, flood);
    EXPECT_GE(Fake::NowMs(), 5000);
    EXPECT_LE(Fake::NowMs(), 6000);
    ExpectMessageOnScreen(CarrierMessage);
}

TEST_F(InputTest, KeysFromBothEnds) {
    GoRemote();
    // The local key goes first; a NUL from the caller is a key; a local
    // extended key that the sysop does not use never reaches the game.
    Fake::LineIn(std::string("r\0", 2));
    Fake::Keys("l");
    Fake::ExtKey(Scan::Up);
    Fake::Keys("m", 5000);
    EXPECT_EQ(DoorReadKey(), 'l');
    EXPECT_EQ(DoorReadKey(), 'r');
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_EQ(DoorReadKey(), 'm');
    EXPECT_EQ(Fake::NowMs(), 5000);
}

TEST_F(InputTest, TheWaitBringsBothEndsUpToDateBeforeItBlocks) {
    GoRemote();
    DoorWrite("Your choice: ");
    Fake::LineIn("y", 3000);
    EXPECT_EQ(DoorReadKey(), 'y');
    EXPECT_EQ(Fake::LineOut(), "Your choice: ");
    EXPECT_EQ(Fake::Shown()[0].Ch, 'Y');
    EXPECT_EQ(Fake::ShownCursorCol(), 14);
    // The status line was drawn by the wait.
    EXPECT_EQ(ScreenRow(25).substr(51, 6), "(2400)");
}

TEST_F(InputTest, ReadLineEditsAndEchoes) {
    struct Case {
        const char* Name;
        std::string Keys;
        bool PrintableOnly;
        std::string Line;
        std::string Echo; // before the line end: an erase blanks the caller's character
    } cases[] = {
        {"backspace", "ab\bc\r", false, "ac", "ab\b \bc"},
        {"backspace on an empty line", "\b\bx\r", false, "x", "x"},
        {"empty line", "\r", false, "", ""},
        {"control keys are taken", "a\x01\x7f" "b\r", false, "a\x01\x7f" "b", "a\x01\x7f" "b"},
        {"printable only", "a\x01\x1b\tb\b\bc\r", true, "c", "ab\b \b\b \bc"},
        {"printable only: DEL erases", "ab\x7f\x7f\x7f" "c\r", true, "c", "ab\b \b\b \bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote();
        Fake::Keys(c.Keys);
        EXPECT_EQ(DoorReadLine(c.PrintableOnly), c.Line);
        EXPECT_EQ(Sent(), c.Echo + LineEnd(Grey));
    }
    // The local screen shows what the line holds.
    EXPECT_EQ(ScreenRowTrimmed(1), "c");
}

// What a caller's terminal sends for a function or cursor key is dropped
// whole at a text prompt; only a lone ESC is a key of its own.
TEST_F(InputTest, ReadLineDropsTheCallersKeySequencesWhole) {
    struct Case {
        const char* Name;
        std::string First;   // from the caller at once
        std::string Later;   // from the caller after a second
        bool PrintableOnly;
        std::string Line;
    } cases[] = {
        {"function keys", "R\x1b[1~\x1b[1;2~e\x1b[24~mo\r", "", true, "Remo"},
        {"cursor keys, both modes", "a\x1b[A\x1bOBb\x1b[1;5D\r", "", true, "ab"},
        {"the Linux console's F1", "a\x1b[[Ab\r", "", true, "ab"},
        {"ALT and a letter", "a\x1b" "db\r", "", true, "ab"},
        {"a character set switch", "a\x1b(Bb\r", "", true, "ab"},
        {"ESC ESC and a key", "a\x1b\x1b[Ab\r", "", true, "ab"},
        {"a position report", "a\x1b[12;40Rb\r", "", true, "ab"},
        {"a sequence in a line that takes controls", "a\x1b[11~\x01\r", "", false, "a\x01"},
        {"a lone ESC", "a\x1b", "b\r", true, "ab"},
        {"a lone ESC where controls are taken", "a\x1b", "b\r", false, "a\x1b" "b"},
        {"a sequence cut short", "a\x1b[2", "b\r", true, "ab"},
        {"a sequence broken by Enter", "ab\x1b[1\r", "", true, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote();
        Fake::LineIn(c.First);
        if (!c.Later.empty()) Fake::LineIn(c.Later, 1000);
        std::string line;
        ProgramEnd end = RunToEnd([&] { line = DoorReadLine(c.PrintableOnly); });
        EXPECT_EQ(end.Code, -1);
        EXPECT_EQ(line, c.Line);
        // Nothing of a sequence is echoed either.
        EXPECT_EQ(Sent(), c.Line + LineEnd(Grey));
    }
}

// The bytes of one key may come in two pieces on a slow line; a local ESC
// is the sysop's ESC key and starts nothing.
TEST_F(InputTest, ReadLineJoinsASplitSequenceAndTakesLocalEscAlone) {
    GoRemote();
    Fake::LineIn("a\x1b[");
    Fake::LineIn("15~b\r", 100);
    EXPECT_EQ(DoorReadLine(true), "ab");

    Fake::Keys("\x1b");
    Fake::LineIn("[Ac\r");
    EXPECT_EQ(DoorReadLine(true), "[Ac");
}

TEST_F(InputTest, AFullLineTakesAndShowsNothingMore) {
    GoRemote();
    Fake::Keys(std::string(300, 'x') + "\b" + "y\r");
    std::string line = DoorReadLine();
    EXPECT_EQ(line, std::string(254, 'x') + "y");
    EXPECT_EQ(Sent(), std::string(255, 'x') + "\b \b" + "y" + LineEnd(Grey));
}

class PagerTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        std::string text;
        for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\r\n";
        WriteFile("Fifty.txt", text);
        GoRemote();
    }
    // Shows the file; fails if the pager read more keys than were scripted.
    std::string Show(const std::string& name, int16_t lines) {
        ProgramEnd end = RunToEnd([&] { DoorShowTextFile(name, lines); });
        EXPECT_EQ(end.Code, -1) << "the pager waited for a key that never came";
        return Sent();
    }
};

std::string Pause() { return "\x1b[0;1;37;40m" + Prompt + Grey; }
std::string Erase() { return Repeat("\b \b", 38); }
// Lines from row 1 down: from line `scrolling` on (the 23rd row) each line
// end scrolls the window.
std::string Lines(int from, int to, int scrolling = 23) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "line " + std::to_string(i) + (i >= scrolling ? ScrollingLineEnd(Grey) : LineEnd(Grey));
    return s;
}

TEST_F(PagerTest, PausesAfterEveryPageAndIgnoresOtherKeys) {
    Fake::Keys("x\rq \r");
    EXPECT_EQ(Show("fifty.txt", 22), Lines(1, 22) + Pause() + Erase() + Lines(23, 44) + Pause() + Erase() + Lines(45, 50));
    EXPECT_EQ(Fake::KeysLeft(), 0u);
}

TEST_F(PagerTest, NonstopAndStop) {
    Fake::Keys("n");
    EXPECT_EQ(Show("Fifty.txt", 22), Lines(1, 22) + Pause() + Erase() + Lines(23, 50));

    DoorFlush();
    Fake::ClearLineOut();
    Fake::Keys("s");
    // The first show left the cursor on row 23: every line end scrolls now.
    EXPECT_EQ(Show("Fifty.txt", 22), Lines(1, 22, 1) + Pause());
    // The prompt stays on the local screen too.
    EXPECT_EQ(ScreenRowTrimmed(23), Prompt);

    DoorFlush();
    Fake::ClearLineOut();
    EXPECT_EQ(Show("Fifty.txt", 0), Lines(1, 50, 1));
    DoorFlush();
    Fake::ClearLineOut();
    EXPECT_EQ(Show("Fifty.txt", -1), "");
}

// A text file written on Linux: a bare LF ends its lines too.
TEST_F(PagerTest, LfLineEndsAreLineEnds) {
    WriteFile("lf.txt", "one\ntwo\r\nthree");
    EXPECT_EQ(Show("lf.txt", 0), "one" + LineEnd(Grey) + "two" + LineEnd(Grey) + "three" + LineEnd(Grey));
}

TEST_F(PagerTest, ErasingThePromptLeavesTheCursorAtColumn1) {
    Fake::Keys("\r");
    WriteFile("two.txt", "one\r\ntwo\r\nthree\r\n");
    Show("two.txt", 2);
    EXPECT_EQ(ScreenRowTrimmed(1), "one");
    EXPECT_EQ(ScreenRowTrimmed(2), "two");
    EXPECT_EQ(ScreenRowTrimmed(3), "three");
    EXPECT_EQ(ScrWhereY(), 4);
}

TEST_F(PagerTest, MissingAndEmptyFiles) {
    EXPECT_EQ(Show("missing.txt", 22), "");
    EXPECT_EQ(ScreenRowTrimmed(1), "");
    WriteFile("empty.txt", "");
    EXPECT_EQ(Show("empty.txt", 22), LineEnd(Grey));
    WriteFile("eof.txt", "\x1a" "hidden\r\n");
    DoorFlush();
    Fake::ClearLineOut();
    EXPECT_EQ(Show("eof.txt", 22), LineEnd(Grey));
}

} // namespace
