// The serial line: the receive ring, batched output, the timed wait and the
// ANSI probe.
#include <string>

#include "tests/unit/test_console.h"

namespace {

using ComTest = ConsoleTest;

const std::string Probe = "\x1b[6n\b \b\b \b\b \b\b \b";

TEST_F(ComTest, OpenOnlyPorts1To4AndOnlyOnce) {
    for (int port : {0, 5, -1}) {
        ComOpen(int16_t(port));
        EXPECT_FALSE(ComIsOpen) << port;
        EXPECT_EQ(Fake::OpenPort(), 0);
    }
    ComOpen(2);
    EXPECT_TRUE(ComIsOpen);
    ComOpen(3);
    EXPECT_EQ(Fake::OpenPort(), 2);
    ComConfigure(19200, 8, 0, 1);
    EXPECT_EQ(Fake::ConfiguredRate(), 19200);
    ComClose();
    EXPECT_FALSE(ComIsOpen);
    EXPECT_EQ(Fake::OpenPort(), 0);
    ComConfigure(2400, 8, 0, 1); // closed: nothing
    EXPECT_EQ(Fake::ConfiguredRate(), 19200);
    ComClose();
}

TEST_F(ComTest, TheRingKeepsTheOldestBytesAndLosesNone) {
    ComOpen(1);
    EXPECT_EQ(ComReadChar(), 255); // empty
    EXPECT_FALSE(ComCharReady());
    std::string in;
    for (int i = 0; i < 1500; ++i) in += char('A' + i % 26);
    Fake::LineIn(in);
    EXPECT_TRUE(ComCharReady());
    EXPECT_EQ((RxTail - RxHead + RxSize) % RxSize, RxSize - 1);
    std::string got;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(ComCharReady()) << i;
        got += char(ComReadChar());
    }
    EXPECT_EQ(got, in);
    EXPECT_FALSE(ComCharReady());
    EXPECT_EQ(ComReadChar(), 255);
}

TEST_F(ComTest, OutputIsSentInLargeWritesAndFlushedBeforeClosing) {
    GoRemote();
    std::string screen;
    for (int i = 0; i < 10000; ++i) screen += char('a' + i % 26);
    DoorWrite(screen);
    EXPECT_LE(Fake::LineWrites(), 2);
    DoorFlush();
    EXPECT_EQ(Fake::LineOut(), screen);
    EXPECT_LE(Fake::LineWrites(), 3);
    DoorWrite("bye");
    ComClose();
    EXPECT_EQ(Fake::LineOut(), screen + "bye");
}

TEST_F(ComTest, WaitCharReturnsAByteOrTimesOut) {
    GoRemote();
    Fake::LineIn("k", 2500);
    EXPECT_EQ(ComWaitChar(3), 'k');
    EXPECT_EQ(Fake::NowMs(), 2500);
    int64_t start = Fake::NowMs();
    EXPECT_EQ(ComWaitChar(3), -1);
    // 54 timer ticks: a little under three seconds.
    EXPECT_GE(Fake::NowMs() - start, 2900);
    EXPECT_LE(Fake::NowMs() - start, 3000);
}

TEST_F(ComTest, WaitCharEndsTheProgramWithoutAMessageWhenTheCarrierIsGone) {
    GoRemote();
    Fake::SetCarrier(false);
    Fake::LineIn("k");
    ProgramEnd end = RunToEnd([] { ComWaitChar(3); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::LineOut(), "");
    EXPECT_EQ(ScreenRowTrimmed(22), "");
    EXPECT_EQ(ScreenRowTrimmed(23), "");
}

TEST_F(ComTest, DetectAnsi) {
    struct Case {
        const char* Name;
        int32_t Rate;
        std::string Answer;
        int64_t AnswerAt;
        bool Ansi;
        int64_t WaitedAtLeast, WaitedAtMost;
    } cases[] = {
        {"position report", 2400, "\x1b[12;40R", 400, true, 1380, 1400},
        {"no answer at 2400", 2400, "", 0, false, 2900, 3000},
        {"no answer at 1200", 1200, "", 0, false, 5900, 6000},
        {"answer after the time", 9600, "\x1b[1;1R", 3500, false, 2900, 3000},
        {"not an escape", 2400, "[6n", 100, false, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        DoorResetState();
        ScrSetWindow(1, 1, ScreenCols, 23);
        GoRemote(c.Rate);
        Fake::LineIn("stale");
        if (!c.Answer.empty()) Fake::LineIn(c.Answer, c.AnswerAt);
        bool ansi = DetectAnsi();
        EXPECT_EQ(ansi, c.Ansi);
        EXPECT_EQ(Fake::LineOut(), Probe);
        // The answer does not reach the game; stale input was thrown away.
        if (c.Ansi) {
            EXPECT_FALSE(ComCharReady());
        }
        EXPECT_GE(Fake::NowMs(), c.WaitedAtLeast);
        EXPECT_LE(Fake::NowMs(), c.WaitedAtMost);
    }
}

TEST_F(ComTest, DetectAnsiInLocalModeIsTrueAndSendsNothing) {
    EXPECT_TRUE(DetectAnsi());
    EXPECT_EQ(Fake::LineOut(), "");
    EXPECT_EQ(ScreenRowTrimmed(1), "");
    EXPECT_EQ(Fake::NowMs(), 0);
}

} // namespace

// A key the sysop typed ahead must not turn the wait for the caller's answer
// into a spin: the wait still takes its time and the key stays for later.
TEST_F(ComTest, DetectAnsiWaitsItsTimeWhileALocalKeyIsWaiting) {
    GoRemote(2400);
    Fake::Keys("x");
    int64_t start = Fake::NowMs();
    EXPECT_FALSE(DetectAnsi());
    EXPECT_GE(Fake::NowMs() - start, 2900);
    EXPECT_EQ(Fake::KeysLeft(), 1u);
}
