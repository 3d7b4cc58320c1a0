// The sysop's chat: the split screen and its two halves, line mode, and the
// game's screen painted back on both ends afterwards.
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/screen.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/chat_support.h"

namespace {

const std::string Esc = "\x1b";
constexpr int64_t Later = 20000; // ms: after everything a test types at once

class ChatTest : public ConsoleTest {
protected:
    // Runs the chat until the sysop's F9 at the given time, which ends the
    // program at once: the chat screen stays.
    static void ChatUntilF9(int64_t at = Later) {
        Fake::ExtKey(Scan::F9, at);
        ProgramEnd end = RunToEnd(ChatMode);
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(end.RuntimeError);
    }
};

std::string Attrs(int count, const char* hex) {
    std::string s;
    for (int i = 0; i < count; ++i) s += hex;
    return s;
}

TEST_F(ChatTest, SplitScreenLayoutAndColours) {
    GoRemote();
    Fake::Keys("Hi there");
    Fake::LineIn("Hello sysop", 1000);
    ChatUntilF9();
    EXPECT_EQ(ScreenRow(11), std::string(32, '\xCD') + "[ Chat Mode ]" + std::string(35, '\xCD'));
    EXPECT_EQ(ScreenAttrs(11), Attrs(33, "0E") + Attrs(11, "0A") + Attrs(36, "0E"));
    EXPECT_EQ(ScreenRowTrimmed(1), "Hi there");
    EXPECT_EQ(ScreenAttrs(1).substr(0, 16), Attrs(8, "0F"));
    EXPECT_EQ(ScreenRowTrimmed(12), "Hello sysop");
    EXPECT_EQ(ScreenAttrs(12).substr(0, 22), Attrs(11, "0B"));
    for (int y : {2, 10, 13, 21, 22, 23}) EXPECT_EQ(ScreenRowTrimmed(y), "") << y;
    // The status rows are the sysop's still; nothing of them went out.
    EXPECT_EQ(ScreenRow(25).substr(1, 16), "Security Level: ");
    std::string sent = Sent();
    EXPECT_EQ(sent.find("Security"), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[2J\x1b[H"), 0u); // the chat starts with a clear screen, cursor home
    int col, row;
    std::vector<std::string> caller = CallerScreen(sent, &col, &row);
    EXPECT_NE(caller[11].find("[ Chat Mode ]"), std::string::npos);
    EXPECT_EQ(caller[1].substr(0, 8), "Hi there");
    EXPECT_EQ(caller[12].substr(0, 11), "Hello sysop");
    EXPECT_EQ(col, 12);
    EXPECT_EQ(row, 12);
}

// Both halves wrap alike: the sysop's in rows 1-2, the caller's in 12-13.
TEST_F(ChatTest, BothHalvesWrapTheirLines) {
    struct Case {
        const char* Name;
        std::string Typed, Line1, Line2;
    };
    const Case cases[] = {
        {"the unfinished word moves down", std::string(70, 'a') + " " + std::string(8, 'b') + "c",
         std::string(70, 'a'), std::string(8, 'b') + "c"},
        {"a word without a blank is broken at the edge", std::string(79, 'x') + "yz", std::string(79, 'x'), "yz"},
        {"a blank at column 79 starts a new line unwritten", std::string(78, 'w') + " v", std::string(78, 'w'), "v"},
        {"a blank after 79 characters starts an empty line", std::string(79, 'u') + " t", std::string(79, 'u'), "t"},
        {"BS erases, not past column 1, FF and NUL show nothing", "\b\bab\bc\x0c" + std::string(1, '\0') + "d",
         "acd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshMachine();
        GoRemote();
        // A NUL from the local keyboard starts an extended key: only the
        // caller can send one.
        std::string local = c.Typed;
        std::erase(local, '\0');
        Fake::Keys(local);
        Fake::LineIn(c.Typed);
        ChatUntilF9();
        EXPECT_EQ(ScreenRowTrimmed(1), c.Line1);
        EXPECT_EQ(ScreenRowTrimmed(2), c.Line2);
        EXPECT_EQ(ScreenRowTrimmed(3), "");
        EXPECT_EQ(ScreenRowTrimmed(12), c.Line1);
        EXPECT_EQ(ScreenRowTrimmed(13), c.Line2);
        EXPECT_EQ(ScreenRowTrimmed(14), "");
        ExpectCallerSeesLocal();
    }
}

TEST_F(ChatTest, TheEleventhLineKeepsTheLastFourAtTheTop) {
    GoRemote();
    std::string lines;
    for (int i = 1; i <= 11; ++i) lines += (i > 1 ? "\r" : "") + std::to_string(i) + " line";
    Fake::Keys(lines);
    Fake::LineIn(lines);
    ChatUntilF9();
    for (int half : {0, 11}) {
        SCOPED_TRACE(half ? "caller" : "sysop");
        EXPECT_EQ(ScreenRowTrimmed(half + 1), "7 line");
        EXPECT_EQ(ScreenRowTrimmed(half + 4), "10 line");
        EXPECT_EQ(ScreenRowTrimmed(half + 5), "11 line");
        for (int y = half + 6; y <= half + 10; ++y) EXPECT_EQ(ScreenRowTrimmed(y), "") << y;
    }
    EXPECT_EQ(ScreenAttrs(4).substr(0, 14), Attrs(7, "0F"));
    EXPECT_EQ(ScreenAttrs(15).substr(0, 14), Attrs(7, "0B"));
    EXPECT_EQ(ScreenRow(11).substr(32, 13), "[ Chat Mode ]");
    ExpectCallerSeesLocal();
}

// The caller's bytes are the caller's text whatever they are: an ESC, or the
// sequences of a function key, never end the chat or act as the sysop's keys.
TEST_F(ChatTest, TheCallersEscapesAreText) {
    GoRemote();
    Fake::LineIn(Esc + "[21~" + Esc + "d" + Esc + "\n\tx");
    // After the sysop's F10 (nothing in a chat) the key wait goes on; the
    // next byte is still the caller's, even an ESC.
    Fake::ExtKey(Scan::F10, 1000);
    Fake::LineIn(Esc, 2000);
    Fake::Keys("s", 3000);
    ChatUntilF9();
    EXPECT_EQ(ScreenRowTrimmed(12), "^[[21~^[d^[^Ix^[");
    EXPECT_EQ(ScreenRowTrimmed(1), "s");
    EXPECT_EQ(CellAttr(1, 1), 0x0F);
}

TEST_F(ChatTest, F10StartsTheChatAndTheSysopsEscEndsIt) {
    GoRemote();
    DrawGameScreen();
    std::vector<std::string> before = LocalRows();
    size_t sentBefore = Sent().size();

    Fake::ExtKey(Scan::F10);
    Fake::Keys("hi", 1000);
    Fake::LineIn("yo", 2000);
    Fake::Keys(Esc, 3000);
    Fake::Keys("k", 4000);
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_FALSE(InChat);

    ExpectGameScreenBack(before);

    ExpectCallerGameScreenBack(sentBefore);
}

TEST_F(ChatTest, LineModeWithoutAnsi) {
    GoRemote();
    CallerInfo.GraphicsMode = false;
    CallerInfo.MinutesAllowed = 60;
    // The probe gets no answer within its 3 seconds: line mode.
    Fake::LineIn("hi\rthere", 5000);
    Fake::Keys(std::string(70, 'a') + " " + std::string(8, 'b') + "cd", 6000);
    Fake::Keys(Esc, 125000);
    ChatMode();
    // The picture shown in the pause before the repaint.
    const std::vector<Cell> shown = Fake::Shown();
    EXPECT_GE(Fake::NowMs(), 126000); // a second's pause after the end line
    std::string sent = Sent();
    EXPECT_EQ(sent.find("\x1b[6n"), 0u);
    EXPECT_EQ(sent.find("\x1b[0"), std::string::npos); // no colour without graphics

    auto shownRow = [&](int y) {
        std::string s;
        for (int x = 0; x < ScreenCols; ++x) s += char(shown[size_t((y - 1) * ScreenCols + x)].Ch);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    const std::vector<std::string> expected = {
        "", "Chat mode entered..........", "", "hi", "", "there" + std::string(70, 'a'), "bbbbbbbbcd",
        "Chat mode ended..........",
    };
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shownRow(int(i) + 1), expected[i]) << "row " << i + 1;
    // The status line was refreshed at each minute of the chat.
    std::string timeOn;
    for (int x = 66; x <= 79; ++x) timeOn += char(shown[size_t(23 * ScreenCols + x - 1)].Ch);
    EXPECT_EQ(timeOn, "Time On  :   2");
}

TEST_F(ChatTest, ScreenRectanglesArePackedRowAfterRow) {
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 6; ++x) Scr.VideoMem[(y - 1) * ScreenCols + x - 1] = Cell{uint8_t('a' + (y - 1) * 6 + x - 1), uint8_t(y)};
    Cell buf[6];
    SaveScreenRect(3, 2, 5, 3, buf);
    std::string got;
    for (const Cell& c : buf) got += char(c.Ch);
    EXPECT_EQ(got, "ijkopq");
    EXPECT_EQ(buf[3].Attr, 3);
    ScrReset();
    RestoreScreenRect(3, 2, 5, 3, buf);
    EXPECT_EQ(ScreenRowTrimmed(2), "  ijk");
    EXPECT_EQ(ScreenRowTrimmed(3), "  opq");
    // An impossible rectangle copies nothing.
    Cell untouched[2] = {Cell{'z', 1}, Cell{'z', 1}};
    SaveScreenRect(80, 1, 81, 1, untouched);
    RestoreScreenRect(2, 5, 1, 5, untouched);
    EXPECT_EQ(untouched[0].Ch, 'z');
    EXPECT_EQ(ScreenRowTrimmed(5), "");
}

} // namespace
