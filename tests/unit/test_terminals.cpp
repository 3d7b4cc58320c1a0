// Whole remote calls played on a caller's VT-style terminal of 80 x 24, with
// the line in code page 437 and in UTF-8: at every screen the caller sees
// the sysop's local window cell for cell, from the top whatever the BBS left
// on the terminal, and nothing is ever written below row 23 or scrolls the
// terminal as a whole.
#include <string>
#include <vector>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/mode.h"
#include "door/com.h"
#include "door/output.h"
#include "door/wait.h"
#include "game/session.h"
#include "platform/fake/fake.h"
#include "platform/platform.h"
#include "tests/unit/support.h"
#include "tests/unit/vt_support.h"

namespace {

std::string Rec(const std::string& name, const std::string& alias, std::vector<int> numbers) {
    std::string s = name + "\r\n" + alias + "\r\n";
    for (int n : numbers) s += std::to_string(n) + "\r\n";
    return s;
}

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint8_t b = uint8_t(s[i]);
        size_t n = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : 9;
        if (n == 9 || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

struct Scenario {
    const char* Name;
    const char* Shows; // on the local window at the end: the scenario got there
    bool NewPlayer;
    std::vector<std::string> CallerKeys; // one a second from the start
    bool LocalF10 = false;               // the sysop opens the chat after the keys
    std::vector<std::string> ChatKeys = {}; // then, a second apart, the caller's (sysop's when "S:")
    bool EndByF9 = true;                 // else the call runs into the idle limit
};

const Scenario Scenarios[] = {
    {"title screen", "Version 4.2b", false, {}},
    {"main screen", "uit game", false, {"\r"}},
    {"fight arena", "\x02", false, {"\r", "f", "8", "6", "5", "9", " ", "2", "a"}},
    {"shop", "Trade in at Half Price", false, {"\r", "s"}},
    {"shop after a purchase", "Trade in at Half Price", false, {"\r", "s", "w", "3"}},
    {"ranking list's first page", "-More-", false, {"\r", "r"}},
    {"ranking list's last page", "M\x81ller", false, {"\r", "r", "\r"}},
    {"back on the main screen after the ranking", "uit game", false, {"\r", "r", "\r", "\r"}},
    {"gambling", "Treasures", false, {"\r", "g", "5", "\r"}},
    {"training", "<EnTeR>", false, {"\r", "t"}},
    {"final fight's turns, scrolling", "Press Space to Attack", false, {"\r", "+", "\r", "\r", " ", " ", " ", " "}},
    {"final fight's closing screen", "You may never know", false,
     {"\r", "+", "\r", "\r", " ", " ", " ", " ", " ", " "}},
    {"the idle limit's message", "Keyboard input time has expired!", false, {"\r"}, false, {}, false},
    {"alias prompt and instructions, page by page", "Instructions line 44", true, {"\r", "Zed\r", "y", "\r"}},
    {"instructions nonstop", "Instructions line 50", true, {"\r", "Zed\r", "y", "n"}},
    {"chat, both halves full and scrolled", "caller text", false, {"\r"}, true,
     {"S:" + std::string(200, 'x'), "S:\r\r\r\r\r\r\r\r\r\r\r", std::string(150, 'y'), "\r\r\r\r\r\r\r\r\r\r\r\r",
      "caller text"}},
};

class TerminalTest : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        std::string file;
        for (int i = 0; i < 30; ++i)
            file += Rec("Player " + std::to_string(i), "Alias \x8F" + std::to_string(i), {i % 10, 10, i * 3, 2, 50, 1, 1, i % 4});
        file += Rec("Bob Ray", "M\x81ller", {9, 30, 900, 40, 200, 3, 3, 0});
        WriteFile("Char.Dat", file);
        std::string doc;
        for (int i = 1; i <= 50; ++i) doc += "Instructions line " + std::to_string(i) + "\r\n";
        WriteFile("instruct.doc", doc);
    }

    // Plays the scenario's call; returns what the caller was sent.
    static std::string Play(const Scenario& s, Charset line) {
        FreshMachine();
        CallerInfo.CallerName = s.NewPlayer ? "Zed New" : "Bob Ray";
        DoorMode.Mode = CallMode::Serial;
        CallerInfo.BaudRate = 38400;
        CallerInfo.ComPort = 1;
        ComOpen(1);
        LineCharset.Line = line;
        int64_t at = 1000;
        for (const std::string& k : s.CallerKeys) {
            Fake::LineIn(k, at);
            at += 1000;
        }
        if (s.LocalF10) {
            Fake::ExtKey(Scan::F10, at);
            at += 1000;
            for (const std::string& k : s.ChatKeys) {
                if (k.starts_with("S:"))
                    Fake::Keys(k.substr(2), at);
                else
                    Fake::LineIn(k, at);
                at += 1000;
            }
        }
        if (s.EndByF9) Fake::ExtKey(Scan::F9, at);
        ProgramEnd end = RunToEnd(RunSession);
        EXPECT_EQ(end.Code, 0) << s.Name;
        DoorFlush();
        return Fake::LineOut();
    }
};

TEST_F(TerminalTest, AVtCallerOf24RowsSeesTheLocalWindowInEitherCharacterSet) {
    for (const Scenario& s : Scenarios) {
        for (Charset line : {Charset::Cp437, Charset::Utf8}) {
            std::string what = std::string(s.Name) + (line == Charset::Utf8 ? " (utf8)" : " (cp437)");
            std::string sent = Play(s, line);
            VtTerminal t;
            t.Utf8 = line == Charset::Utf8;
            t.Dirty();
            t.Play(sent);
            ExpectTerminalShowsLocal(t, what.c_str());
            bool shown = false;
            for (int y = 1; y <= 23; ++y) shown = shown || ScreenRow(y).find(s.Shows) != std::string::npos;
            EXPECT_TRUE(shown) << what << ": the local window lacks " << s.Shows;
            if (line == Charset::Utf8) {
                // No raw eighth-bit byte: the line is valid UTF-8 throughout.
                EXPECT_TRUE(ValidUtf8(sent)) << what;
            }
        }
    }
}

// Keys typed far ahead of the screens: the caller is not sent the screens
// the backlog replaces, and still ends up seeing the local window cell for
// cell, whether a key at the caller's pace follows or the caller's own quit
// ends the call with keys still waiting.
TEST_F(TerminalTest, KeysTypedAheadSkipTheScreensTheyReplace) {
    std::string moves;
    for (int i = 0; i < 300; ++i) moves += "r\r\r"; // the ranking list's two pages, back to the main screen
    struct Case {
        const char* Name;
        std::string Last; // the backlog's end
        std::string Then; // a second later, then F9; empty: the call ends by itself
    } cases[] = {{"a key at the caller's pace after the backlog", "", "r"},
                 {"the caller's quit inside the backlog", "q" + std::string(40, 'x'), ""}};
    for (const Case& c : cases) {
        size_t aheadSent = 0, paceSent = 0;
        for (bool ahead : {true, false}) {
            FreshMachine();
            CallerInfo.CallerName = "Bob Ray";
            DoorMode.Mode = CallMode::Serial;
            CallerInfo.BaudRate = 38400;
            CallerInfo.ComPort = 1;
            ComOpen(1);
            LineCharset.Line = Charset::Cp437;
            Fake::LineIn("\r", 1000);
            int64_t at = 2000;
            std::string keys = moves + c.Last;
            if (ahead)
                Fake::LineIn(keys, at);
            else
                for (char k : keys) Fake::LineIn(std::string(1, k), at += 10);
            at += 1000;
            if (!c.Then.empty()) {
                Fake::LineIn(c.Then, at);
                Fake::ExtKey(Scan::F9, at + 1000);
            }
            std::string what = std::string(c.Name) + (ahead ? ", typed ahead" : ", at the caller's pace");
            ProgramEnd end = RunToEnd(RunSession);
            EXPECT_EQ(end.Code, 0) << what;
            DoorFlush();
            std::string sent = Fake::LineOut();
            VtTerminal t;
            t.Dirty();
            t.Play(sent);
            ExpectTerminalShowsLocal(t, what.c_str());
            (ahead ? aheadSent : paceSent) = sent.size();
        }
        // The backlog's last few keys are drawn; the rest of three hundred
        // rounds of both pages and the main screen is not.
        EXPECT_LT(aheadSent * 10, paceSent) << c.Name;
    }
}

} // namespace
