// tvleague: the league between boards. Run in the game directory (or with
// --dir), it writes this board's snapshot for the hub and queues it in the
// FTN mailer's outbound, takes the league's packets from the mailer's
// secure inbound, and on the hub merges the boards' snapshots into the
// league ranking and queues it for every board. Everything it keeps is in
// league/; Char.Dat is only read.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/base/halt.h"
#include "door/base/usage.h"
#include "game/data/league.h"
#include "game/data/scores.h"

namespace {

const ProgramUsage Usage{
    "tvleague",
    "tvleague [--dir DIR] init|export|import|publish|nightly|status|board ... | --help | --version",
    "Plays this board in a league of boards whose standings travel through an FTN\n"
    "mailer (binkd) as signed file attaches. Run in the game directory, or with --dir.\n"
    "\n"
    "  init --league TAG --board N ADDR --hub N ADDR [--game N] [--name TEXT]\n"
    "       [--sysop TEXT] [--outbound DIR] [--inbound DIR] [--nonsecure-inbound DIR]\n"
    "                 writes league/league.cfg (and on the hub the keys)\n"
    "  export         writes this board's best 50 players and queues them for the hub\n"
    "  import [--peer ADDRS] [--secure 0|1] [FILE...]\n"
    "                 takes the league's packets from the secure inbound (or FILE)\n"
    "  publish        (hub) merges the snapshots and queues the ranking for every board\n"
    "  nightly        export, import and on the hub publish; nothing without league.cfg\n"
    "  status         the boards, their last packets, what was refused lately\n"
    "  board add N ADDR NAME SYSOP | board remove N\n"
    "                 (hub) a board joins the league (its key is made) or leaves it\n"};

// Exit codes besides 0 and the usage's 2.
constexpr int FailedCode = 1;  // a setting, a file or the outbound failed
constexpr int RefusedCode = 10; // import: a packet was refused (see league/league.log)

const std::string Cfg = "league/league.cfg", StateFile = "league/state", NodesFile = "league/nodes.lst",
                  LogFile = "league/league.log", RankingFile = "league/ranking.tvl";

struct Failure {
    std::string Why;
};

[[noreturn]] void Fail(const std::string& why) { throw Failure{why}; }

std::string Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string Today() { return Now().substr(0, 10); }

bool ReadSmallFile(const std::string& path, std::string& out, size_t max, bool& tooLarge) {
    tooLarge = false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return false;
    }
    out.clear();
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (out.size() > max) {
            tooLarge = true;
            break;
        }
    }
    close(fd);
    return true;
}

std::string ReadOrEmpty(const std::string& path) {
    std::string s;
    bool big;
    ReadSmallFile(path, s, 16 * 1024 * 1024, big);
    return s;
}

// A file replaced whole: a work file beside it, flushed, renamed over it.
void Replace(const std::string& path, const std::string& text, mode_t mode = 0664) {
    std::string work = path + ".new";
    int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) close(fd);
    if (!ok || rename(work.c_str(), path.c_str()) != 0) {
        if (ok) err = errno;
        unlink(work.c_str());
        Fail(path + ": " + std::strerror(err));
    }
}

void MakeDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 02775) != 0 && errno != EEXIST) Fail(dir + ": " + std::strerror(errno));
}

void Log(const std::string& line) {
    std::string text = Now() + " " + line + "\n";
    int fd = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
    if (fd >= 0) {
        if (write(fd, text.data(), text.size()) < 0) { /* the log is a help, not a duty */ }
        close(fd);
    }
}

// One tvleague at a time in a game directory: the mailer's hook and the
// nightly run may meet.
struct LeagueLock {
    int Fd = -1;
    LeagueLock() {
        Fd = open("league/.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0664);
        if (Fd < 0 || flock(Fd, LOCK_EX) != 0) Fail(std::string("league/.lock: ") + std::strerror(errno));
    }
    ~LeagueLock() {
        if (Fd >= 0) close(Fd);
    }
};

LeagueConfig LoadConfig() {
    std::string text;
    bool big;
    if (!ReadSmallFile(Cfg, text, 65536, big)) Fail(Cfg + ": " + std::strerror(errno));
    std::string why;
    auto c = ParseLeagueConfig(text, Cfg, why);
    if (!c) Fail(why);
    return *c;
}

std::string KeyPath(const LeagueConfig& c, int board) {
    return c.IsHub() ? "league/keys/" + std::to_string(board) + ".key" : c.Key;
}

LeagueKey LoadKey(const std::string& path) {
    std::string why;
    auto k = ReadKeyFile(path, why);
    if (!k) Fail(why);
    return *k;
}

std::vector<LeagueBoard> LoadNodes() { return ParseNodeList(ReadOrEmpty(NodesFile)); }

const LeagueBoard* FindBoard(const std::vector<LeagueBoard>& nodes, int n) {
    for (const auto& b : nodes)
        if (b.Number == n) return &b;
    return nullptr;
}

LeagueState LoadState() { return ParseLeagueState(ReadOrEmpty(StateFile)); }
void SaveState(const LeagueState& s) { Replace(StateFile, LeagueStateText(s)); }

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) Fail(std::string("the current directory: ") + std::strerror(errno));
    return std::string(cwd) + "/" + path;
}

// Writes a packet into league/out/ and appends it to the node's flow file.
void Queue(const LeagueConfig& c, const LeaguePacket& p, const FtnAddress& to, char flavour, const LeagueKey& key) {
    MakeDir("league/out");
    std::string path = "league/out/" + PacketFileName(p.Kind, p.From, p.Seq);
    Replace(path, WritePacket(p, key));
    std::string why;
    if (!QueueFileAttach(OutboundFlowFile(c.Outbound, c.Address.Zone, to, flavour), Absolute(path), why))
        Fail("the outbound: " + why);
}

LeaguePacket Header(const LeagueConfig& c, PacketKind kind, int to, uint64_t seq) {
    LeaguePacket p;
    p.Kind = kind, p.Tag = c.Tag, p.Game = c.Game, p.From = c.Board, p.To = to, p.Seq = seq, p.Date = Today();
    return p;
}

// ---- export ------------------------------------------------------------------

void Export(const LeagueConfig& c) {
    LeaguePacket p = Header(c, PacketKind::Snapshot, c.Hub, 0);
    for (auto& e : ReadStandings(SnapshotMaxPlayers).Best)
        p.Players.push_back({LeagueCleanText(e.Alias, LeagueAliasMax), std::clamp<int>(e.Level, 0, LeagueMaxLevel),
                             std::clamp<int>(e.Kills, 0, LeagueMaxCount), std::clamp<int>(e.DaysAway, 0, LeagueMaxCount),
                             c.Board});
    LeagueState s = LoadState();
    p.Seq = s.Next++;
    if (c.IsHub()) {
        // The hub's own players join its merge directly.
        MakeDir("league/boards");
        Replace("league/boards/" + std::to_string(c.Board) + ".tvl", WritePacket(p, LoadKey(KeyPath(c, c.Board))));
    } else {
        Queue(c, p, c.HubAddress, 'f', LoadKey(c.Key));
    }
    SaveState(s);
    std::printf("tvleague: snapshot %llu of %zu players %s\n", static_cast<unsigned long long>(p.Seq), p.Players.size(),
                c.IsHub() ? "kept for the merge" : ("queued for the hub " + c.HubAddress.Text()).c_str());
}

// ---- import ------------------------------------------------------------------

struct ImportOptions {
    std::vector<std::string> Peers; // the session's addresses, from the mailer's hook
    int Secure = -1;                // the hook's *P: 1 with a password, 0 without
    std::vector<std::string> Files;
};

bool SameDir(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> LeagueFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (IsPacketFileName(e->d_name)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Moves a refused file aside (league/refused/) and logs why.
int Refuse(const std::string& dir, const std::string& name, const std::string& why) {
    Log("refused " + name + ": " + why);
    std::fprintf(stderr, "tvleague: refused %s: %s\n", name.c_str(), why.c_str());
    if (!dir.empty()) {
        MakeDir("league/refused");
        std::string to = "league/refused/" + name + "." + std::to_string(std::time(nullptr));
        if (rename((dir + "/" + name).c_str(), to.c_str()) != 0) unlink((dir + "/" + name).c_str());
    }
    return 1;
}

// Takes one packet file; 0 when applied, 1 when refused.
int Take(const LeagueConfig& c, const std::string& dir, const std::string& name, const ImportOptions& o,
         LeagueState& s) {
    std::string path = dir + "/" + name, text;
    bool tooLarge = false;
    if (!ReadSmallFile(path, text, LeaguePacketMax, tooLarge)) {
        // Gone meanwhile (another run took it): nothing to say. Anything
        // else (a link, a directory, no right to read it) is set aside, so
        // it is not met again on every run.
        if (errno == ENOENT) return 0;
        return Refuse(dir, name, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (tooLarge) return Refuse(dir, name, "larger than " + std::to_string(LeaguePacketMax) + " bytes");
    if (o.Secure == 0) return Refuse(dir, name, "it came in a session without a password");
    auto nodes = LoadNodes();
    PacketExpect expect{c.Tag, c.Game, c.Board, {}, std::nullopt};
    if (c.IsHub()) expect.Kinds = {PacketKind::Snapshot};
    else expect.Kinds = {PacketKind::Ranking, PacketKind::Nodes}, expect.From = c.Hub;
    auto keyFor = [&](int board) -> std::optional<LeagueKey> {
        if (c.IsHub() ? (board == c.Board || !FindBoard(nodes, board)) : board != c.Hub) return std::nullopt;
        std::string why;
        return ReadKeyFile(KeyPath(c, board), why);
    };
    PacketCheck k = ParsePacket(text, expect, keyFor);
    if (!k.Ok) return Refuse(dir, name, k.Reason);
    const LeaguePacket& p = k.Packet;
    // The mailer's session: its addresses must hold the sender's.
    std::string at = c.IsHub() ? FindBoard(nodes, p.From)->Address : c.HubAddress.Text();
    if (!o.Peers.empty() && std::find(o.Peers.begin(), o.Peers.end(), at) == o.Peers.end())
        return Refuse(dir, name, "board " + std::to_string(p.From) + " is at " + at + ", the session was " + o.Peers[0]);
    // A board's clock may run a little ahead; a packet dated later than
    // tomorrow would keep its board from ever being marked silent.
    if (*LeagueDayNumber(p.Date) > *LeagueDayNumber(Today()) + 1)
        return Refuse(dir, name, "dated " + p.Date + ", in the future");
    if (const auto* seen = s.Find(p.From, p.Kind); seen && p.Seq <= seen->Seq)
        return Refuse(dir, name, "sequence " + std::to_string(p.Seq) + " from board " + std::to_string(p.From) +
                                     ", which already sent " + std::to_string(seen->Seq) + " (a replay or a duplicate)");
    if (p.Kind == PacketKind::Snapshot) {
        MakeDir("league/boards");
        Replace("league/boards/" + std::to_string(p.From) + ".tvl", text);
    } else if (p.Kind == PacketKind::Ranking) {
        Replace(RankingFile, text);
    } else {
        Replace(NodesFile, NodeListText(p.Boards));
    }
    // The day it was taken, by this board's clock: what "silent" counts from.
    s.Take(p.From, p.Kind, p.Seq, Today());
    SaveState(s);
    unlink(path.c_str());
    Log("took " + name + ": " + (p.Kind == PacketKind::Snapshot ? std::to_string(p.Players.size()) + " players"
                                 : p.Kind == PacketKind::Ranking ? std::to_string(p.Players.size()) + " ranked"
                                                                 : std::to_string(p.Boards.size()) + " boards") +
        " from board " + std::to_string(p.From));
    return 0;
}

int Import(const LeagueConfig& c, const ImportOptions& o) {
    LeagueState s = LoadState();
    int refused = 0;
    if (!o.Files.empty()) {
        for (const std::string& f : o.Files) {
            size_t slash = f.rfind('/');
            std::string dir = slash == std::string::npos ? c.Inbound : f.substr(0, slash),
                        name = slash == std::string::npos ? f : f.substr(slash + 1);
            // Only the program's own names in the secure inbound itself.
            if (!IsPacketFileName(name) || f.find("..") != std::string::npos)
                refused += Refuse("", f, "not a league packet's name");
            else if (!SameDir(dir, c.Inbound))
                refused += Refuse("", f, "not in the secure inbound " + c.Inbound);
            else
                refused += Take(c, c.Inbound, name, o, s);
        }
    } else {
        for (const std::string& name : LeagueFilesIn(c.Inbound)) refused += Take(c, c.Inbound, name, o, s);
        if (!c.NonSecureInbound.empty() && !SameDir(c.NonSecureInbound, c.Inbound))
            for (const std::string& name : LeagueFilesIn(c.NonSecureInbound))
                refused += Refuse(c.NonSecureInbound, name, "it came in a session without a password");
    }
    return refused ? RefusedCode : 0;
}

// ---- publish -----------------------------------------------------------------

void Publish(const LeagueConfig& c) {
    if (!c.IsHub()) Fail("publish is the hub's: this board is " + std::to_string(c.Board) + ", the hub " +
                         std::to_string(c.Hub));
    auto nodes = LoadNodes();
    LeagueState s = LoadState();
    std::vector<BoardSnapshot> snaps;
    for (const auto& b : nodes) {
        std::string text = ReadOrEmpty("league/boards/" + std::to_string(b.Number) + ".tvl");
        if (text.empty()) continue;
        PacketExpect e{c.Tag, c.Game, c.Board, {PacketKind::Snapshot}, b.Number};
        PacketCheck k = ParsePacket(text, e, [&](int n) -> std::optional<LeagueKey> {
            std::string why;
            return ReadKeyFile(KeyPath(c, n), why);
        });
        if (!k.Ok) continue; // a snapshot of an earlier game, or a key changed since
        LeagueBoard board = b;
        // As of the day the hub took it (its own snapshot: the day it made it).
        const auto* seen = s.Find(b.Number, PacketKind::Snapshot);
        board.AsOf = b.Number != c.Board && seen && seen->Seq == k.Packet.Seq ? seen->Date : k.Packet.Date;
        snaps.push_back({board, k.Packet.Players});
    }
    LeaguePacket r = Header(c, PacketKind::Ranking, c.Board, 0);
    MergeRanking(snaps, *LeagueDayNumber(Today()), r);
    r.Seq = s.Next++;
    Replace(RankingFile, WritePacket(r, LoadKey(KeyPath(c, c.Board))));
    std::string nodesText = NodeListText(nodes);
    bool nodesChanged = ReadOrEmpty("league/nodes.sent") != nodesText;
    int queued = 0;
    for (const auto& b : nodes) {
        if (b.Number == c.Board) continue;
        LeagueKey key = LoadKey(KeyPath(c, b.Number));
        FtnAddress to = *ParseFtnAddress(b.Address);
        if (nodesChanged) {
            LeaguePacket n = Header(c, PacketKind::Nodes, b.Number, s.Next++);
            n.Boards = nodes;
            Queue(c, n, to, 'h', key);
        }
        LeaguePacket mine = r;
        mine.To = b.Number, mine.Seq = s.Next++;
        Queue(c, mine, to, 'h', key);
        ++queued;
    }
    if (nodesChanged) Replace("league/nodes.sent", nodesText);
    SaveState(s);
    Log("published " + std::to_string(r.Players.size()) + " ranked from " + std::to_string(snaps.size()) + " boards");
    std::printf("tvleague: ranking of %zu players from %zu boards, queued for %d boards\n", r.Players.size(),
                snaps.size(), queued);
}

// ---- status ------------------------------------------------------------------

void Status(const LeagueConfig& c) {
    std::printf("League %s, game %u: this board %d (%s), %s\n", c.Tag.c_str(), c.Game, c.Board, c.Address.Text().c_str(),
                c.IsHub() ? "the hub" : ("hub " + std::to_string(c.Hub) + " (" + c.HubAddress.Text() + ")").c_str());
    LeagueState s = LoadState();
    auto nodes = LoadNodes();
    int64_t today = *LeagueDayNumber(Today());
    std::printf("Next packet: %llu\n", static_cast<unsigned long long>(s.Next));
    // A board knows the others from the hub's ranking: as of when.
    std::string why;
    std::optional<LeaguePacket> ranking = c.IsHub() ? std::nullopt : LoadLeagueRanking(why);
    for (const auto& b : nodes) {
        const auto* seen = s.Find(b.Number, PacketKind::Snapshot);
        std::string last = "nothing yet";
        if (ranking) {
            auto it = std::find_if(ranking->Boards.begin(), ranking->Boards.end(),
                                   [&](const LeagueBoard& r) { return r.Number == b.Number; });
            last = it == ranking->Boards.end() ? "not in the last ranking"
                                               : "as of " + it->AsOf + (it->Silent ? " (silent)" : "");
        } else if (seen) {
            int64_t age = today - LeagueDayNumber(seen->Date).value_or(today);
            last = "packet " + std::to_string(seen->Seq) + ", taken " + seen->Date +
                   (age > LeagueDroppedDays ? " (left out)" : age > LeagueSilentDays ? " (silent)" : "");
        }
        if (b.Number == c.Board) last = "this board";
        std::printf("  board %4d  %-14s %-30s %s\n", b.Number, b.Address.c_str(), LeagueCleanText(b.Name, 30).c_str(),
                    last.c_str());
    }
    if (!c.IsHub()) {
        if (const auto* seen = s.Find(c.Hub, PacketKind::Ranking))
            std::printf("Last ranking from the hub: packet %llu, taken %s\n",
                        static_cast<unsigned long long>(seen->Seq), seen->Date.c_str());
        if (!ranking && !why.empty()) std::printf("The ranking: %s\n", why.c_str());
    }
    std::vector<std::string> refused;
    std::string log = ReadOrEmpty(LogFile);
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(" refused ") != std::string::npos) refused.push_back(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    std::printf("Refused lately: %s\n", refused.empty() ? "nothing" : "");
    for (size_t i = refused.size() > 10 ? refused.size() - 10 : 0; i < refused.size(); ++i)
        std::printf("  %s\n", LeagueCleanText(refused[i], 300).c_str());
}

// ---- init and the hub's boards -----------------------------------------------

std::map<std::string, std::string> Options(int argc, char** argv, int from, std::vector<std::string>& rest) {
    std::map<std::string, std::string> o;
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            rest.push_back(a);
            continue;
        }
        int values = a == "--board" || a == "--hub" ? 2 : 1;
        if (i + values >= argc) throw std::string(a + " needs a value");
        std::string v = argv[++i];
        if (values == 2) v += std::string(" ") + argv[++i];
        o[a] = v;
    }
    return o;
}

void Init(const std::map<std::string, std::string>& o) {
    struct stat st{};
    if (stat(Cfg.c_str(), &st) == 0) Fail(Cfg + " exists already; edit it, or remove it to start again");
    std::string text;
    auto get = [&](const char* k) { return o.count(k) ? o.at(k) : std::string(); };
    text += "league " + get("--league") + "\n";
    if (!get("--game").empty()) text += "game " + get("--game") + "\n";
    text += "board " + get("--board") + "\nhub " + get("--hub") + "\n";
    for (const char* k : {"--outbound", "--inbound", "--nonsecure-inbound"})
        if (!get(k).empty()) text += std::string(k + 2) + " " + Absolute(get(k)) + "\n";
    std::string why;
    auto c = ParseLeagueConfig(text, "the answers", why);
    if (!c) Fail(why);
    MakeDir("league");
    Replace(Cfg, LeagueConfigText(*c));
    if (c->IsHub()) {
        MakeDir("league/keys");
        if (!WriteNewKeyFile(KeyPath(*c, c->Board), why) && errno != EEXIST) Fail(why);
        std::string name = get("--name").empty() ? "Board " + std::to_string(c->Board) : get("--name");
        Replace(NodesFile, NodeListText({{c->Board, c->Address.Text(), LeagueCleanText(name, LeagueNameMax),
                                          LeagueCleanText(get("--sysop").empty() ? "?" : get("--sysop"), LeagueNameMax),
                                          {}, false}}));
        std::printf("tvleague: %s written; this board is the hub. Add each board with 'tvleague board add'.\n",
                    Cfg.c_str());
    } else {
        std::printf("tvleague: %s written. Put the key file the hub's sysop gives you at %s (mode 0640).\n",
                    Cfg.c_str(), c->Key.c_str());
    }
}

void Boards(const LeagueConfig& c, const std::vector<std::string>& a) {
    if (!c.IsHub()) Fail("the league's boards are the hub's to change");
    auto nodes = LoadNodes();
    if (a.size() == 5 && a[0] == "add") {
        std::string why;
        auto addr = ParseFtnAddress(a[2]);
        char* end = nullptr;
        long n = std::strtol(a[1].c_str(), &end, 10);
        if (*end || n < 1 || n > LeagueMaxBoards || !addr) Fail("board add N ZONE:NET/NODE NAME SYSOP");
        if (FindBoard(nodes, int(n))) Fail("board " + a[1] + " is in the league already");
        MakeDir("league/keys");
        std::string key = KeyPath(c, int(n));
        if (!WriteNewKeyFile(key, why)) Fail(why);
        nodes.push_back({int(n), addr->Text(), LeagueCleanText(a[3], LeagueNameMax), LeagueCleanText(a[4], LeagueNameMax),
                         {}, false});
        std::sort(nodes.begin(), nodes.end(), [](auto& x, auto& y) { return x.Number < y.Number; });
        Replace(NodesFile, NodeListText(nodes));
        Log("board " + a[1] + " joined at " + addr->Text());
        std::printf("tvleague: board %ld added. Give %s to its sysop by a safe way (never by the mailer);\n"
                    "it goes to league/league.key there, mode 0640.\n",
                    n, key.c_str());
    } else if (a.size() == 2 && a[0] == "remove") {
        auto it = std::find_if(nodes.begin(), nodes.end(), [&](auto& b) { return std::to_string(b.Number) == a[1]; });
        if (it == nodes.end() || it->Number == c.Board) Fail("board " + a[1] + " is not a board to remove");
        nodes.erase(it);
        Replace(NodesFile, NodeListText(nodes));
        unlink(("league/boards/" + a[1] + ".tvl").c_str());
        unlink(KeyPath(c, std::stoi(a[1])).c_str());
        Log("board " + a[1] + " left the league");
        std::printf("tvleague: board %s removed; the next ranking leaves it out.\n", a[1].c_str());
    }
}

// The import command's options; a refused one throws its usage message.
ImportOptions ImportArguments(const std::vector<std::string>& args) {
    ImportOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--peer" || a == "--secure") {
            if (i + 1 >= args.size()) throw a + " needs a value";
            const std::string& v = args[++i];
            if (a == "--secure") {
                if (v != "0" && v != "1") throw std::string("--secure takes 0 or 1, not '" + v + "'");
                o.Secure = v == "1";
                continue;
            }
            for (size_t p = 0; p < v.size();) {
                size_t sp = v.find(' ', p);
                std::string addr = v.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
                // binkd gives "2:5020/1@fidonet": the domain is not the board's.
                addr = addr.substr(0, addr.find('@'));
                if (auto parsed = ParseFtnAddress(addr)) o.Peers.push_back(parsed->Text());
                p = sp == std::string::npos ? v.size() : sp + 1;
            }
            if (o.Peers.empty()) throw std::string("--peer takes the session's FTN addresses, not '" + v + "'");
        } else if (a.rfind("--", 0) == 0) {
            throw "unknown argument '" + a + "'";
        } else {
            o.Files.push_back(a);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2)
        if (int code = AnswerHelpOrVersion(argv[1], Usage); code >= 0) return code;
    int at = 1;
    std::string dir;
    if (at + 1 < argc && std::string(argv[at]) == "--dir") dir = argv[at + 1], at += 2;
    if (at >= argc) return RefuseArguments("a command is needed", Usage);
    std::string cmd = argv[at++];
    std::vector<std::string> args(argv + at, argv + argc);
    // The whole command line is checked before any file is opened.
    std::map<std::string, std::string> initOptions;
    ImportOptions importOptions;
    try {
        if (cmd == "init") {
            std::vector<std::string> rest;
            initOptions = Options(argc, argv, at, rest);
            if (!rest.empty()) throw std::string("unknown argument '" + rest[0] + "'");
            for (const auto& [k, v] : initOptions)
                if (k != "--league" && k != "--board" && k != "--hub" && k != "--game" && k != "--name" &&
                    k != "--sysop" && k != "--outbound" && k != "--inbound" && k != "--nonsecure-inbound")
                    throw "unknown argument '" + k + "'";
            for (const char* k : {"--league", "--board", "--hub"})
                if (!initOptions.count(k)) throw std::string("init needs ") + k;
        } else if (cmd == "import") {
            importOptions = ImportArguments(args);
        } else if (cmd == "board") {
            if (!(args.size() == 5 && args[0] == "add") && !(args.size() == 2 && args[0] == "remove"))
                throw std::string("board add N ADDR NAME SYSOP | board remove N");
        } else if (cmd == "export" || cmd == "publish" || cmd == "nightly" || cmd == "status") {
            if (!args.empty()) throw "unknown argument '" + args[0] + "'";
        } else {
            throw "unknown command '" + cmd + "'";
        }
    } catch (const std::string& usage) {
        return RefuseArguments(usage, Usage);
    }
    try {
        if (!dir.empty() && chdir(dir.c_str()) != 0) Fail(dir + ": " + std::strerror(errno));
        if (cmd == "init") {
            Init(initOptions);
            return 0;
        }
        struct stat st{};
        if (cmd == "nightly" && stat(Cfg.c_str(), &st) != 0) return 0; // no league on this board
        LeagueConfig c = LoadConfig();
        MakeDir("league");
        LeagueLock lock;
        if (cmd == "export") Export(c);
        else if (cmd == "publish") Publish(c);
        else if (cmd == "status") Status(c);
        else if (cmd == "board") Boards(c, args);
        else if (cmd == "import") return Import(c, importOptions);
        else {
            Export(c);
            int code = Import(c, {});
            if (c.IsHub()) Publish(c);
            return code;
        }
        return 0;
    } catch (const Failure& f) {
        std::fprintf(stderr, "tvleague: %s\n", f.Why.c_str());
        return FailedCode;
    } catch (const ProgramEnd& e) {
        // A damaged or missing character file, as every reader reports it.
        if (e.RuntimeError) std::fprintf(stderr, "%s\n", e.Message.c_str());
        return e.Code;
    }
}
