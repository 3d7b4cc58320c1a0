// The sysop's status rows and the local function keys.
#include <string>

#include "tests/unit/test_console.h"

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen.h"
#include "door/status.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"

namespace {

using StatusTest = ConsoleTest;

// A blank status row with texts laid at their columns.
struct RowPicture {
    std::string Text = std::string(ScreenCols, ' ');
    RowPicture& At(int col, const std::string& s) {
        Text.replace(size_t(col - 1), s.size(), s);
        return *this;
    }
};

const std::string StatusAttrs = [] {
    std::string s;
    for (int x = 0; x < ScreenCols; ++x) s += "70";
    return s;
}();

void SetCaller() {
    CallerInfo.CallerName = "Ann Smith";
    CallerInfo.SecurityLevel = 20;
    CallerInfo.MinutesAllowed = 60;
    Status.DoorTitle = "Talvenor";
}

TEST_F(StatusTest, TheCallerPageInLocalMode) {
    SetCaller();
    Fake::Advance(5 * 60000 + 30000);
    DrawStatusLine(true);
    EXPECT_EQ(ScreenRow(24), RowPicture().At(2, "Ann Smith ").At(36, "Talvenor").At(66, "Time On  :   5").Text);
    EXPECT_EQ(ScreenRow(25), RowPicture()
                                 .At(2, "Security Level: 20")
                                 .At(33, "[HOME] For Help")
                                 .At(52, "(LOCAL)")
                                 .At(66, "Time Left : 55")
                                 .Text);
    EXPECT_EQ(ScreenAttrs(24), StatusAttrs);
    EXPECT_EQ(ScreenAttrs(25), StatusAttrs);
}

TEST_F(StatusTest, RateAndTitlePositions) {
    SetCaller();
    GoRemote(2400);
    Status.DoorTitle = "Twelve chars";
    CallerInfo.MinutesAllowed = -100;
    DrawStatusLine(true);
    EXPECT_EQ(ScreenRow(24).substr(33, 12), "Twelve chars");
    EXPECT_EQ(ScreenRow(24)[32], ' ');
    EXPECT_EQ(ScreenRow(25).substr(51, 6), "(2400)");
    EXPECT_EQ(ScreenRow(25).substr(65), "Time Left :-100");
    GoRemote(115200);
    DrawStatusLine(true);
    EXPECT_EQ(ScreenRow(25).substr(50, 8), "(115200)");
    // Nothing of it goes to the caller.
    EXPECT_EQ(Sent(), "");
}

TEST_F(StatusTest, DrawingKeepsTheCursorTheColourAndTheWindow) {
    SetCaller();
    // A long name is cut at the edge of its row and never scrolls the rows.
    CallerInfo.CallerName = std::string(100, 'N');
    DoorSetColor(14, 1);
    DoorGotoXY(10, 5);
    DrawStatusLine(true);
    EXPECT_EQ(Scr.TextAttr, 0x1E);
    EXPECT_EQ(ScrWhereX(), 10);
    EXPECT_EQ(ScrWhereY(), 5);
    EXPECT_EQ(Scr.Window.Top, 1);
    EXPECT_EQ(Scr.Window.Bottom, 23);
    EXPECT_TRUE(ScrCursorVisible());
    EXPECT_EQ(ScreenRow(24).substr(1, 34), std::string(34, 'N'));
    EXPECT_EQ(ScreenRow(24)[79], 'N');
    EXPECT_EQ(ScreenRow(25).substr(1, 16), "Security Level: ");
    DoorWrite("x");
    EXPECT_EQ(CellChar(10, 5), 'x');
    EXPECT_EQ(CellAttr(10, 5), 0x1E);
}

TEST_F(StatusTest, HomeSwitchesPagesWithAClearingDraw) {
    SetCaller();
    Fake::ExtKey(Scan::Home);
    Fake::Keys("a");
    EXPECT_EQ(DoorReadKey(), 'a');
    EXPECT_TRUE(Status.StatusHelp);
    EXPECT_EQ(ScreenRow(24), RowPicture().At(2, "[F6] Take 5 Minutes").At(30, "[ALT]+[D] Drop To DOS").At(65, "[F9] Quit Door").Text);
    EXPECT_EQ(ScreenRow(25), RowPicture().At(2, "[F7] Give 5 Minutes").At(30, "[F10] Chat Mode").Text);
    EXPECT_EQ(ScreenAttrs(25), StatusAttrs);

    // Redraws by the key wait keep the help page.
    Fake::Keys("b");
    EXPECT_EQ(DoorReadKey(), 'b');
    EXPECT_EQ(ScreenRow(24).substr(1, 19), "[F6] Take 5 Minutes");

    Fake::ExtKey(Scan::Home);
    Fake::Keys("c");
    EXPECT_EQ(DoorReadKey(), 'c');
    EXPECT_FALSE(Status.StatusHelp);
    EXPECT_EQ(ScreenRow(24), RowPicture().At(2, "Ann Smith ").At(36, "Talvenor").At(66, "Time On  :   0").Text);
    EXPECT_EQ(ScreenRow(25).substr(0, 32), RowPicture().At(2, "Security Level: 20").Text.substr(0, 32));
}

TEST_F(StatusTest, F6AndF7TakeAndGiveFiveMinutes) {
    SetCaller();
    DrawStatusLine(true);
    Fake::ExtKey(Scan::F6);
    EXPECT_EQ(ReadLocalKey(), 0);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 55);
    EXPECT_EQ(ScreenRow(25).substr(65, 14), "Time Left : 55");
    EXPECT_EQ(ScreenRow(24).substr(65, 14), "Time On  :   0");
    Fake::ExtKey(Scan::F7);
    Fake::ExtKey(Scan::F7);
    EXPECT_EQ(ReadLocalKey(), 0);
    EXPECT_EQ(ReadLocalKey(), 0);
    EXPECT_EQ(CallerInfo.MinutesAllowed, 65);
    EXPECT_EQ(ScreenRow(25).substr(65, 14), "Time Left : 65");
}

TEST_F(StatusTest, F9EndsTheProgramAtOnce) {
    GoRemote();
    Fake::ExtKey(Scan::F9);
    Fake::Keys("never");
    ProgramEnd end = RunToEnd([] { DoorReadKey(); });
    EXPECT_EQ(end.Code, 0);
    EXPECT_FALSE(end.RuntimeError);
    EXPECT_EQ(Fake::KeysLeft(), 5u);
    EXPECT_EQ(Sent(), "");
}

TEST_F(StatusTest, OtherExtendedKeysDoNothing) {
    SetCaller();
    DrawStatusLine(true);
    std::string before24 = ScreenRow(24), before25 = ScreenRow(25);
    for (uint8_t scan : {Scan::Up, Scan::Down, Scan::Left, Scan::F1, Scan::F8, Scan::End, Scan::PgUp, Scan::Del, Scan::F12})
        Fake::ExtKey(scan);
    Fake::Keys("k");
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_EQ(CallerInfo.MinutesAllowed, 60);
    EXPECT_FALSE(Status.StatusHelp);
    EXPECT_EQ(ScreenRow(24), before24);
    EXPECT_EQ(ScreenRow(25), before25);
    EXPECT_EQ(ScreenRowTrimmed(1), "");
}

TEST_F(StatusTest, TheCursorShapeIsReadOnce) {
    EXPECT_EQ(Status.SavedCursorShape, -1);
    HideCursor();
    EXPECT_FALSE(ScrCursorVisible());
    EXPECT_EQ(Status.SavedCursorShape, 0x0607);
    ShowCursor();
    EXPECT_TRUE(ScrCursorVisible());
    // A cursor found hidden at the first read stays hidden after every draw.
    ScrReset();
    Status.SavedCursorShape = -1;
    ScrHideCursor();
    DrawStatusLine(true);
    EXPECT_EQ(Status.SavedCursorShape, 0x2000);
    EXPECT_FALSE(ScrCursorVisible());
}

} // namespace
