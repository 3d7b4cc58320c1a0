// The ranking list: every other player in the order of the character file
// (oldest save first), then the caller's own line, highlighted, with the
// values of this call.
//
// The list is drawn from row 3 down while it fits the text window with its
// closing prompt (RankingPageLines lines, the caller's included). A longer
// list is shown in pages of that many lines under the same headings, each
// page but the last closed by the "more" prompt; the caller's line always
// comes last on the last page. No line wraps: an alias is cut where it would
// reach the last column.
//
// On a board in a league the last page's prompt also offers the league's
// ranking, shown in pages the same way; without a league nothing differs.
#include "game/ranking.h"

#include <algorithm>
#include <optional>
#include <string>

#include "door/base/caller.h"
#include "door/base/textfile.h"
#include "door/input.h"
#include "door/output.h"
#include "game/data/charfile.h"
#include "game/data/league.h"
#include "game/data/player.h"
#include "game/menu.h"

namespace {

constexpr uint8_t KeyEnter = 13;
constexpr int LevelColumn = 20;
constexpr int KillsColumn = 30;
constexpr int DaysColumn = 40;
constexpr int ScreenWidth = 80;

// What the list shows of another player.
struct RankLine {
    std::string Alias;
    int16_t Level = 0;
    int16_t Kills = 0;
    int16_t DaysAway = 0;
};

// The list reads the file twice, a record at a time, so that memory does
// not grow with the players: once to count the other players (which the
// pages need) and to meet a damaged file before anything is listed, once to
// draw. Both readers are opened first, on the same file, so a save on
// another node meanwhile (which puts a new file in place) changes neither.
void OpenTwice(TextIn& counting, TextIn& drawing) {
    for (int tries = 0;; ++tries) {
        OpenCharFile(counting);
        OpenCharFile(drawing);
        if ((counting.Inode == drawing.Inode && counting.Device == drawing.Device) || tries == 9) return;
    }
}

size_t CountOtherPlayers(TextIn& in) {
    size_t count = 0;
    while (!TextEof(in))
        if (ReadRecord(in).UserName != CallerInfo.CallerName) ++count;
    CheckCharFileText(in, CharFileName);
    return count;
}

// The next record of the file that is not the caller's; false at the end.
bool NextOtherPlayer(TextIn& in, RankLine& line) {
    while (!TextEof(in)) {
        PlayerRecord p = ReadRecord(in);
        if (p.UserName == CallerInfo.CallerName) continue;
        line = {std::move(p.Alias), p.Level, p.Kills, p.DaysAway};
        return true;
    }
    return false;
}

// Text written from `column` on, cut so that it ends before the last column:
// writing there would move the cursor on, and at the window's bottom row
// scroll the list.
std::string FitFrom(int column, const std::string& text) {
    size_t room = size_t(ScreenWidth - column);
    return text.size() > room ? text.substr(0, room) : text;
}

void DrawHeadings() {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorSetColor(13, 0);
    DoorWriteLn("Name               Level     Kills     Last Played");
    DoorSetColor(10, 0);
    DoorWriteLn(std::string(60, '\xC4'));
    DoorSetColor(13, 0);
}

// One other player's line on `row`, its alias where the cursor stands
// (column `aliasColumn`). Returns the column where the next alias starts:
// a negative DaysAway writes nothing after column 40, not even a line end.
int DrawOtherPlayer(const RankLine& p, int row, int aliasColumn) {
    DoorSetColor(13, 0);
    DoorWrite(FitFrom(aliasColumn, ShownAlias(p.Alias)));
    DoorGotoXY(LevelColumn, row);
    DoorSetColor(2, 0);
    DoorWriteInt(p.Level);
    DoorGotoXY(KillsColumn, row);
    DoorSetColor(5, 0);
    DoorWriteInt(p.Kills);
    DoorSetColor(10, 0);
    DoorGotoXY(DaysColumn, row);
    if (p.DaysAway > 1) {
        DoorWriteInt(p.DaysAway);
        DoorWriteLn(" Days Ago");
    } else if (p.DaysAway == 0) {
        DoorWriteLn("Today");
    } else if (p.DaysAway == 1) {
        DoorWriteLn("Yesterday");
    } else {
        return DaysColumn;
    }
    return 1;
}

// The caller's own line in white on blue; the blanks widen the bar.
void DrawCallerLine(int row, int aliasColumn) {
    DoorSetColor(15, 1);
    DoorWrite(FitFrom(aliasColumn, CurrentPlayer.Alias + std::string(19, ' ')));
    DoorGotoXY(LevelColumn, row);
    DoorWriteInt(CurrentPlayer.Level);
    DoorWrite(std::string(16, ' '));
    DoorGotoXY(KillsColumn, row);
    DoorWriteInt(CurrentPlayer.Kills);
    DoorWrite(std::string(9, ' '));
    DoorGotoXY(DaysColumn, row);
    DoorWriteLn("Today");
}

// An empty line, then a prompt line; keys are read (into MenuKey) until CR.
void PromptForEnter(const char* prompt) {
    DoorSetColor(0, 0);
    DoorWriteLn();
    DoorSetColor(10, 0);
    DoorWriteLn(prompt);
    do {
        MenuKey = char(DoorReadKey());
    } while (MenuKey != char(KeyEnter));
}

// The last page's prompt on a board in a league: CR closes the list as
// always, L shows the league's ranking first. True for L.
bool PromptForEnterOrLeague() {
    DoorSetColor(0, 0);
    DoorWriteLn();
    DoorSetColor(10, 0);
    DoorWriteLn(RankingLeaguePrompt);
    for (;;) {
        MenuKey = char(DoorReadKey());
        if (MenuKey == char(KeyEnter)) return false;
        if (MenuKey == 'L' || MenuKey == 'l') return true;
    }
}

void DrawLeagueHeadings(const LeaguePacket& r) {
    DoorSetColor(0, 0);
    DoorClearScreen();
    DoorSetColor(13, 0);
    DoorWriteLn(FitFrom(1, "Name               Level     Kills     Board          League " + r.Tag));
    DoorSetColor(10, 0);
    DoorWriteLn(std::string(60, '\xC4'));
}

// The league's rows in pages of RankingPageLines, each row naming its board;
// ends at the CR of the last page's prompt.
void ShowLeague(const LeaguePacket& r) {
    size_t next = 0;
    do {
        DrawLeagueHeadings(r);
        size_t onPage = std::min(r.Players.size() - next, size_t(RankingPageLines));
        for (size_t i = 0; i < onPage; ++i, ++next) {
            const LeaguePlayer& p = r.Players[next];
            int row = 3 + int(i);
            std::string board = "Board " + std::to_string(p.Board);
            for (const auto& b : r.Boards)
                if (b.Number == p.Board) board = b.Name + (b.Silent ? " (silent)" : "");
            DoorSetColor(13, 0);
            DoorWrite(ShownAlias(p.Alias).substr(0, LevelColumn - 2));
            DoorGotoXY(LevelColumn, row);
            DoorSetColor(2, 0);
            DoorWriteInt(int16_t(p.Level)); // the packet's bounds fit 16 bits
            DoorGotoXY(KillsColumn, row);
            DoorSetColor(5, 0);
            DoorWriteInt(int16_t(p.Kills));
            DoorGotoXY(DaysColumn, row);
            DoorSetColor(10, 0);
            DoorWriteLn(FitFrom(DaysColumn, ShownAlias(board)));
        }
        if (r.Players.empty()) {
            DoorSetColor(13, 0);
            DoorWriteLn("No players yet.");
        }
        PromptForEnter(next < r.Players.size() ? RankingMorePrompt : "<EnTeR>");
    } while (next < r.Players.size());
}

} // namespace

std::string ShownAlias(const std::string& alias) {
    std::string shown = alias;
    for (char& c : shown)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = RankingPlaceholder;
    return shown;
}

void ShowRanking() {
    // Read before the list is drawn: a league whose ranking cannot be had
    // (none yet, a bad key) is not offered.
    std::string why;
    std::optional<LeaguePacket> league = LoadLeagueRanking(why);
    DrawHeadings();
    TextIn counting, drawing;
    OpenTwice(counting, drawing);
    size_t others = CountOtherPlayers(counting);

    size_t next = 0;
    RankLine line;
    for (;;) {
        int row = 2;
        int aliasColumn = 1;
        // Room for the page's list lines; the last page keeps one for the caller.
        size_t left = others - next;
        bool lastPage = left < size_t(RankingPageLines);
        size_t onPage = lastPage ? left : size_t(RankingPageLines);
        size_t drawn = 0;
        for (; drawn < onPage && NextOtherPlayer(drawing, line); ++drawn) {
            ++row;
            aliasColumn = DrawOtherPlayer(line, row, aliasColumn);
        }
        next += drawn;
        if (lastPage || drawn < onPage) {
            // The last page, or the file ended early (it was replaced
            // between the two opens after all): the caller's line closes it.
            DrawCallerLine(row + 1, aliasColumn);
            if (!league) PromptForEnter("<EnTeR>");
            else if (PromptForEnterOrLeague()) ShowLeague(*league);
            break;
        }
        PromptForEnter(RankingMorePrompt);
        DrawHeadings();
    }
    DrawMainScreen();
}
