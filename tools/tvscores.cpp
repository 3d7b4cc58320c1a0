// tvscores: the standings bulletins. Run in the game directory (the
// package's timer runs it after tvmaint), it reads the character file and
// writes the best players as ANSI, UTF-8 ANSI, text, HTML and JSON into
// bulletins/ (or --out DIR) for the BBS's menus and its web site.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "door/base/halt.h"
#include "door/base/run.h"
#include "door/base/usage.h"
#include "game/data/league.h"
#include "game/data/scores.h"

namespace {

const ProgramUsage Usage{
    "tvscores", "tvscores [--top N] [--out DIR] | --help | --version",
    "Writes the game's standings as bulletins for the BBS and its web site: run in\n"
    "the directory of the character file Char.Dat (which it only reads), it puts\n"
    "scores.ans, scores.utf8ans, scores.asc, scores.html, scores-fragment.html and\n"
    "scores.json into bulletins/ there, each replaced whole; on a board in a league\n"
    "(league/league.cfg, see tvleague) the league's ranking as league.ans and so on.\n"
    "\n"
    "  --top N    the best N players (1-10000, default 20; the screens show 20 at most)\n"
    "  --out DIR  the directory to write into (made when missing) instead of bulletins/\n"};

size_t Top = 20;
std::string OutDir = "bulletins";

// Today in local time, and the moment as RFC 3339 with the zone's offset.
ScoresDate Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    ScoresDate d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, {}};
    char stamp[40], zone[8];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm); // "+0100"
    d.Stamp = stamp;
    if (std::strlen(zone) == 5) d.Stamp += std::string(zone, 3) + ":" + (zone + 3);
    return d;
}

// -1 to go on, else the code main() returns.
int ParseArguments(int argc, char** argv) {
    if (argc == 2)
        if (int code = AnswerHelpOrVersion(argv[1], Usage); code >= 0) return code;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool top = arg == "--top", out = arg == "--out";
        if (!top && !out) return RefuseArguments("unknown argument '" + arg + "'", Usage);
        if (i + 1 >= argc) return RefuseArguments(arg + " needs a value", Usage);
        std::string value = argv[++i];
        if (out) {
            if (value.empty()) return RefuseArguments("--out needs a directory", Usage);
            OutDir = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        unsigned long n = value.empty() || value[0] == '-' ? 0 : std::strtoul(value.c_str(), &end, 10);
        if (errno || !end || *end || n < 1 || n > MaxScoresTop)
            return RefuseArguments("--top takes a number from 1 to " + std::to_string(MaxScoresTop) + ", not '" +
                                       value + "'",
                                   Usage);
        Top = n;
    }
    return -1;
}

void MakeBulletins() {
    // Everything is read (and a damaged file met) before the first bulletin
    // is replaced: the previous ones stay in place on any error.
    Standings s = ReadStandings(Top);
    ScoresDate today = Today();
    WriteScoreFiles(OutDir, DrawScores(s, today));
    // A board in a league: the league's ranking too. One that cannot be
    // read (none taken yet) is said and leaves the previous league files.
    std::string why;
    if (auto ranking = LoadLeagueRanking(why))
        WriteScoreFiles(OutDir, DrawScores(LeagueStandings(*ranking, Top), today), LeagueFileNames);
    else if (!why.empty())
        std::fprintf(stderr, "tvscores: no league bulletins: %s\n", why.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (int code = ParseArguments(argc, argv); code >= 0) return code;
    return RunProgramBody(MakeBulletins, [] {});
}
