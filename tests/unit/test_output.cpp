// Console output: the byte streams to both ends and the colour bookkeeping.
#include <string>

#include "tests/unit/test_console.h"

#include "door/base/caller.h"
#include "door/com.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/wait.h"
#include "platform/fake/fake.h"

namespace {

using OutputTest = ConsoleTest;

TEST_F(OutputTest, ColourCodesNameBothColoursAfterAReset) {
    struct Case {
        uint8_t Attr;
        std::string Code;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},
        {0x1E, "\x1b[0;1;33;44m"},
        {0x8C, "\x1b[0;5;1;31;40m"},
        {0x00, "\x1b[0;30;40m"},
        {0xF1, "\x1b[0;5;34;47m"},
        {0x63, "\x1b[0;36;43m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiColorCode(c.Attr), c.Code) << int(c.Attr);
        // Read back by the local interpreter, every code gives its attribute.
        Scr.TextAttr = 0x5A;
        LocalWrite(c.Code);
        EXPECT_EQ(Scr.TextAttr, c.Attr);
    }
}

TEST_F(OutputTest, WriteLnSendsTheLineEndInGreyBetweenTwoColourSequences) {
    GoRemote();
    DoorSetColor(14, 0);
    DoorFlush();
    Fake::ClearLineOut();
    DoorWriteLn("ab");
    EXPECT_EQ(Sent(), "ab" + Grey + "\r\n" + Yellow);
    EXPECT_EQ(Scr.TextAttr, 0x0E);
    EXPECT_EQ(ScreenRowTrimmed(1), "ab");
    EXPECT_EQ(ScreenAttrs(1).substr(0, 4), "0E0E");
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(ScrWhereY(), 2);
}

TEST_F(OutputTest, SetColorIsSentEveryTimeAndABackgroundAbove7Blinks) {
    GoRemote();
    DoorSetColor(1, 9);
    DoorSetColor(1, 9);
    EXPECT_EQ(Sent(), "\x1b[0;5;34;44m\x1b[0;5;34;44m");
    EXPECT_EQ(Scr.TextAttr, 0x91);
    // Saved with DoorForeColor and DoorBackColor, the colour comes back exactly.
    int fore = DoorForeColor(), back = DoorBackColor();
    EXPECT_EQ(fore, 1);
    EXPECT_EQ(back, 9);
    DoorSetColor(15, 4);
    DoorSetColor(fore, back);
    EXPECT_EQ(Scr.TextAttr, 0x91);
}

TEST_F(OutputTest, WithoutGraphicsNoColourOrPositionBytesAreMade) {
    GoRemote();
    CallerInfo.GraphicsMode = false;
    ScrGotoXY(5, 5);
    DoorSetColor(14, 1);
    DoorGotoXY(10, 10);
    DoorWriteLn("hi");
    EXPECT_EQ(Sent(), "hi\r\n");
    EXPECT_EQ(Scr.TextAttr, 7);
    EXPECT_EQ(DoorForeColor(), 7);
    EXPECT_EQ(DoorBackColor(), 0);
    EXPECT_EQ(ScreenRowTrimmed(5), "    hi");
    EXPECT_EQ(ScrWhereY(), 6);
}

TEST_F(OutputTest, ClearScreenWithoutGraphicsSendsAFormFeedAndRedrawsTheStatusLine) {
    GoRemote();
    CallerInfo.GraphicsMode = false;
    CallerInfo.CallerName = "Ann Smith";
    DoorWrite("some text");
    ScrGotoXY(1, 23);
    DoorWrite("bottom");
    DoorFlush();
    Fake::ClearLineOut();
    DoorClearScreen();
    EXPECT_EQ(Sent(), "\x0c");
    EXPECT_EQ(ScreenRowTrimmed(1), "");
    EXPECT_EQ(ScreenRowTrimmed(23), "");
    EXPECT_EQ(ScreenRow(24).substr(1, 10), "Ann Smith ");
    EXPECT_EQ(ScrWhereX(), 1);
    EXPECT_EQ(ScrWhereY(), 1);
}

TEST_F(OutputTest, ClearScreenWithGraphicsSendsEraseDisplay) {
    GoRemote();
    DoorWrite("text");
    DoorFlush();
    Fake::ClearLineOut();
    DoorClearScreen();
    // The home after it: VT-style terminals leave the cursor where it was.
    EXPECT_EQ(Sent(), "\x1b[2J\x1b[H");
    EXPECT_EQ(ScreenRowTrimmed(1), "");
    EXPECT_NE(ScreenRowTrimmed(25), "");
}

TEST_F(OutputTest, NumbersAndPositions) {
    GoRemote();
    DoorWriteInt(-32768);
    DoorWrite("|");
    DoorWriteInt(0);
    DoorWrite("|");
    DoorWriteIntLn(32767);
    DoorGotoXY(1, 23);
    DoorGotoXY(80, 2);
    EXPECT_EQ(Sent(), "-32768|0|32767" + LineEnd(Grey) + "\x1b[23;1H\x1b[2;80H");
    EXPECT_EQ(ScreenRowTrimmed(1), "-32768|0|32767");
    EXPECT_EQ(ScrWhereX(), 80);
    EXPECT_EQ(ScrWhereY(), 2);
}

TEST_F(OutputTest, BellGoesToTheCallerOnlyInRemoteMode) {
    DoorBell();
    EXPECT_EQ(Fake::Beeps(), 1);
    GoRemote();
    DoorBell();
    EXPECT_EQ(Sent(), "\a");
    EXPECT_EQ(Fake::Beeps(), 1);
}

TEST_F(OutputTest, LocalModeSendsNothingToTheLine) {
    // A port left open does not make a local call remote.
    CallerInfo.ComPort = 1;
    ComOpen(1);
    DoorSetColor(14, 0);
    DoorWriteLn("local");
    DoorClearScreen();
    DoorBell();
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Fake::LineWrites(), 0);
}

TEST_F(OutputTest, DelayBringsBothEndsUpToDateFirst) {
    GoRemote();
    DoorWrite("before");
    int64_t start = Fake::NowMs();
    DoorDelay(2000);
    EXPECT_EQ(Fake::NowMs() - start, 2000);
    EXPECT_EQ(Fake::LineOut(), "before");
    EXPECT_EQ(Fake::Shown()[0].Ch, 'b');
    EXPECT_EQ(Fake::ShownCursorCol(), 7);
}

} // namespace
