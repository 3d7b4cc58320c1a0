// The league between boards: each board sends the hub a signed snapshot of
// its best players, the hub merges them into the league ranking and sends
// it back to every board. The packets are small text files carried by the
// FTN mailer through its outbound (BinkleyTerm-style flow files); this
// code gives them what the mailer does not: a key per board (HMAC-SHA256),
// an order (sequence numbers), bounds, and names only it makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Bounds ------------------------------------------------------------------

constexpr size_t LeaguePacketMax = 64 * 1024;
constexpr size_t SnapshotMaxPlayers = 50;
constexpr size_t RankingMaxRows = 200;
// Code page 437 characters of an alias in the league (the bulletins show 33,
// the game's list 18); longer aliases are cut when a snapshot is written.
// Even 50 aliases of this many three-byte glyphs keep a snapshot under
// 8 KiB, and a ranking of 200 under half its 64 KiB.
constexpr size_t LeagueAliasMax = 40;
constexpr size_t LeagueNameMax = 40; // a board's name, its sysop's
constexpr size_t LeagueTagMax = 16;
constexpr int LeagueMaxBoards = 9999; // board numbers 1..9999
constexpr int LeagueMaxLevel = 9;     // the game's levels are 0..9
constexpr int LeagueMaxCount = 32767; // kills and days away fit the record's 16 bits
// A board silent this many days is marked in the ranking; after the second
// number it is left out.
constexpr int LeagueSilentDays = 7, LeagueDroppedDays = 30;

using LeagueKey = std::array<uint8_t, 32>;

// ---- Packets -----------------------------------------------------------------

enum class PacketKind { Snapshot, Ranking, Nodes };

struct LeaguePlayer {
    std::string Alias; // code page 437, no controls, at most LeagueAliasMax
    int Level = 0, Kills = 0, DaysAway = 0;
    int Board = 0; // in a ranking: the player's board
};

struct LeagueBoard {
    int Number = 0;
    std::string Address; // FTN address, "zone:net/node[.point]"
    std::string Name;    // code page 437 like an alias
    std::string Sysop;
    std::string AsOf;    // in a ranking: the date of its snapshot
    bool Silent = false; // in a ranking: no snapshot for LeagueSilentDays
};

struct LeaguePacket {
    PacketKind Kind = PacketKind::Snapshot;
    std::string Tag;
    uint32_t Game = 0;
    int From = 0, To = 0;
    uint64_t Seq = 0;
    std::string Date; // YYYY-MM-DD
    std::vector<LeaguePlayer> Players; // snapshot: best first; ranking: rows
    std::vector<LeagueBoard> Boards;   // ranking: the boards ranked; nodes: the league
};

// The packet's text, signed with key. Aliases and names must already be
// clean (LeagueCleanText); the writer refuses none, the parser would.
std::string WritePacket(const LeaguePacket& p, const LeagueKey& key);
// A packet's lines (each ended by LF) with the HMAC line added after them.
std::string SignPacketText(std::string body, const LeagueKey& key);

// What the receiver expects of a packet.
struct PacketExpect {
    std::string Tag;
    uint32_t Game = 0;
    int To = 0;                      // this board's number
    std::vector<PacketKind> Kinds;   // the kinds this board takes
    std::optional<int> From;         // a board takes packets only from the hub
};

struct PacketCheck {
    bool Ok = false;
    std::string Reason; // why not, one line for the log
    LeaguePacket Packet;
};

// Checks a packet's bytes: size, the sender's key (keyFor gives none for a
// board outside the league), the HMAC, then every line strictly (order,
// counts, bounds, dates, clean aliases). The sequence number is the
// caller's to compare with its state.
PacketCheck ParsePacket(std::string_view text, const PacketExpect& expect,
                        const std::function<std::optional<LeagueKey>(int)>& keyFor);

// An alias or a name as the league carries it: controls as '?' (as the
// ranking list shows them), cut to max characters.
std::string LeagueCleanText(std::string_view cp437, size_t max);

// The packets' file names: "tvs" (snapshot), "tvr" (ranking) or "tvn"
// (nodes), the sender's board in 4 digits, the sequence in 10, ".tvl";
// binkd's ".1", ".2"... for a second file of one name is allowed after it.
std::string PacketFileName(PacketKind kind, int from, uint64_t seq);
bool IsPacketFileName(std::string_view name);

// ---- Dates -------------------------------------------------------------------

// Days since 1970-01-01 of a YYYY-MM-DD date; nullopt when it is not one.
std::optional<int64_t> LeagueDayNumber(std::string_view date);
std::string LeagueDateText(int64_t dayNumber);

// ---- FTN addresses and the outbound ------------------------------------------

struct FtnAddress {
    int Zone = 0, Net = 0, Node = 0, Point = 0;
    std::string Text() const;
    bool operator==(const FtnAddress&) const = default;
};
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

// The flow file of the address in a BinkleyTerm-style outbound whose
// directory (for the own zone) is outbound: "<outbound>/NNNNnnnn.flo",
// another zone's in "<outbound>.zzz/", a point's in "NNNNnnnn.pnt/0000pppp";
// flavour 'f' (normal), 'h' (hold: sent when the other side calls), 'c', 'd',
// 'i'. Also the busy flag's name (".bsy" for the same node).
struct FlowFile {
    std::string Dir, Flow, Busy;
};
FlowFile OutboundFlowFile(const std::string& outbound, int ownZone, const FtnAddress& to, char flavour);

// Appends "^path" (the mailer sends the file, then deletes it) to the flow
// file under the node's busy flag, as the outbound's mailers do; false with
// why when the flag stays taken or a write fails.
bool QueueFileAttach(const FlowFile& flow, const std::string& absolutePath, std::string& why);

// ---- The league's files ------------------------------------------------------

struct LeagueConfig {
    std::string Tag;
    uint32_t Game = 1;
    int Board = 0;
    FtnAddress Address;
    int Hub = 0;
    FtnAddress HubAddress;
    std::string Outbound = "/var/spool/ftn/outb";
    std::string Inbound = "/var/spool/ftn/inb";
    std::string NonSecureInbound; // when set: league files found there are refused
    std::string Key = "league/league.key"; // a board's; the hub keeps league/keys/N.key
    bool IsHub() const { return Board == Hub; }
};

// Reads league.cfg ("word value" lines, '#' comments); nullopt with why
// ("league/league.cfg line 3: ...") on a bad or missing line.
std::optional<LeagueConfig> ParseLeagueConfig(std::string_view text, const std::string& name, std::string& why);
std::string LeagueConfigText(const LeagueConfig& c);

// A key file: 64 hex digits and a line end. Only the owner and the group may
// read it (0640 or stricter), or it is refused.
std::optional<LeagueKey> ReadKeyFile(const std::string& path, std::string& why);
// A new random key, written 0640 (never over an existing file).
bool WriteNewKeyFile(const std::string& path, std::string& why);

// nodes.lst: "number<TAB>address<TAB>name<TAB>sysop" lines.
std::vector<LeagueBoard> ParseNodeList(std::string_view text);
std::string NodeListText(const std::vector<LeagueBoard>& boards);

// The state: this board's next sequence, and per sender and kind the last
// sequence taken and its date. Each kind keeps its own order, since the
// mailer may hand over the files of one session in any order.
struct LeagueState {
    uint64_t Next = 1;
    struct Seen {
        int Board = 0;
        PacketKind Kind = PacketKind::Snapshot;
        uint64_t Seq = 0;
        std::string Date;
    };
    std::vector<Seen> Senders; // sorted by board, then kind
    const Seen* Find(int board, PacketKind kind) const;
    void Take(int board, PacketKind kind, uint64_t seq, const std::string& date);
};
LeagueState ParseLeagueState(std::string_view text);
std::string LeagueStateText(const LeagueState& s);

// ---- The ranking on this board ----------------------------------------------

// The newest league ranking this board holds (league/ranking.tvl in the
// current directory, checked with its key again): nullopt with an empty why
// when the board is in no league (no league/league.cfg), nullopt with why
// when it is in one but the ranking cannot be had (none yet, a bad key).
std::optional<LeaguePacket> LoadLeagueRanking(std::string& why);

struct Standings;
// The ranking as the bulletins and the game show standings: the best top
// rows, ranks shared by rows equal in level and kills, each row with its
// board's name.
Standings LeagueStandings(const LeaguePacket& ranking, size_t top);

// ---- The hub's merge ---------------------------------------------------------

// The league ranking from each board's last snapshot (today as a day
// number): a board silent for more than LeagueDroppedDays is left out, for
// more than LeagueSilentDays marked; the best RankingMaxRows players by
// level, kills, alias. Boards without a listed name take "Board N".
struct BoardSnapshot {
    LeagueBoard Board;
    std::vector<LeaguePlayer> Players;
};
void MergeRanking(const std::vector<BoardSnapshot>& snapshots, int64_t today, LeaguePacket& ranking);
