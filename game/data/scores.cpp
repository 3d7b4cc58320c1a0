// The standings bulletins: the best players kept while the character file
// streams by, and the screens, the page and the data drawn from them.
#include "game/data/scores.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <sys/stat.h>

#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/textfile.h"
#include "door/base/usage.h"
#include "game/data/charfile.h"
#include "platform/cp437.h"
#include "platform/files.h"

namespace {

uint8_t Folded(char c) {
    uint8_t b = uint8_t(c);
    return b >= 'a' && b <= 'z' ? uint8_t(b - 32) : b;
}

// <0 when a sorts before b: letters in either case alike, then the bytes.
int CompareAliases(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (Folded(a[i]) != Folded(b[i])) return Folded(a[i]) < Folded(b[i]) ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int raw = a.compare(b);
    return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

} // namespace

bool RanksBefore(const ScoreEntry& a, const ScoreEntry& b) {
    if (a.Level != b.Level) return a.Level > b.Level;
    if (a.Kills != b.Kills) return a.Kills > b.Kills;
    if (int c = CompareAliases(a.Alias, b.Alias)) return c < 0;
    return a.Order < b.Order;
}

void TopScores::Offer(PlayerRecord&& p) {
    ScoreEntry e{std::move(p.Alias), p.Level, p.Kills, p.DaysAway, Seen++, 0, {}, 0};
    if (Top == 0) return;
    // A max-heap under RanksBefore: its front is the kept entry that ranks last.
    if (Heap.size() < Top) {
        Heap.push_back(std::move(e));
        std::push_heap(Heap.begin(), Heap.end(), RanksBefore);
    } else if (RanksBefore(e, Heap.front())) {
        std::pop_heap(Heap.begin(), Heap.end(), RanksBefore);
        Heap.back() = std::move(e);
        std::push_heap(Heap.begin(), Heap.end(), RanksBefore);
    }
}

std::vector<ScoreEntry> TopScores::Ranked() {
    std::vector<ScoreEntry> out = std::move(Heap);
    Heap.clear();
    std::sort(out.begin(), out.end(), RanksBefore);
    for (size_t i = 0; i < out.size(); ++i) {
        bool tied = i > 0 && out[i].Level == out[i - 1].Level && out[i].Kills == out[i - 1].Kills;
        out[i].Rank = tied ? out[i - 1].Rank : int(i + 1);
    }
    return out;
}

Standings ReadStandings(size_t top) {
    std::string path = CharFilePath();
    // Under the lock every program that rewrites the file takes: the pass
    // sees the file as a save or the nightly run left it, never between.
    FileLock lock(path);
    TextIn in;
    OpenCharFile(in);
    TopScores best(top);
    while (!TextEof(in)) best.Offer(ReadRecord(in));
    CheckCharFileText(in, CharFileName);
    Standings s;
    s.Best = best.Ranked();
    s.Players = best.Players();
    return s;
}

// ---- Drawing -----------------------------------------------------------------

namespace {

const char* const Months[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

std::string LongDate(const ScoresDate& d) {
    return std::to_string(d.Day) + " " + Months[std::clamp(d.Month, 1, 12) - 1] + " " + std::to_string(d.Year);
}

std::string IsoDate(const ScoresDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return buf;
}

// "Last Played" as the ranking list words it; nothing for a negative count
// (a file edited by hand), as the list writes nothing there either.
std::string DaysText(int16_t days) {
    if (days > 1) return std::to_string(days) + " Days Ago";
    if (days == 0) return "Today";
    if (days == 1) return "Yesterday";
    return {};
}

std::string PlayersText(size_t shown, uint64_t players) {
    std::string total = std::to_string(players) + (players == 1 ? " player" : " players");
    if (shown >= players) return total;
    return "top " + std::to_string(shown) + " of " + total;
}

// ---- The screen: a grid of code page 437 cells in PC colours -------------

// The game's colours (PC text colours on black).
constexpr uint8_t Frame = 10, Heading = 13, Alias = 13, Level = 2, Kills = 5, Days = 10, Note = 5, Rank = 15;
// The frame's width: column 80 is left alone, so that no line depends on
// how a terminal wraps after its last column.
constexpr int Width = 79;
// Where each column starts (1-based), inside the frame.
constexpr int RankEnd = 5, AliasColumn = 7, LevelColumn = 41, KillsColumn = 49, DaysColumn = 57;
constexpr size_t AliasWidth = LevelColumn - AliasColumn - 1;

// The game's name as the main screen's first row spells it, in glyphs.
constexpr const char* NameLine = "                  T  \x8F  L  V  \xE4  N  \xE9  R    ";

struct Cell {
    char Byte = ' ';
    uint8_t Color = 7;
};

struct Grid {
    std::vector<std::array<Cell, Width>> Rows;
    std::array<Cell, Width>& NewRow() { return Rows.emplace_back(); }
};

void Put(std::array<Cell, Width>& row, int column, std::string_view text, uint8_t color) {
    for (size_t i = 0; i < text.size() && column - 1 + int(i) < Width; ++i)
        row[size_t(column - 1) + i] = {text[i], color};
}

// A border row: corners, a double line, and words set into it.
void Border(std::array<Cell, Width>& row, char left, char right) {
    row.fill({'\xCD', Frame});
    row.front().Byte = left;
    row.back().Byte = right;
}

// An alias on the screens: controls as '?', as the ranking list shows
// them, and '@' too, since the hosts show these files with their display
// codes expanded ("@CLS@", "@EXEC:...@", "@X1F"), which an alias must not
// become. The page and the data keep '@'.
std::string ScreenAlias(const std::string& alias) {
    std::string shown = Cp437SysopText(alias);
    for (char& c : shown)
        if (c == '@') c = '?';
    return shown;
}

Grid DrawGrid(const Standings& s, const ScoresDate& date) {
    Grid g;
    auto& title = g.NewRow();
    Put(title, 1, NameLine, Heading);
    bool league = !s.League.empty();
    Put(title, int(std::string_view(NameLine).size()) + 1,
        (league ? "League " + s.League + ", " : "Standings of ") + LongDate(date), Note);

    // The headings sit in the top border, at their columns.
    auto& top = g.NewRow();
    Border(top, '\xC9', '\xBB');
    Put(top, AliasColumn - 1, " Name ", Heading);
    Put(top, LevelColumn - 1, " Level ", Heading);
    Put(top, KillsColumn - 1, " Kills ", Heading);
    Put(top, DaysColumn - 1, league ? " Board " : " Last Played ", Heading);

    size_t shown = std::min(s.Best.size(), ScreenScoreRows);
    auto sides = [](std::array<Cell, Width>& row) {
        Put(row, 1, "\xBA", Frame);
        Put(row, Width, "\xBA", Frame);
    };
    for (size_t i = 0; i < shown; ++i) {
        const ScoreEntry& e = s.Best[i];
        auto& row = g.NewRow();
        sides(row);
        std::string rank = std::to_string(e.Rank);
        Put(row, RankEnd + 1 - int(rank.size()), rank, Rank);
        Put(row, AliasColumn, ScreenAlias(e.Alias).substr(0, AliasWidth), Alias);
        Put(row, LevelColumn, std::to_string(e.Level), Level);
        Put(row, KillsColumn, std::to_string(e.Kills), Kills);
        if (league) Put(row, DaysColumn, ScreenAlias(e.Board).substr(0, size_t(Width - DaysColumn)), Days);
        else Put(row, DaysColumn, DaysText(e.DaysAway), Days);
    }
    if (shown == 0) {
        auto& row = g.NewRow();
        sides(row);
        Put(row, AliasColumn, "No players yet.", Alias);
    }

    auto& bottom = g.NewRow();
    Border(bottom, '\xC8', '\xBC');
    std::string note = " " + PlayersText(shown, s.Players) + " ";
    Put(bottom, Width - 2 - int(note.size()), note, Note);
    return g;
}

// The cells of a row up to its last one that is not a blank.
size_t UsedCells(const std::array<Cell, Width>& row) {
    size_t n = Width;
    while (n > 0 && row[n - 1].Byte == ' ') --n;
    return n;
}

// PC colour numbers to ANSI's order (PC: blue 1, red 4; ANSI: red 1, blue 4).
constexpr char AnsiOrder[] = "04261537";

std::string Sgr(uint8_t color) {
    std::string s = "\x1b[0;";
    if (color & 8) s += "1;";
    s += '3';
    s += AnsiOrder[color & 7];
    s += 'm';
    return s;
}

// The grid as ANSI in code page 437: the screen cleared, each row ending
// in CR LF, colours set where they change (blanks on black need none).
std::string AnsiScreen(const Grid& g) {
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    int current = -1;
    for (const auto& row : g.Rows) {
        size_t n = UsedCells(row);
        for (size_t i = 0; i < n; ++i) {
            const Cell& c = row[i];
            if (c.Byte != ' ' && c.Color != current) {
                out += Sgr(c.Color);
                current = c.Color;
            }
            out += c.Byte;
        }
        out += "\r\n";
    }
    out += "\x1b[0m";
    return out;
}

std::string PlainScreen(const Grid& g) {
    std::string out;
    for (const auto& row : g.Rows) {
        size_t n = UsedCells(row);
        for (size_t i = 0; i < n; ++i) out += row[i].Byte;
        out += "\r\n";
    }
    return out;
}

// ---- The web page and the data ------------------------------------------------

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A JSON string's contents; <, > and & as escapes too, so the text is as
// safe inside a page's script element as in a file of its own.
std::string JsonEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || c == '<' || c == '>' || c == '&') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// An alias for the page and the data: UTF-8, each control a '?' as on the
// screens.
std::string ShownUtf8(const std::string& alias) { return Cp437SysopUtf8(alias); }

constexpr const char* GameTitle = "Talvenor";

std::string FragmentTitle(const Standings& s, const ScoresDate& date) {
    if (!s.League.empty()) return std::string(GameTitle) + " league " + s.League + ", " + LongDate(date);
    return std::string(GameTitle) + " standings, " + LongDate(date);
}

// The standings as a section of a page: the page holds it, the fragment is it.
std::string HtmlSection(const Standings& s, const ScoresDate& date) {
    std::string out = "<section class=\"talvenor-scores\">\n";
    out += "<h1>" + std::string(GameTitle) + "</h1>\n";
    bool league = !s.League.empty();
    out += std::string("<p class=\"date\">") + (league ? "League " + HtmlEscaped(s.League) + ", " : "Standings of ") +
           "<time datetime=\"" + IsoDate(date) + "\">" + LongDate(date) + "</time></p>\n";
    out += std::string("<table>\n<thead><tr><th scope=\"col\">#</th><th scope=\"col\">Name</th>"
                       "<th scope=\"col\">Level</th><th scope=\"col\">Kills</th><th scope=\"col\">") +
           (league ? "Board" : "Last played") + "</th></tr></thead>\n<tbody>\n";
    for (const ScoreEntry& e : s.Best) {
        out += "<tr><td>" + std::to_string(e.Rank) + "</td><td class=\"alias\">" + HtmlEscaped(ShownUtf8(e.Alias)) +
               "</td><td>" + std::to_string(e.Level) + "</td><td>" + std::to_string(e.Kills) + "</td><td>" +
               (league ? HtmlEscaped(ShownUtf8(e.Board)) : DaysText(e.DaysAway)) + "</td></tr>\n";
    }
    if (s.Best.empty()) out += "<tr><td colspan=\"5\">No players yet.</td></tr>\n";
    out += "</tbody>\n</table>\n";
    out += "<p class=\"count\">" + PlayersText(s.Best.size(), s.Players) + "</p>\n";
    if (league) {
        out += "<ul class=\"boards\">\n";
        for (const auto& b : s.Boards)
            out += "<li>" + HtmlEscaped(ShownUtf8(b.Name)) + ": as of " + HtmlEscaped(b.AsOf) +
                   (b.Silent ? " (silent)" : "") + "</li>\n";
        out += "</ul>\n";
    }
    out += "</section>\n";
    return out;
}

// The game's colours on black; on a phone the spacing narrows so the table
// fits, and a long alias wraps (the table would scroll inside its section
// rather than widen the page).
constexpr const char* PageStyle = R"(body { margin: 0; background: #000; color: #5f5; font: 1rem/1.4 monospace; }
.talvenor-scores { max-width: 48rem; margin: 0 auto; padding: 1rem; overflow-x: auto; }
h1 { color: #f5f; font-size: 1.6rem; letter-spacing: 0.5em; margin: 0 0 0.25rem; }
.date, .count { color: #a0a; margin: 0.25rem 0; }
table { border: 3px double #5f5; border-collapse: collapse; width: 100%; }
th { color: #f5f; text-align: left; border-bottom: 1px solid #5f5; }
th, td { padding: 0.2rem 0.6rem; white-space: nowrap; }
td:nth-child(1) { color: #fff; text-align: right; }
td.alias { color: #f5f; white-space: normal; overflow-wrap: anywhere; }
td:nth-child(3) { color: #0a0; }
td:nth-child(4) { color: #a0a; }
@media (max-width: 30rem) {
  body { font-size: 0.875rem; }
  .talvenor-scores { padding: 0.5rem; }
  th, td { padding: 0.15rem 0.3rem; }
  h1 { letter-spacing: 0.25em; }
}
)";

std::string HtmlPage(const Standings& s, const ScoresDate& date) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      // Nothing but the page's own style may run or load.
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">\n";
    out += "<title>" + HtmlEscaped(FragmentTitle(s, date)) + "</title>\n<style>\n" + PageStyle + "</style>\n</head>\n<body>\n";
    out += HtmlSection(s, date);
    out += "</body>\n</html>\n";
    return out;
}

std::string Json(const Standings& s, const ScoresDate& date) {
    std::string out = "{\n";
    bool league = !s.League.empty();
    out += league ? "  \"schema\": \"talvenor-league\",\n  \"version\": 1,\n"
                  : "  \"schema\": \"talvenor-scores\",\n  \"version\": 1,\n";
    if (league) {
        out += "  \"league\": \"" + JsonEscaped(s.League) + "\",\n  \"boards\": [";
        for (size_t i = 0; i < s.Boards.size(); ++i) {
            const auto& b = s.Boards[i];
            out += i ? ",\n    " : "\n    ";
            out += "{\"board\": " + std::to_string(b.Number) + ", \"name\": \"" + JsonEscaped(ShownUtf8(b.Name)) +
                   "\", \"as_of\": \"" + JsonEscaped(b.AsOf) + "\", \"silent\": " + (b.Silent ? "true" : "false") + "}";
        }
        out += s.Boards.empty() ? "],\n" : "\n  ],\n";
    }
    out += "  \"game\": \"" + std::string(GameTitle) + "\",\n";
    out += "  \"release\": \"" + std::string(TalvenorVersion) + "\",\n";
    out += "  \"date\": \"" + IsoDate(date) + "\",\n";
    out += "  \"generated\": \"" + JsonEscaped(date.Stamp) + "\",\n";
    out += "  \"players\": " + std::to_string(s.Players) + ",\n";
    out += "  \"standings\": [";
    for (size_t i = 0; i < s.Best.size(); ++i) {
        const ScoreEntry& e = s.Best[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"rank\": " + std::to_string(e.Rank) + ", \"alias\": \"" + JsonEscaped(ShownUtf8(e.Alias)) +
               "\", \"level\": " + std::to_string(e.Level) + ", \"kills\": " + std::to_string(e.Kills) +
               ", \"days_away\": " + std::to_string(e.DaysAway) +
               (league ? ", \"board\": " + std::to_string(e.BoardNumber) : std::string()) + "}";
    }
    out += s.Best.empty() ? "]\n" : "\n  ]\n";
    out += "}\n";
    return out;
}

} // namespace

ScoreFiles DrawScores(const Standings& s, const ScoresDate& date) {
    Grid g = DrawGrid(s, date);
    std::string ansi = AnsiScreen(g);
    ScoreFiles f;
    // SUB ends an ANSI picture: viewers stop there (and a SAUCE record
    // would follow it).
    f.Ans = ansi + "\x1A";
    f.Utf8Ans = Cp437TextToUtf8(ansi) + "\x1A";
    f.Asc = PlainScreen(g);
    f.Html = HtmlPage(s, date);
    f.Fragment = "<!-- " + FragmentTitle(s, date) + " -->\n" + HtmlSection(s, date);
    f.Json = Json(s, date);
    return f;
}

void WriteScoreFiles(const std::string& dir, const ScoreFiles& files, const char* const (&names)[6]) {
    struct stat st;
    if (PlatFiles.Stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0777) != 0) RunError(RunErrorCodeFor(errno), dir);
    } else if (!S_ISDIR(st.st_mode)) {
        RunError(3, dir, "not a directory");
    }
    const std::string* contents[] = {&files.Ans,  &files.Utf8Ans,  &files.Asc,
                                     &files.Html, &files.Fragment, &files.Json};
    for (size_t i = 0; i < std::size(contents); ++i) {
        std::string target = dir + "/" + names[i];
        ReplaceFile(target, target + ".new", *contents[i]);
    }
}
