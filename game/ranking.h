// The ranking list: every other player of the character file in file order,
// then the caller's own highlighted line with this call's values.
#pragma once

#include <string>

// Ends with DrawMainScreen and MenuKey holding the CR that closed the list.
void ShowRanking();
// An alias from the file as it may be shown: every byte below 0x20 and DEL
// replaced by RankingPlaceholder, so a file cannot send control sequences.
std::string ShownAlias(const std::string& alias);
constexpr char RankingPlaceholder = '?';
// List lines (other players and the caller's) on one screen; a longer list
// is shown in pages of this many lines, each but the last closed by the
// "more" prompt.
constexpr int RankingPageLines = 18;
inline const char* RankingMorePrompt = "<EnTeR> -More-";
// The last page's prompt on a board in a league.
inline const char* RankingLeaguePrompt = "<EnTeR>, or L for the League Ranking";
