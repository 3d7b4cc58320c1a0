// The serial line: the receive ring, batched output, the timed wait and the
// ANSI probe.
#include <string>

#include "tests/unit/test_console.h"

#include "door/ansi.h"
#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/chat.h"
#include "door/com.h"
#include "door/input.h"
#include "door/output.h"
#include "door/pcport.h"
#include "door/probe.h"
#include "door/startup.h"
#include "door/status.h"
#include "door/wait.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

namespace {

using ComTest = ConsoleTest;

const std::string Probe = "\x1b[6n\b \b\b \b\b \b\b \b";

TEST_F(ComTest, OpenOnlyPorts1To4AndOnlyOnce) {
    for (int port : {0, 5, -1}) {
        ComOpen(int16_t(port));
        EXPECT_FALSE(Com.ComIsOpen) << port;
        EXPECT_EQ(Fake::OpenPort(), 0);
    }
    ComOpen(2);
    EXPECT_TRUE(Com.ComIsOpen);
    ComOpen(3);
    EXPECT_EQ(Fake::OpenPort(), 2);
    ComConfigure(19200, 8, 0, 1);
    EXPECT_EQ(Fake::ConfiguredRate(), 19200);
    ComClose();
    EXPECT_FALSE(Com.ComIsOpen);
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
    EXPECT_EQ((Com.RxTail - Com.RxHead + RxSize) % RxSize, RxSize - 1);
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
    EXPECT_EQ(WaitLineByte(3), 'k');
    EXPECT_EQ(Fake::NowMs(), 2500);
    int64_t start = Fake::NowMs();
    EXPECT_EQ(WaitLineByte(3), -1);
    // 54 timer ticks: a little under three seconds.
    EXPECT_GE(Fake::NowMs() - start, 2900);
    EXPECT_LE(Fake::NowMs() - start, 3000);
}

TEST_F(ComTest, WaitCharEndsTheProgramWithoutAMessageWhenTheCarrierIsGone) {
    GoRemote();
    Fake::SetCarrier(false);
    Fake::LineIn("k");
    ProgramEnd end = RunToEnd([] { WaitLineByte(3); });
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
        FreshMachine();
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

namespace {

// The PC's view of the port: table, IRQ arithmetic and the register values
// the driver sets at open and close.
TEST_F(ComTest, OpenSetsThePortTableAndIrqValues) {
    struct Case {
        int16_t Port, Irq;
        uint16_t Base, Vector, Mask;
        bool Slave;
        uint16_t Pic;
    } cases[] = {
        {1, 0, 0x3F8, 0x0C, 0x10, false, 0x20}, {2, 0, 0x2F8, 0x0B, 0x08, false, 0x20},
        {3, 0, 0x3E8, 0x0C, 0x10, false, 0x20}, {4, 0, 0x2E8, 0x0B, 0x08, false, 0x20},
        {2, 5, 0x2F8, 0x0D, 0x20, false, 0x20}, {2, 7, 0x2F8, 0x0F, 0x80, false, 0x20},
        {2, 10, 0x2F8, 0x72, 0x04, true, 0xA0}, {1, 8, 0x3F8, 0x70, 0x01, true, 0xA0},
        {1, 15, 0x3F8, 0x77, 0x80, true, 0xA0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.Port << " irq " << c.Irq);
        ComReset();
        CallerInfo.NonstandardIrq = c.Irq;
        ComOpen(c.Port);
        ASSERT_TRUE(Com.ComIsOpen);
        EXPECT_EQ(PcPort.ComBase, c.Base);
        EXPECT_EQ(PcPort.ComVector, c.Vector);
        EXPECT_EQ(PcPort.ComIrqMask, c.Mask);
        EXPECT_EQ(PcPort.ComSlavePic, c.Slave);
        EXPECT_EQ(PcPort.ComPicBase, c.Pic); // mask register at 21h or A1h
        EXPECT_EQ(PcPort.ComModemControl, 0x0B); // DTR, RTS, OUT2
        EXPECT_EQ(PcPort.ComFifoControl, 0xC1);  // 14-byte trigger
        ComClose();
        EXPECT_EQ(PcPort.ComModemControl, 0x01); // DTR stays up, RTS and OUT2 off
        EXPECT_EQ(PcPort.ComFifoControl, 0x00);
    }
    // A second open while open changes nothing.
    ComReset();
    CallerInfo.NonstandardIrq = 0;
    ComOpen(2);
    ComOpen(1);
    EXPECT_EQ(PcPort.ComBase, 0x2F8);
    EXPECT_EQ(Fake::OpenPort(), 2);
}

TEST_F(ComTest, RateFormatAndFifoValues) {
    ComOpen(1);
    struct Format {
        int Data, Parity, Stop;
        uint8_t Lcr;
    } formats[] = {
        {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 2, 0x0E}, {5, 0, 2, 0x04},
        {9, 0, 1, 0x04}, {4, 0, 1, 0x04}, {8, 3, 1, 0x04}, {8, -1, 1, 0x04}, {8, 0, 0, 0x04}, {8, 0, 3, 0x04},
    };
    for (const Format& f : formats) {
        ComSetFormat(f.Data, f.Parity, f.Stop);
        EXPECT_EQ(PcPort.ComLineControl, f.Lcr) << f.Data << f.Parity << f.Stop; // out of range: unchanged
    }
    struct Rate {
        int32_t Rate;
        uint16_t Divisor;
    } rates[] = {{2400, 48}, {300, 384}, {38400, 3}, {115200, 1}, {0, 1}, {-9600, 1}};
    for (const Rate& r : rates) {
        ComSetRate(r.Rate);
        EXPECT_EQ(PcPort.ComDivisor, r.Divisor) << r.Rate;
    }
    EXPECT_EQ(Fake::ConfiguredRate(), 115200); // 0 and below left the line's rate alone
    struct Fifo {
        int Level;
        uint8_t Fcr;
    } fifos[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {2, 0x00}, {0, 0x00}, {16, 0x00}};
    for (const Fifo& f : fifos) {
        ComSetFifo(f.Level);
        EXPECT_EQ(PcPort.ComFifoControl, f.Fcr) << f.Level;
    }
}

// XON and XOFF are taken out wherever they come in a burst, and the bytes
// behind them are taken too; the last one decides whether output is held.
TEST_F(ComTest, XonXoffInABurstOnlyHoldAndReleaseOutput) {
    struct Case {
        const char* In;
        const char* Kept;
        bool Held;
    } cases[] = {
        {"ab\x13", "ab", true},          {"a\x13" "b", "ab", false}, // any byte releases
        {"\x13\x11" "c", "c", false},    {"\x13\x13\x11", "", false},
        {"x\x11\x13y\x13", "xy", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In);
        FreshMachine();
        GoRemote();
        Fake::LineIn(c.In);
        std::string kept;
        while (ComCharReady()) kept += char(ComReadChar());
        EXPECT_EQ(kept, c.Kept);
        EXPECT_EQ(Com.XoffHeld, c.Held);
        EXPECT_EQ(Fake::OutputHeld(), c.Held); // the transmitter stops at once
    }
}

TEST_F(ComTest, XoffHoldsOutputWithoutATimeLimitUntilXonOrAnyByte) {
    GoRemote();
    Fake::LineIn("\x13");
    ComCharReady();
    DoorWrite("first");
    // Held for longer than a stuck line would be allowed (the idle limit
    // would end the call at 183 s).
    Fake::LineIn("\x11", 170000);
    EXPECT_EQ(Sent(), "first");
    EXPECT_EQ(Fake::NowMs(), 170000);
    EXPECT_FALSE(Fake::OutputHeld());
    EXPECT_FALSE(ComCharReady()); // the XON is no key

    Fake::LineIn("\x13");
    ComCharReady();
    DoorWrite("second");
    Fake::LineIn("k", 171000);
    EXPECT_EQ(Sent(), "firstsecond");
    EXPECT_EQ(Fake::NowMs(), 171000);
    EXPECT_EQ(ComReadChar(), 'k'); // the byte that released output is kept
}

TEST_F(ComTest, CarrierLossEndsAnXoffWaitAndDropsTheOutput) {
    GoRemote();
    Fake::LineIn("\x13");
    ComCharReady();
    DoorWrite("never sent");
    Fake::DropCarrierAt(5000);
    DoorFlush();
    EXPECT_EQ(Fake::LineOut(), "");
    EXPECT_GE(Fake::NowMs(), 5000);
    EXPECT_LE(Fake::NowMs(), 5250);
}

// A caller who holds output with XOFF and never sends XON. The hold has no
// time limit of its own, but the call is watched as at a key wait.
class HoldTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        StartHold();
    }
    static void StartHold() {
        GoRemote();
        CallerInfo.MinutesAllowed = 30;
        Fake::LineIn("\x13");
        ComCharReady();
        DoorWrite("held back");
    }
    // Sends what the door holds; how the program ended (Code -1: it did not).
    static ProgramEnd Hold() {
        // Should the door wait for it, an XON comes after ten hours.
        Fake::LineIn("\x11", 36000000);
        ProgramEnd end = RunToEnd(DoorFlush);
        // The end of the program must not wait for the caller either.
        if (end.Code != -1) DoorExitProc();
        return end;
    }
};

TEST_F(HoldTest, TheLimitsEndTheCallAndTheHeldOutputIsDropped) {
    struct Case {
        const char* Name;
        int16_t Allowed;
        std::string Message;
        int64_t EndsAt;
    } cases[] = {
        {"three idle minutes", 30, "Keyboard input time has expired!", 184000},
        {"no time left", 2, "Sorry, your time has expired!", 121000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        StartHold();
        CallerInfo.MinutesAllowed = c.Allowed;
        ProgramEnd end = Hold();
        EXPECT_EQ(end.Code, 0);
        EXPECT_EQ(Fake::NowMs(), c.EndsAt);
        // The sysop reads why the call ended; the caller gets nothing more.
        EXPECT_EQ(ScreenRowTrimmed(22), c.Message);
        EXPECT_EQ(Fake::LineOut(), "");
        EXPECT_EQ(Fake::OutputDrops(), 1);
        EXPECT_EQ(Fake::OpenPort(), 0);
        EXPECT_FALSE(Fake::OutputHeld());
    }
}

TEST_F(HoldTest, F9EndsTheCallAtOnce) {
    Fake::ExtKey(Scan::F9, 10000);
    ProgramEnd end = Hold();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Fake::NowMs(), 10000);
    EXPECT_EQ(Fake::LineOut(), "");
    EXPECT_EQ(Fake::OpenPort(), 0);
}

TEST_F(HoldTest, TheSysopsKeysActAndTypedKeysWaitForTheKeyWait) {
    Fake::ExtKey(Scan::F6, 1000);
    Fake::Keys("x", 2000);
    Fake::ExtKey(Scan::F10, 2000); // the chat would send: it waits too
    Fake::ExtKey(Scan::F7, 3000);
    Fake::ExtKey(Scan::F7, 3000);
    // A key restarted the idle count: no end at 184 s.
    Fake::LineIn("\x11", 180000);
    ProgramEnd end = Hold();
    EXPECT_EQ(end.Code, -1);
    EXPECT_EQ(Fake::NowMs(), 180000);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 35);
    EXPECT_EQ(ScreenRow(25).substr(65, 14), "Time Left : 33");
    // The status line the sysop sees is up to date.
    EXPECT_EQ(Fake::Shown()[24 * ScreenCols + 77].Ch, '3');
    EXPECT_EQ(Fake::LineOut(), "held back");
    EXPECT_EQ(Status.KeptLocalKeys, std::string("x\0\x44", 3));
    EXPECT_EQ(DoorReadKey(), 'x');
}

// A call that ends by itself while the caller holds output does not wait.
TEST_F(HoldTest, TheEndOfTheProgramDropsHeldOutput) {
    DoorExitProc();
    EXPECT_EQ(Fake::NowMs(), 0);
    EXPECT_EQ(Fake::LineOut(), "");
    EXPECT_EQ(Fake::OpenPort(), 0);
}

// A line that takes nothing (no CTS) gets the budget of about 119 s from
// the last byte it took; then the rest is lost.
TEST_F(ComTest, ALineThatTakesNothingLosesTheOutputAfterTheBudget) {
    GoRemote();
    Fake::StickLine(60000);
    DoorWrite("late");
    EXPECT_EQ(Sent(), "late");
    EXPECT_EQ(Fake::NowMs(), 60000);

    Fake::StickLine(Fake::NowMs() + 500000);
    int64_t start = Fake::NowMs();
    DoorWrite("lost");
    EXPECT_EQ(Sent(), "late");
    EXPECT_GE(Fake::NowMs() - start, 118000);
    EXPECT_LE(Fake::NowMs() - start, 119500);
    // The next output is not held up by the last.
    Fake::StickLine(0);
    DoorWrite("next");
    EXPECT_EQ(Sent(), "latenext");
}

// Behind a full ring the device keeps the caller's bytes, but an XOFF or
// XON among them still acts, and nothing is lost.
TEST_F(ComTest, AFullRingStillSeesFlowControlAndLosesNothing) {
    GoRemote();
    std::string in(RxSize - 1, 'x');
    Fake::LineIn(in + "\x13");
    EXPECT_TRUE(ComCharReady());
    EXPECT_TRUE(Com.XoffHeld);
    Fake::LineIn("yz");
    ComCharReady();
    EXPECT_FALSE(Com.XoffHeld); // 'y' released it
    std::string got;
    while (ComCharReady()) got += char(ComReadChar());
    EXPECT_EQ(got, in + "yz");
}

// A pause keeps listening to the line, so an XOFF stops the transmitter at
// once instead of after the pause.
TEST_F(ComTest, APauseSeesAnXoff) {
    GoRemote();
    Fake::LineIn("\x13", 300);
    DoorDelay(1000);
    EXPECT_EQ(Fake::NowMs(), 1000);
    EXPECT_TRUE(Fake::OutputHeld());
    // With the ring full and a byte parked, a pause does not spin.
    ComReset();
    GoRemote();
    Fake::LineIn(std::string(RxSize + 5, 'x'));
    ComCharReady();
    DoorDelay(1000);
    EXPECT_EQ(Fake::NowMs(), 2000);
}

} // namespace

namespace {

// What a caller's terminal sends for the sysop's keys is only text: the
// door reads every byte of it as the caller's key and acts on none.
TEST_F(ComTest, TheSysopsKeysCannotBeSentFromTheLine) {
    GoRemote();
    CallerInfo.MinutesAllowed = 30;
    const std::string keys[] = {
        "\x1b[20~",            // F9 on xterm-like terminals
        "\x1b[21~",            // F10
        "\x1b" "d", "\xe4",    // ALT+D as ESC d and as a meta byte
        "\x1b[17~\x1b[18~",    // F6, F7
        "\x1bOH\x1b[H",        // HOME
        std::string("\0\x43\0\x44\0\x20", 6), // the BIOS codes of F9, F10, ALT+D
    };
    for (const std::string& k : keys) {
        Fake::LineIn(k);
        std::string got;
        for (size_t i = 0; i < k.size(); ++i) got += char(DoorReadKey());
        EXPECT_EQ(got, k);
    }
    EXPECT_EQ(CallerInfo.MinutesAllowed, 30);
    EXPECT_TRUE(Fake::ProgramsRun().empty());
    EXPECT_FALSE(Status.StatusHelp);
    EXPECT_FALSE(InChat);
}

} // namespace
