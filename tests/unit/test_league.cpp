// The league's packets: what a board writes the hub reads back whole, and
// every packet a hostile or broken board could send is refused with its
// reason before anything of it is used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "game/data/league.h"

namespace {

// One byte repeated over the whole key, so two test keys are equal exactly when their fill numbers
// are. A board's key is named by its own number throughout: KeyOf(2) belongs to board 2.
LeagueKey KeyOf(uint8_t fill) {
    LeagueKey k;
    k.fill(fill);
    return k;
}

// The hub (board 1) knows boards 2 and 3, each with its own key.
std::optional<LeagueKey> HubKeys(int board) {
    if (board == 2) return KeyOf(2);
    if (board == 3) return KeyOf(3);
    return std::nullopt;
}

// What the hub, board 1, will take: league NORTH, game 4, snapshots and no other kind. The hostile
// cases are all checked against this one expectation, so each must differ from Snapshot() in the
// point it tests.
const PacketExpect AtHub{"NORTH", 4, 1, {PacketKind::Snapshot}, std::nullopt};

// A packet the hub accepts as it stands, once signed with KeyOf(2). Most hostile cases spoil one
// field of it before signing.
LeaguePacket Snapshot(size_t players = 2) {
    LeaguePacket p;
    p.Kind = PacketKind::Snapshot;
    p.Tag = "NORTH", p.Game = 4, p.From = 2, p.To = 1, p.Seq = 7, p.Date = "2027-01-03";
    // Kills count down from 500, so "\t500\t" stands in the first player's line alone and a text
    // replacement hits a known place.
    for (size_t i = 0; i < players; ++i)
        p.Players.push_back({"Hero\x80" + std::to_string(i), 9, int(500 - i), 1, 2}); // 0x80 is a letter (C cedilla)
    return p;
}

TEST(LeaguePacket, SnapshotAndRankingComeBackAsWritten) {
    LeaguePacket s = Snapshot();
    PacketCheck c = ParsePacket(WritePacket(s, KeyOf(2)), AtHub, HubKeys);
    ASSERT_TRUE(c.Ok) << c.Reason;
    EXPECT_EQ(c.Packet.Seq, 7u);
    ASSERT_EQ(c.Packet.Players.size(), 2u);
    // The literal is split in two because a hex escape takes every hex digit that follows: "\x800"
    // would be one escape, not the letter and a zero.
    EXPECT_EQ(c.Packet.Players[0].Alias, "Hero\x80" "0");
    EXPECT_EQ(c.Packet.Players[1].Kills, 499);
    EXPECT_EQ(c.Packet.Players[1].Board, 2);

    LeaguePacket r;
    r.Kind = PacketKind::Ranking;
    r.Tag = "NORTH", r.Game = 4, r.From = 1, r.To = 2, r.Seq = 3, r.Date = "2027-01-04";
    r.Boards = {{1, "2:5020/1", "Hub \x81 BBS", "Ann", "2027-01-04", false},
                {3, "2:5020/3", "Other", "Bo", "2026-12-20", true}};
    r.Players = {{"Top", 9, 900, 0, 3}, {"Next", 8, 700, 2, 1}};
    PacketExpect atBoard{"NORTH", 4, 2, {PacketKind::Ranking, PacketKind::Nodes}, 1};
    // The receiving board knows one sender, the hub, and looks up for it the key KeyOf(2). Hub and
    // board share that key, so the same one signs snapshots going up and rankings coming down.
    PacketCheck rc = ParsePacket(WritePacket(r, KeyOf(2)), atBoard, [](int b) {
        return b == 1 ? std::optional(KeyOf(2)) : std::nullopt;
    });
    ASSERT_TRUE(rc.Ok) << rc.Reason;
    ASSERT_EQ(rc.Packet.Boards.size(), 2u);
    EXPECT_EQ(rc.Packet.Boards[0].Name, "Hub \x81 BBS");
    EXPECT_TRUE(rc.Packet.Boards[1].Silent);
    // The packet comes from board 1, yet its first player keeps board 3: a ranking carries each
    // player's home board and not the sender's.
    EXPECT_EQ(rc.Packet.Players[0].Board, 3);
}

TEST(LeaguePacket, FiftyOfTheLongestAliasesFitInEightKibibytes) {
    // The worst case: every alias cut to the most characters, each a glyph
    // of three UTF-8 bytes, every number at its largest.
    LeaguePacket s = Snapshot(SnapshotMaxPlayers);
    for (auto& p : s.Players) {
        p.Alias = LeagueCleanText(std::string(100, '\xB0'), LeagueAliasMax);
        p.Level = LeagueMaxLevel, p.Kills = p.DaysAway = LeagueMaxCount;
    }
    // Ten digits, as many as a packet's file name has room for in its sequence part.
    s.Seq = 9999999999;
    std::string text = WritePacket(s, KeyOf(2));
    EXPECT_LE(text.size(), 8u * 1024);
    // Size alone is not enough: the hub must also read the packet. This shows that the largest
    // level, the largest counts and the full number of players are still inside the limits.
    EXPECT_TRUE(ParsePacket(text, AtHub, HubKeys).Ok);
}

// Changes the first match only. When the text is not there the test is marked as failed and the
// text comes back unchanged. EXPECT is used because ASSERT returns without a value, which a
// function returning a string cannot do.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A packet changed and signed again: what a board holding its own key
// could send.
std::string Resigned(const std::string& text, const LeagueKey& key) {
    // Cuts at the last "hmac ", so lines added in front of it stay and are covered by the new
    // signature. Without signing again, such a packet would be refused for its HMAC and never
    // reach the check under test.
    return SignPacketText(text.substr(0, text.rfind("hmac ")), key);
}

// Make is a function and not a finished string, so the packet is built while its own test runs and
// a failure inside Replace is charged to that case.
struct Hostile {
    // Becomes part of the test's name in GoogleTest, which takes only letters, digits and
    // underscores there and wants each name once.
    const char* Name;
    std::function<std::string()> Make;
    const char* Reason; // a part of the refusal's reason
};

class LeagueHostile : public testing::TestWithParam<Hostile> {};

TEST_P(LeagueHostile, IsRefusedWithItsReason) {
    PacketCheck c = ParsePacket(GetParam().Make(), AtHub, HubKeys);
    EXPECT_FALSE(c.Ok);
    // Refusal alone would pass a packet turned away for some other fault, so the reason must match
    // too.
    EXPECT_NE(c.Reason.find(GetParam().Reason), std::string::npos) << c.Reason;
}

// The text the byte-level cases start from. It is accepted as it stands; each case works on its
// own copy.
const std::string Good = WritePacket(Snapshot(), KeyOf(2));

// There are two ways to spoil a packet. Cases that change a field sign afterwards, so a good
// signature carries them to the later check. Cases that change the text sign again with Resigned,
// unless the signature is the point: TamperedByte turns 500 into 600 under the old HMAC and fails
// there, while NegativeKills edits the same number, is signed again and fails on its range.
INSTANTIATE_TEST_SUITE_P(
    Packets, LeagueHostile,
    testing::Values(
        // Board 3 claims to be board 2, signing with its own key.
        Hostile{"ForgedBoard", [] { auto p = Snapshot(); return WritePacket(p, KeyOf(3)); }, "does not match board 2"},
        Hostile{"TamperedByte", [] { return Replace(Good, "\t500\t", "\t600\t"); }, "HMAC does not match"},
        Hostile{"WrongKey", [] { return WritePacket(Snapshot(), KeyOf(9)); }, "HMAC does not match"},
        Hostile{"OldGame", [] { auto p = Snapshot(); p.Game = 3; return WritePacket(p, KeyOf(2)); }, "game number 3"},
        Hostile{"OtherLeague", [] { auto p = Snapshot(); p.Tag = "SOUTH"; return WritePacket(p, KeyOf(2)); },
                "another league"},
        Hostile{"Over64KiB", [] { return Good + std::string(LeaguePacketMax, '#'); }, "larger than 65536"},
        Hostile{"FiftyOnePlayers", [] { return WritePacket(Snapshot(51), KeyOf(2)); }, "51 players"},
        Hostile{"LevelTen", [] { auto p = Snapshot(); p.Players[0].Level = 10; return WritePacket(p, KeyOf(2)); },
                "out of range"},
        Hostile{"NegativeKills", [] { return Resigned(Replace(Good, "\t500\t", "\t-5\t"), KeyOf(2)); }, "out of range"},
        Hostile{"EscInAlias", [] { return Resigned(Replace(Good, "Hero", "\x1b[2J"), KeyOf(2)); }, "control"},
        // U+009B, the C1 CSI, in UTF-8.
        Hostile{"C1InAlias", [] { return Resigned(Replace(Good, "Hero", "\xc2\x9b" "2J"), KeyOf(2)); }, "control"},
        Hostile{"RawC1Byte", [] { return Resigned(Replace(Good, "Hero", "\x9b" "2J"), KeyOf(2)); }, "not UTF-8"},
        Hostile{"UnlistedBoard", [] { auto p = Snapshot(); p.From = 5; return WritePacket(p, KeyOf(5)); },
                "board 5 is not in the league"},
        Hostile{"CountLies", [] { return Resigned(Replace(Good, "players 2", "players 3"), KeyOf(2)); }, "missing"},
        Hostile{"ExtraLine", [] { return Resigned(Replace(Good, "hmac", "p\t1\t1\t1\tx\nhmac"), KeyOf(2)); },
                "more than its counts"},
        Hostile{"ToAnotherBoard", [] { auto p = Snapshot(); p.To = 3; return WritePacket(p, KeyOf(2)); },
                "addressed to board 3"},
        Hostile{"BadDate", [] { auto p = Snapshot(); p.Date = "2027-02-30"; return WritePacket(p, KeyOf(2)); },
                "bad date"},
        Hostile{"RankingToHub", [] { auto p = Snapshot(); p.Kind = PacketKind::Ranking; return WritePacket(p, KeyOf(2)); },
                "does not take"},
        Hostile{"NoHmac", [] { return Good.substr(0, Good.rfind("hmac ")); }, "no HMAC"}),
    [](const testing::TestParamInfo<Hostile>& i) { return std::string(i.param.Name); });

TEST(LeagueNames, OnlyTheProgramsOwnNamesAreTaken) {
    // The letter after "tv" gives the kind, then come four digits of board and ten of sequence:
    // board 2, packet 17 is 0002 and 0000000017. A number may follow the extension, as in ".1".
    EXPECT_EQ(PacketFileName(PacketKind::Snapshot, 2, 17), "tvs00020000000017.tvl");
    EXPECT_TRUE(IsPacketFileName("tvr00010000000003.tvl"));
    EXPECT_TRUE(IsPacketFileName("tvs00020000000017.tvl.1"));
    // The refused names have a directory part, a digit too few, an unknown kind letter, an empty
    // or non-numeric suffix, or capitals.
    for (const char* bad : {"../tvs00020000000017.tvl", "tvs0002000000001.tvl", "tvx00020000000017.tvl",
                            "tvs00020000000017.tvl.", "tvs00020000000017.tvl.x", "TVS00020000000017.TVL",
                            "tvs00020000000017.tvl/../x"})
        EXPECT_FALSE(IsPacketFileName(bad)) << bad;
}

TEST(LeagueOutbound, FlowFilesAreNamedAsTheOutboundNamesThem) {
    // Net and node are four hex digits each: 5020 is 139c and 1 is 0001. The slash at the end of
    // the directory is not doubled.
    auto f = OutboundFlowFile("/o/outb/", 2, FtnAddress{2, 5020, 1, 0}, 'f');
    EXPECT_EQ(f.Flow, "/o/outb/139c0001.flo");
    EXPECT_EQ(f.Busy, "/o/outb/139c0001.bsy");
    // The 2 is the home zone. Zone 1 differs from it, so the directory gains ".001"; net 16 and
    // node 255 give 001000ff.
    EXPECT_EQ(OutboundFlowFile("/o/outb", 2, FtnAddress{1, 16, 255, 0}, 'h').Flow, "/o/outb.001/001000ff.hlo");
    // A point gets a directory named after its node, and its own number in eight hex digits as the
    // file name.
    EXPECT_EQ(OutboundFlowFile("/o/outb", 2, FtnAddress{2, 5020, 1, 7}, 'f').Flow, "/o/outb/139c0001.pnt/00000007.flo");
    EXPECT_FALSE(ParseFtnAddress("2:5020"));
    EXPECT_FALSE(ParseFtnAddress("0:1/1"));
    EXPECT_EQ(ParseFtnAddress("2:5020/1.7")->Point, 7);
}

TEST(LeagueFiles, ConfigNeedsItsLinesAndSaysWhichIsWrong) {
    std::string why;
    auto c = ParseLeagueConfig("league NORTH\ngame 4\nboard 2 2:5020/2\nhub 1 2:5020/1\n", "league.cfg", why);
    ASSERT_TRUE(c) << why;
    // This is board 2 and the hub is 1, so the program is not the hub. No outbound line was given
    // either, which makes the path below the default.
    EXPECT_FALSE(c->IsHub());
    EXPECT_EQ(c->Outbound, "/var/spool/ftn/outb");
    std::string again;
    auto round = ParseLeagueConfig(LeagueConfigText(*c), "x", again);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->HubAddress, c->HubAddress);
    EXPECT_FALSE(ParseLeagueConfig("league NORTH\nboard 2 2:5020/2\n", "league.cfg", why));
    EXPECT_NE(why.find("'hub'"), std::string::npos) << why;
    // The three lines before are good, so the count in the message must be 4: lines are numbered
    // from 1.
    EXPECT_FALSE(ParseLeagueConfig("league NORTH\nboard 2 2:5020/2\nhub 1 2:5020/1\ncolour red\n", "league.cfg", why));
    EXPECT_EQ(why, "league.cfg line 4: unknown setting 'colour'");
}

TEST(LeagueFiles, KeyFileIsRefusedWhenOthersCanReadIt) {
    // The process number keeps two runs at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("tvleague-key-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "league.key").string(), why;
    ASSERT_TRUE(WriteNewKeyFile(path, why)) << why;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(ReadKeyFile(path, why)) << why;
    EXPECT_FALSE(WriteNewKeyFile(path, why)); // never over a key
    // Only the mode changes. The same key was read a moment ago, so the refusal can come from
    // nothing but the read bit for others.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadKeyFile(path, why));
    EXPECT_NE(why.find("chmod 0640"), std::string::npos);
    EXPECT_EQ(why.find(path + ": ") == 0, true); // names the file, never the key
    std::filesystem::remove_all(dir);
}

TEST(LeagueMerge, SilentBoardsAreMarkedThenLeftOut) {
    int64_t today = *LeagueDayNumber("2027-01-31");
    std::vector<BoardSnapshot> s = {
        {{1, "2:1/1", "Hub", "A", "2027-01-31", false}, {{"a", 5, 10, 0, 1}}},
        {{2, "2:1/2", "", "", "2027-01-20", false}, {{"b", 9, 1, 0, 2}}},  // 11 days: marked
        {{3, "2:1/3", "Gone", "C", "2026-12-31", false}, {{"c", 9, 99, 0, 3}}}, // 31 days: out
    };
    LeaguePacket r;
    MergeRanking(s, today, r);
    ASSERT_EQ(r.Boards.size(), 2u);
    EXPECT_TRUE(r.Boards[1].Silent);
    // Board 2 sent an empty name, and the merge puts one made from its number in its place.
    EXPECT_EQ(r.Boards[1].Name, "Board 2");
    // Player "c" has the most kills but leaves with board 3, which has been silent for 31 days.
    ASSERT_EQ(r.Players.size(), 2u);
    // Level counts before kills: "b" at level 9 with 1 kill stands above "a" at level 5 with 10.
    EXPECT_EQ(r.Players[0].Alias, "b");
    EXPECT_EQ(r.Players[0].Board, 2);
}

} // namespace
