// The standings bulletins: the best players of the character file, ranked
// by level, then kills, then alias, drawn for the BBS's menus (ANSI in code
// page 437 and in UTF-8, plain text), for its web site (a page, a fragment)
// and as data (JSON). A new view: the game's own ranking list keeps the
// file's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/player.h"

// What the bulletins show of one player.
struct ScoreEntry {
    std::string Alias; // as the file holds it (code page 437, unchecked)
    int16_t Level = 0;
    int16_t Kills = 0;
    int16_t DaysAway = 0;
    uint64_t Order = 0; // the record's place in the file: the last tie-break
    int Rank = 0;       // 1-based; players equal in level and kills share one
    std::string Board;  // in a league's ranking: the player's board's name
    int BoardNumber = 0;
};

// The ranking's order: a higher level first, then more kills, then the alias
// (letters in either case alike, then byte by byte), then file order. A
// strict total order, so the best N of a file are always the same N.
bool RanksBefore(const ScoreEntry& a, const ScoreEntry& b);

// The best `top` players of a stream of records, kept as they come: memory
// holds `top` entries whatever the number of records.
class TopScores {
public:
    explicit TopScores(size_t top) : Top(top) {}
    void Offer(PlayerRecord&& p);
    // The kept players best first, ranks given; the object is emptied.
    std::vector<ScoreEntry> Ranked();
    uint64_t Players() const { return Seen; }

private:
    size_t Top;
    uint64_t Seen = 0;
    std::vector<ScoreEntry> Heap; // the worst kept entry in front
};

// The largest --top a sysop may ask for.
constexpr size_t MaxScoresTop = 10000;
// Players the screens (ANSI, UTF-8 ANSI, text) show at most: with the title
// row and the frame's two rows they fill 23 rows, so a caller's 80 x 24
// screen keeps its last row for the host's prompt.
constexpr size_t ScreenScoreRows = 20;

// The standings of the character file in the current directory: read under
// its lock as a reader (nothing is changed), the best `top` kept. A missing
// or damaged file ends the program with the run-time error every reader
// gives.
struct Standings {
    std::vector<ScoreEntry> Best;
    uint64_t Players = 0; // every record of the file
    // A league's ranking instead of the board's own standings: its tag, and
    // its boards with the date of each one's last snapshot.
    std::string League;
    struct Board {
        int Number = 0;
        std::string Name, AsOf;
        bool Silent = false;
    };
    std::vector<Board> Boards;
};
Standings ReadStandings(size_t top);

// The day the bulletins are made, and the moment as RFC 3339
// ("2027-01-03T04:00:12+01:00").
struct ScoresDate {
    int Year = 1970, Month = 1, Day = 1;
    std::string Stamp;
};

// The six files' contents.
struct ScoreFiles {
    std::string Ans;      // scores.ans: code page 437, ANSI colour, ends with SUB
    std::string Utf8Ans;  // scores.utf8ans: the same screen in UTF-8
    std::string Asc;      // scores.asc: the same picture, code page 437, no escapes
    std::string Html;     // scores.html: a whole page
    std::string Fragment; // scores-fragment.html: the page's body, its title in a comment on the first line
    std::string Json;     // scores.json
};
ScoreFiles DrawScores(const Standings& s, const ScoresDate& date);

// The names of the files in the bulletins directory, in ScoreFiles' order.
inline const char* const ScoreFileNames[] = {"scores.ans",  "scores.utf8ans",       "scores.asc",
                                             "scores.html", "scores-fragment.html", "scores.json"};

// The league's bulletins, drawn as the standings are (DrawScores of a
// Standings whose League is set), in files of these names.
inline const char* const LeagueFileNames[] = {"league.ans",  "league.utf8ans",       "league.asc",
                                              "league.html", "league-fragment.html", "league.json"};

// Writes the files into dir (made when missing), each replaced whole: a
// work file beside it, flushed and renamed over it, so a host reading one
// never sees half of it. A failure ends the program with a run-time error
// naming the file; the files not yet replaced keep their previous contents.
void WriteScoreFiles(const std::string& dir, const ScoreFiles& files, const char* const (&names)[6] = ScoreFileNames);
