// The league's packets, files and merge. Nothing here trusts a packet
// before its HMAC is checked with the key of the board it names, and
// nothing read from a packet ever becomes a path.
#include "game/data/league.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "door/base/dosfile.h"
#include "game/data/scores.h"
#include "platform/files.h"
#include "platform/cp437.h"

namespace {

// These words go into a packet's kind line and into the state file's "seen" lines. ParsePacket
// compares against its own literals, so a new or changed word must be entered there too. The "?"
// fallback is a word neither reader takes.
const char* KindWord(PacketKind k) {
    switch (k) {
    case PacketKind::Snapshot: return "snapshot";
    case PacketKind::Ranking: return "ranking";
    case PacketKind::Nodes: return "nodes";
    }
    return "?";
}

// High nibble first, lowercase digits: byte 0xAF becomes "af". FromHex takes lowercase alone, so a
// key or an HMAC has one spelling.
std::string Hex(const uint8_t* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The text must be exactly 2 * n digits. On false, out may already hold the bytes before the bad
// digit, so the caller must drop it.
bool FromHex(std::string_view text, uint8_t* out, size_t n) {
    if (text.size() != 2 * n) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

// sodium_init returns 0 on the first call and 1 when the library is already set up, so both count
// as ready. The static runs it once, even with several threads arriving together.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// HMAC-SHA-256 over the text as raw bytes. The static_assert ties LeagueKey to the key length
// libsodium reads, since the call takes a bare pointer and would read past a shorter key.
std::array<uint8_t, crypto_auth_hmacsha256_BYTES> Mac(std::string_view text, const LeagueKey& key) {
    std::array<uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
    static_assert(sizeof(LeagueKey) == crypto_auth_hmacsha256_KEYBYTES);
    SodiumReady();
    crypto_auth_hmacsha256(mac.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data());
    return mac;
}

// A decimal number without sign or leading zeros, at most max.
std::optional<uint64_t> Number(std::string_view s, uint64_t max) {
    // 20 digits are as many as the largest 64-bit value has; a 20-digit text above it fails in
    // from_chars with a range error. "0" passes, "007" and "" do not, and from_chars takes neither
    // '+' nor '-' for an unsigned value. One number thus has one spelling.
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

// Empty pieces are kept: n separators give n + 1 pieces, and an empty text gives one empty piece.
// Callers rely on this to count fields exactly. The pieces are views into s, which must outlive
// them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// The ranges are written out so that the locale plays no part. A valid tag holds no blank and no
// line end, so it fits on one line of the packet and of the config.
bool ValidTag(std::string_view t) {
    if (t.empty() || t.size() > LeagueTagMax) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Code page 437 text to the packet's UTF-8.
std::string ToUtf8(std::string_view cp437) {
    // The cast matters: where char is signed, bytes from 0x80 up would otherwise turn negative
    // before they index the code page.
    std::string out;
    for (char c : cp437) out += Cp437GlyphUtf8(uint8_t(c));
    return out;
}

// The packet's UTF-8 back to code page 437: only characters the code page
// has, no controls (C0, DEL, C1), no overlong or broken sequences.
std::optional<std::string> FromUtf8(std::string_view s, size_t max, std::string& why) {
    // Decodes one character a turn, checks it and appends its single code page byte. The max is
    // therefore counted in characters, not in UTF-8 bytes. Any failure sets why and gives up the
    // whole text; nothing is replaced or skipped.
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = uint8_t(s[i]);
        char32_t cp;
        size_t len;
        // The lead byte gives the length and the top bits. For "é", C3 A9, the lead leaves 3 and
        // the next byte adds 0x29: 3 << 6 | 0x29 is 0xE9. Four-byte sequences fall to the refusal,
        // as code page 437 has no character beyond U+FFFF.
        if (b < 0x80) cp = b, len = 1;
        else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, len = 2;
        else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, len = 3;
        else {
            why = "a byte that is not UTF-8";
            return std::nullopt;
        }
        if (i + len > s.size()) {
            why = "a cut UTF-8 sequence";
            return std::nullopt;
        }
        for (size_t k = 1; k < len; ++k) {
            uint8_t c = uint8_t(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                why = "a byte that is not UTF-8";
                return std::nullopt;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        // A character must use its shortest form. C0 AF would decode to 0x2F, a plain '/', and is
        // refused here because two bytes must give at least 0x80.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800)) {
            why = "an overlong UTF-8 sequence";
            return std::nullopt;
        }
        // Tab and LF fall under this, so a decoded name cannot break the tab-separated lines that
        // NodeListText writes.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            why = "a control character";
            return std::nullopt;
        }
        // Each byte has one character: another that the code page would
        // take for it too (a Greek beta for the sharp s) is refused, so a
        // packet has one text.
        int byte = Cp437FromUnicode(cp);
        // The code page also has pictures for bytes below 0x20 and for 0x7F, but as single bytes
        // those are control codes, so they are refused even when the lookup finds them. A negative
        // result is caught by the first test.
        if (byte < 0x20 || byte == 0x7F || Cp437ToUnicode(uint8_t(byte)) != cp) {
            why = "a character outside code page 437";
            return std::nullopt;
        }
        out += char(byte);
        i += len;
    }
    if (out.empty() || out.size() > max) {
        why = out.empty() ? "an empty text" : "a text longer than " + std::to_string(max) + " characters";
        return std::nullopt;
    }
    return out;
}

// The lines of a packet, read in order; each Expect fails with the reason.
struct Lines {
    // The lines are views into the packet's text. At is the next line to read, counted from 0,
    // while the messages count from 1. Why is set when a read fails and holds the reason to
    // report.
    std::vector<std::string_view> All;
    size_t At = 0;
    std::string Why;

    // Takes the current line if it is the word, one space and at least one more character, and
    // returns the rest: "from 12" gives "12". At moves on only when the line matched, so the
    // reason names the line that failed.
    std::optional<std::string_view> Word(const char* word) {
        if (At >= All.size()) {
            Why = std::string("the line '") + word + "' is missing";
            return std::nullopt;
        }
        std::string_view line = All[At];
        size_t n = std::strlen(word);
        if (line.size() <= n + 1 || line.substr(0, n) != word || line[n] != ' ') {
            Why = "line " + std::to_string(At + 1) + ": '" + word + "' expected";
            return std::nullopt;
        }
        ++At;
        return line.substr(n + 1);
    }
    // Two ways to fail, each with its own reason: Word has set Why when the line is not the
    // expected one, and a bad value sets it here.
    std::optional<uint64_t> Num(const char* word, uint64_t max) {
        auto v = Word(word);
        if (!v) return std::nullopt;
        auto n = Number(*v, max);
        if (!n) Why = std::string("the ") + word + " is not a number from 0 to " + std::to_string(max);
        return n;
    }
    // A record line: tag and exactly count tab-separated fields.
    std::optional<std::vector<std::string_view>> Record(char tag, size_t count) {
        // The tag is a field of its own, hence count + 1 pieces. It is dropped before returning,
        // so f[0] is the first value and callers may index up to count - 1 without a check.
        if (At >= All.size()) {
            Why = "a record is missing";
            return std::nullopt;
        }
        auto f = Split(All[At], '\t');
        if (f.size() != count + 1 || f[0].size() != 1 || f[0][0] != tag) {
            Why = "line " + std::to_string(At + 1) + ": not a '" + std::string(1, tag) + "' record of " +
                  std::to_string(count) + " fields";
            return std::nullopt;
        }
        ++At;
        f.erase(f.begin());
        return f;
    }
};

// Reads four fields from first on: level, kills, days away, alias. A ranking row has the board's
// number in front, so its caller passes 1, a snapshot's passes 0. The field count must have been
// checked by Record. On false p may be half filled.
bool ReadPlayer(const std::vector<std::string_view>& f, size_t first, LeaguePlayer& p, std::string& why) {
    auto level = Number(f[first], LeagueMaxLevel), kills = Number(f[first + 1], LeagueMaxCount),
         days = Number(f[first + 2], LeagueMaxCount);
    if (!level || !kills || !days) {
        why = "a level, kills or days away out of range";
        return false;
    }
    p.Level = int(*level), p.Kills = int(*kills), p.DaysAway = int(*days);
    std::string bad;
    auto alias = FromUtf8(f[first + 3], LeagueAliasMax, bad);
    if (!alias) {
        why = "an alias with " + bad;
        return false;
    }
    p.Alias = *alias;
    return true;
}

// Fields in order: number, address, name, sysop, date, silent flag. WritePacket writes them in the
// same order, so the two must change together. On false b may be half filled and is to be dropped.
bool ReadBoard(const std::vector<std::string_view>& f, LeagueBoard& b, std::string& why) {
    auto n = Number(f[0], LeagueMaxBoards);
    auto addr = ParseFtnAddress(f[1]);
    std::string bad;
    auto name = FromUtf8(f[2], LeagueNameMax, bad);
    // The sysop is decoded only after a good name, so that bad still holds the name's reason when
    // the message is built.
    auto sysop = name ? FromUtf8(f[3], LeagueNameMax, bad) : std::nullopt;
    if (!n || *n == 0 || !addr || !name || !sysop) {
        why = !n || *n == 0 ? "a board number out of range" : !addr ? "a bad FTN address" : "a board name with " + bad;
        return false;
    }
    // The address is stored as FtnAddress writes it, after parsing, not as a copy of the packet's
    // field.
    b.Number = int(*n), b.Address = addr->Text(), b.Name = *name, b.Sysop = *sysop;
    // "-" stands for a board without a date, since an empty field is not what WritePacket sends;
    // in memory that is an empty AsOf.
    if (f[4] == "-") b.AsOf.clear();
    else if (LeagueDayNumber(f[4])) b.AsOf = std::string(f[4]);
    else {
        why = "a bad date";
        return false;
    }
    if (f[5] != "0" && f[5] != "1") {
        why = "a bad silent flag";
        return false;
    }
    b.Silent = f[5] == "1";
    return true;
}

// Builds a fresh result that carries the reason alone, so fields already read from a refused
// packet do not reach the caller.
PacketCheck Refuse(std::string why) {
    PacketCheck c;
    c.Reason = std::move(why);
    return c;
}

} // namespace

// Cut first, then cleaned. The "?" is needed because FromUtf8 refuses an empty text, and one empty
// name would have the whole packet refused at the other end.
std::string LeagueCleanText(std::string_view cp437, size_t max) {
    std::string clean = Cp437SysopText(cp437.substr(0, max));
    return clean.empty() ? "?" : clean;
}

// The lines stand in the order ParsePacket reads them, and it accepts no other. Each list is
// preceded by its count. Nothing is checked here: a tag, date or text that the reader refuses is
// written all the same.
std::string WritePacket(const LeaguePacket& p, const LeagueKey& key) {
    std::string t = "TVLEAGUE 1\n";
    t += std::string("kind ") + KindWord(p.Kind) + "\n";
    t += "league " + p.Tag + "\n";
    t += "game " + std::to_string(p.Game) + "\n";
    t += "from " + std::to_string(p.From) + "\n";
    t += "to " + std::to_string(p.To) + "\n";
    t += "seq " + std::to_string(p.Seq) + "\n";
    t += "date " + p.Date + "\n";
    // A snapshot has no board list, as its "from" line already names the board its players belong
    // to. A node list has boards and no players, a ranking has both.
    if (p.Kind != PacketKind::Snapshot) {
        t += "boards " + std::to_string(p.Boards.size()) + "\n";
        for (const auto& b : p.Boards)
            t += "b\t" + std::to_string(b.Number) + "\t" + b.Address + "\t" + ToUtf8(b.Name) + "\t" + ToUtf8(b.Sysop) +
                 "\t" + (b.AsOf.empty() ? "-" : b.AsOf) + "\t" + (b.Silent ? "1" : "0") + "\n";
    }
    if (p.Kind == PacketKind::Snapshot) {
        t += "players " + std::to_string(p.Players.size()) + "\n";
        for (const auto& pl : p.Players)
            t += "p\t" + std::to_string(pl.Level) + "\t" + std::to_string(pl.Kills) + "\t" + std::to_string(pl.DaysAway) +
                 "\t" + ToUtf8(pl.Alias) + "\n";
    } else if (p.Kind == PacketKind::Ranking) {
        // Ranking rows start with the board's number, which snapshot rows lack; hence five fields
        // against four in ParsePacket.
        t += "rows " + std::to_string(p.Players.size()) + "\n";
        for (const auto& pl : p.Players)
            t += "r\t" + std::to_string(pl.Board) + "\t" + std::to_string(pl.Level) + "\t" + std::to_string(pl.Kills) +
                 "\t" + std::to_string(pl.DaysAway) + "\t" + ToUtf8(pl.Alias) + "\n";
    }
    return SignPacketText(std::move(t), key);
}

// The HMAC covers the whole body with its last line end, but not the "hmac" line itself.
// ParsePacket cuts the text at the same place, so body must end in LF when it comes in.
std::string SignPacketText(std::string body, const LeagueKey& key) {
    auto mac = Mac(body, key);
    body += "hmac " + Hex(mac.data(), mac.size()) + "\n";
    return body;
}

PacketCheck ParsePacket(std::string_view text, const PacketExpect& expect,
                        const std::function<std::optional<LeagueKey>(int)>& keyFor) {
    if (text.size() > LeaguePacketMax)
        return Refuse("larger than " + std::to_string(LeaguePacketMax) + " bytes");
    // The signature first: nothing but the sender's number is read before it.
    constexpr std::string_view macWord = "\nhmac ";
    // The search word begins with LF, so it matches only at a line's start. The sum then demands
    // that this line is the last one: 6 characters of "\nhmac ", 64 hex digits and one LF must end
    // exactly at the text's end.
    size_t macAt = text.rfind(macWord);
    if (text.empty() || text.back() != '\n' || macAt == std::string_view::npos ||
        macAt + macWord.size() + 2 * crypto_auth_hmacsha256_BYTES + 1 != text.size())
        return Refuse("no HMAC line at its end");
    // The + 1 keeps the LF before "hmac", which was part of the text when it was signed.
    std::string_view signedPart = text.substr(0, macAt + 1);
    std::array<uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
    if (!FromHex(text.substr(macAt + macWord.size(), 2 * mac.size()), mac.data(), mac.size()))
        return Refuse("a malformed HMAC");

    Lines lines;
    // The last LF is left off, as Split would otherwise add an empty line at the end and the
    // closing check that all lines were read would refuse every packet.
    lines.All = Split(signedPart.substr(0, signedPart.size() - 1), '\n');
    if (lines.All.empty() || lines.All[0] != "TVLEAGUE 1") return Refuse("not a league packet of format 1");
    lines.At = 1;
    // Each step runs only if the one before it succeeded, so an empty from means that some step
    // failed and lines.Why still has the first reason. Kind, league and game are merely stepped
    // over to reach the sender; what they say is judged after the HMAC has matched.
    auto kind = lines.Word("kind");
    auto tag = kind ? lines.Word("league") : std::nullopt;
    auto game = tag ? lines.Num("game", UINT32_MAX) : std::nullopt;
    auto from = game ? lines.Num("from", LeagueMaxBoards) : std::nullopt;
    if (!from) return Refuse(lines.Why);
    int sender = int(*from);
    // Number 0 is not looked up at all and is refused like a board that keyFor does not know.
    auto key = sender ? keyFor(sender) : std::nullopt;
    if (!key) return Refuse("board " + std::to_string(sender) + " is not in the league");
    SodiumReady();
    // Returns 0 on a match and compares in constant time; a plain comparison of the two arrays
    // would not.
    if (crypto_auth_hmacsha256_verify(mac.data(), reinterpret_cast<const unsigned char*>(signedPart.data()),
                                      signedPart.size(), key->data()) != 0)
        return Refuse("its HMAC does not match board " + std::to_string(sender) + "'s key");

    PacketCheck c;
    LeaguePacket& p = c.Packet;
    p.From = sender;
    if (*kind == "snapshot") p.Kind = PacketKind::Snapshot;
    else if (*kind == "ranking") p.Kind = PacketKind::Ranking;
    else if (*kind == "nodes") p.Kind = PacketKind::Nodes;
    else return Refuse("an unknown kind");
    if (std::find(expect.Kinds.begin(), expect.Kinds.end(), p.Kind) == expect.Kinds.end())
        return Refuse(std::string("a ") + KindWord(p.Kind) + " packet, which this board does not take");
    if (!ValidTag(*tag) || *tag != expect.Tag) return Refuse("a packet of another league");
    p.Tag = std::string(*tag);
    p.Game = uint32_t(*game);
    if (p.Game != expect.Game)
        return Refuse("game number " + std::to_string(p.Game) + ", the league plays game " + std::to_string(expect.Game));
    // Set when just one sender will do, as LoadLeagueRanking does with the hub; left empty, a
    // packet from any board with a key goes on.
    if (expect.From && sender != *expect.From) return Refuse("board " + std::to_string(sender) + " is not the hub");
    auto to = lines.Num("to", LeagueMaxBoards);
    // The same upper bound as in ParseLeagueState, so a number accepted here can be stored and
    // read back. It is not compared with earlier ones here; LeagueState holds those.
    auto seq = to ? lines.Num("seq", UINT64_MAX / 2) : std::nullopt;
    auto date = seq ? lines.Word("date") : std::nullopt;
    if (!date) return Refuse(lines.Why);
    if (int(*to) != expect.To) return Refuse("addressed to board " + std::to_string(*to));
    if (*seq == 0) return Refuse("sequence 0");
    if (!LeagueDayNumber(*date)) return Refuse("a bad date");
    p.To = int(*to), p.Seq = *seq, p.Date = std::string(*date);

    std::string why;
    if (p.Kind != PacketKind::Snapshot) {
        // The wide limit lets a count that is a number but too high get its own message below,
        // instead of being called no number.
        auto n = lines.Num("boards", 100000);
        if (!n) return Refuse(lines.Why);
        if (*n > size_t(LeagueMaxBoards)) return Refuse("too many boards");
        for (uint64_t i = 0; i < *n; ++i) {
            auto f = lines.Record('b', 6);
            if (!f) return Refuse(lines.Why);
            LeagueBoard b;
            if (!ReadBoard(*f, b, why)) return Refuse("board line " + std::to_string(i + 1) + ": " + why);
            // Numbers must be unique because the rows of a ranking refer to their board by number
            // alone.
            for (const auto& other : p.Boards)
                if (other.Number == b.Number) return Refuse("board " + std::to_string(b.Number) + " listed twice");
            p.Boards.push_back(std::move(b));
        }
    }
    if (p.Kind != PacketKind::Nodes) {
        bool snapshot = p.Kind == PacketKind::Snapshot;
        auto n = lines.Num(snapshot ? "players" : "rows", 100000);
        if (!n) return Refuse(lines.Why);
        size_t max = snapshot ? SnapshotMaxPlayers : RankingMaxRows;
        if (*n > max) return Refuse(std::to_string(*n) + " players, more than " + std::to_string(max));
        for (uint64_t i = 0; i < *n; ++i) {
            auto f = lines.Record(snapshot ? 'p' : 'r', snapshot ? 4 : 5);
            if (!f) return Refuse(lines.Why);
            LeaguePlayer pl;
            if (!ReadPlayer(*f, snapshot ? 0 : 1, pl, why))
                return Refuse("player " + std::to_string(i + 1) + ": " + why);
            // A snapshot's players get the number whose key matched the HMAC, so a board can
            // report players only as its own.
            if (snapshot) pl.Board = sender;
            else {
                auto b = Number((*f)[0], LeagueMaxBoards);
                // The board must be in the list read just before, since LeagueStandings looks the
                // name up there. Number 0 fails here too, as ReadBoard lets no board have it.
                if (!b || std::none_of(p.Boards.begin(), p.Boards.end(), [&](auto& x) { return x.Number == int(*b); }))
                    return Refuse("player " + std::to_string(i + 1) + ": a board not in the ranking's list");
                pl.Board = int(*b);
            }
            p.Players.push_back(std::move(pl));
        }
    }
    // Lines left over after the counted records are refused, so a count that is too low does not
    // quietly drop players.
    if (lines.At != lines.All.size()) return Refuse("line " + std::to_string(lines.At + 1) + ": more than its counts");
    c.Ok = true;
    return c;
}

// Snapshot 42 of board 7 is "tvs00070000000042.tvl": three letters, four digits, ten digits and
// the ending, 21 characters. IsPacketFileName expects exactly these places. The widths are
// minimums, so the layout holds for boards up to 9999 and sequences of at most ten digits.
std::string PacketFileName(PacketKind kind, int from, uint64_t seq) {
    // Room for the widest values: 3 + 11 + 20 + 4 characters and the NUL make 39.
    char buf[40];
    const char* prefix = kind == PacketKind::Snapshot ? "tvs" : kind == PacketKind::Ranking ? "tvr" : "tvn";
    std::snprintf(buf, sizeof buf, "%s%04d%010llu.tvl", prefix, from, static_cast<unsigned long long>(seq));
    return buf;
}

// Tests the places one by one: "tv" and a kind letter, digits at 3 to 16, ".tvl" at 17 to 20, then
// nothing or a dot with one to four digits. The length test comes first so that the indexing stays
// in range. What the digits say is not looked at; the packet's own lines count.
bool IsPacketFileName(std::string_view name) {
    if (name.size() < 21 || name.substr(0, 2) != "tv" || std::string_view("srn").find(name[2]) == std::string_view::npos)
        return false;
    for (size_t i = 3; i < 17; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    if (name.substr(17, 4) != ".tvl") return false;
    std::string_view rest = name.substr(21);
    if (rest.empty()) return true;
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 5) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Dates -------------------------------------------------------------------

namespace {
// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so that a leap day is the last day of its year. For 1970-01-01
    // that gives year 1969, era 4, year 369 of the era and day 306; doe is 135080, and 4 * 146097
    // + 135080 - 719468 is 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Months run from March as 0 to February as 11, and the fraction gives the days before each:
    // February has (153 * 11 + 2) / 5 = 337 days before it.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
} // namespace

// Takes only the exact form YYYY-MM-DD from the year 2000 on. As the empty result marks a bad
// date, packets, state lines and the merge all use this as their date check.
std::optional<int64_t> LeagueDayNumber(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    // Number refuses leading zeros, so "05" is handed over as "5". "00" becomes "0", which the
    // next test refuses.
    auto y = Number(s.substr(0, 4), 9999), m = Number(s.substr(5, 2)[0] == '0' ? s.substr(6, 1) : s.substr(5, 2), 12),
         d = Number(s.substr(8, 2)[0] == '0' ? s.substr(9, 1) : s.substr(8, 2), 31);
    if (!y || *y < 2000 || !m || *m < 1 || !d || *d < 1) return std::nullopt;
    int64_t n = DaysFromCivil(int64_t(*y), int64_t(*m), int64_t(*d));
    // Days past a month's end run on into the next: 2023-02-31 counts as 2023-03-03, whose text is
    // not the one given.
    if (LeagueDateText(n) != s) return std::nullopt; // 31 February
    return n;
}

// The reverse of DaysFromCivil, which LeagueDayNumber needs to be exact. Day 0 becomes 719468: era
// 4, doe 135080, year 369 of the era, day 306, March-based month 10, so day 1 of January.
std::string LeagueDateText(int64_t z) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. For doe 135080 that is (135080 - 92 + 3 - 0)
    // / 365 = 369.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    char buf[16];
    // January and February belong to the March-based year before, so they get the 1 back that
    // DaysFromCivil took away.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(y + (m <= 2)), int(m), int(d));
    return buf;
}

// ---- FTN addresses and the outbound ------------------------------------------

std::string FtnAddress::Text() const {
    // A point of 0 is left out, and the parser refuses ".0", so equal addresses have equal texts.
    std::string t = std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node);
    if (Point) t += "." + std::to_string(Point);
    return t;
}

// The limits follow from the outbound's names: zone 4095 is fff, three hex digits, and net and
// node 65535 are ffff, four each. Anything after the numbers, such as a domain, makes Number fail.
// Without a dot the point is 0.
std::optional<FtnAddress> ParseFtnAddress(std::string_view s) {
    size_t colon = s.find(':'), slash = s.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return std::nullopt;
    size_t dot = s.find('.', slash);
    auto zone = Number(s.substr(0, colon), 4095), net = Number(s.substr(colon + 1, slash - colon - 1), 65535),
         node = Number(s.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1),
                       65535);
    std::optional<uint64_t> point = 0;
    if (dot != std::string_view::npos) point = Number(s.substr(dot + 1), 65535);
    if (dot != std::string_view::npos && point == uint64_t(0)) return std::nullopt; // "1:2/3.0" is "1:2/3"
    if (!zone || *zone == 0 || !net || !node || !point) return std::nullopt;
    return FtnAddress{int(*zone), int(*net), int(*node), int(*point)};
}

// With outbound "/out" and own zone 2, address 1:5020/15.3 and flavour 'f' give the directory
// "/out.001/139c000f.pnt" and in it "00000003.flo" and "00000003.bsy". An address in the own zone
// uses the outbound directory without the zone ending.
FlowFile OutboundFlowFile(const std::string& outbound, int ownZone, const FtnAddress& to, char flavour) {
    FlowFile f;
    std::string base = outbound;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    f.Dir = base;
    if (to.Zone != ownZone) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03x", to.Zone);
        f.Dir += ext;
    }
    char node[16];
    std::snprintf(node, sizeof node, "%04x%04x", to.Net, to.Node);
    std::string stem = f.Dir + "/" + node;
    // A point has its files in a directory named after its node, so Dir moves down one level and
    // the stem is built anew.
    if (to.Point) {
        f.Dir = stem + ".pnt";
        char point[16];
        std::snprintf(point, sizeof point, "%08x", to.Point);
        stem = f.Dir + "/" + point;
    }
    f.Flow = stem + "." + flavour + "lo";
    f.Busy = stem + ".bsy";
    return f;
}

// Makes the directory and the one above it where they are missing, no more than these two levels;
// anything higher must exist. The path is written into the flow file for another program to read,
// so it must be absolute.
bool QueueFileAttach(const FlowFile& flow, const std::string& absolutePath, std::string& why) {
    for (const std::string& dir : {flow.Dir.substr(0, flow.Dir.rfind('/')), flow.Dir})
        if (!dir.empty() && mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) {
            why = dir + ": " + std::strerror(errno);
            return false;
        }
    // The busy flag: the mailer takes it while it sends to the node. A few
    // seconds' patience, then the caller reports it (the next run queues a
    // fresh packet anyway).
    int fd = -1;
    for (int tries = 0; tries < 50; ++tries) {
        // O_EXCL makes the test and the claim one step, so two programs cannot both get the flag.
        // An error other than "exists" ends the loop at once; otherwise it is 50 tries of 100 ms,
        // about five seconds.
        fd = open(flow.Busy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
        if (fd >= 0 || errno != EEXIST) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0) {
        why = flow.Busy + ": " + (errno == EEXIST ? std::string("the node stays busy") : std::strerror(errno));
        return false;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    bool ok = write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
    close(fd);
    // In a flow file a leading "^" tells the mailer to delete the file once it is sent.
    std::string line = "^" + absolutePath + "\n";
    // Appending keeps the files already queued for the node. The line is synced to disk before the
    // busy flag goes, after which the mailer may read the file.
    int out = open(flow.Flow.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0664);
    if (out < 0 || write(out, line.data(), line.size()) != ssize_t(line.size()) || fsync(out) != 0) {
        why = flow.Flow + ": " + std::strerror(errno);
        ok = false;
    } else if (!ok) {
        why = flow.Busy + ": " + std::strerror(errno);
    }
    if (out >= 0) close(out);
    // Removed on failure too: left behind, the flag would keep the node busy for the mailer and
    // for later runs.
    unlink(flow.Busy.c_str());
    // why must be empty when the call is made; it is not cleared here, and a text in it counts as
    // a failure.
    return ok && why.empty();
}

// ---- The league's files ------------------------------------------------------

std::optional<LeagueConfig> ParseLeagueConfig(std::string_view text, const std::string& name, std::string& why) {
    // One setting a line, blanks around it ignored; a later line for the same setting replaces the
    // earlier one. The first bad line ends the parse. League, board and hub are required and
    // tracked by the flags, while the others keep LeagueConfig's defaults.
    LeagueConfig c;
    bool tag = false, board = false, hub = false;
    auto lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos || line[start] == '#') continue;
        line = line.substr(start);
        size_t end = line.find_last_not_of(" \t");
        line = line.substr(0, end + 1);
        size_t sp = line.find_first_of(" \t");
        std::string_view word = line.substr(0, sp);
        // The line has no blanks at its end any more, so a blank inside it is always followed by
        // something and the search cannot come up empty.
        std::string_view value = sp == std::string_view::npos ? "" : line.substr(line.find_first_not_of(" \t", sp));
        auto fail = [&](const std::string& what) {
            why = name + " line " + std::to_string(i + 1) + ": " + what;
            return std::nullopt;
        };
        // Exactly one space may stand between number and address: "12 1:2/3" passes, while two
        // spaces give a third, empty piece and fail.
        auto numberAndAddress = [&](int& number, FtnAddress& address) {
            auto parts = Split(value, ' ');
            if (parts.size() != 2) return false;
            auto n = Number(parts[0], LeagueMaxBoards);
            auto a = ParseFtnAddress(parts[1]);
            if (!n || *n == 0 || !a) return false;
            number = int(*n), address = *a;
            return true;
        };
        if (word == "league") {
            if (!ValidTag(value)) return fail("the league's tag is 1 to 16 letters, digits, '-' or '_'");
            c.Tag = std::string(value), tag = true;
        } else if (word == "game") {
            auto n = Number(value, UINT32_MAX);
            if (!n || *n == 0) return fail("the game number is a number from 1");
            c.Game = uint32_t(*n);
        } else if (word == "board") {
            if (!numberAndAddress(c.Board, c.Address)) return fail("'board NUMBER ZONE:NET/NODE' expected");
            board = true;
        } else if (word == "hub") {
            if (!numberAndAddress(c.Hub, c.HubAddress)) return fail("'hub NUMBER ZONE:NET/NODE' expected");
            hub = true;
        } else if (word == "outbound" || word == "inbound" || word == "nonsecure-inbound" || word == "key") {
            if (value.empty()) return fail(std::string(word) + " needs a path");
            // The value runs to the line's end, so a path may contain blanks. The last branch of
            // the choice is "nonsecure-inbound"; a path setting added to the condition above needs
            // its own branch here.
            std::string v(value);
            (word == "outbound"  ? c.Outbound
             : word == "inbound" ? c.Inbound
             : word == "key"     ? c.Key
                                 : c.NonSecureInbound) = v;
        } else {
            return fail("unknown setting '" + std::string(word) + "'");
        }
    }
    if (!tag || !board || !hub) {
        why = name + ": the lines " + std::string(!tag ? "'league' " : "") + (!board ? "'board' " : "") +
              (!hub ? "'hub' " : "") + "are missing";
        return std::nullopt;
    }
    // Both answers must agree. A board that is the hub by number but not by address, or the other
    // way round, is refused.
    if (c.IsHub() != (c.Address == c.HubAddress)) {
        why = name + ": the hub's number and address must both be this board's, or neither";
        return std::nullopt;
    }
    return c;
}

// Writes the lines ParseLeagueConfig reads. Paths equal to the defaults are left out, so such a
// file follows the defaults if they change.
std::string LeagueConfigText(const LeagueConfig& c) {
    std::string t = "# The league this board plays in; see tvleague(6).\n";
    t += "league " + c.Tag + "\n";
    t += "game " + std::to_string(c.Game) + "\n";
    t += "board " + std::to_string(c.Board) + " " + c.Address.Text() + "\n";
    t += "hub " + std::to_string(c.Hub) + " " + c.HubAddress.Text() + "\n";
    LeagueConfig d;
    if (c.Outbound != d.Outbound) t += "outbound " + c.Outbound + "\n";
    if (c.Inbound != d.Inbound) t += "inbound " + c.Inbound + "\n";
    if (!c.NonSecureInbound.empty()) t += "nonsecure-inbound " + c.NonSecureInbound + "\n";
    if (c.Key != d.Key) t += "key " + c.Key + "\n";
    return t;
}

namespace {
// A key file's text: 64 hex digits and LF.
std::optional<LeagueKey> KeyFromText(std::string_view text, const std::string& path, std::string& why) {
    // Exactly 65 bytes: with CR LF at the end, or without a line end, the text is refused, and so
    // are uppercase digits.
    LeagueKey key{};
    if (text.size() != 65 || text[64] != '\n' || !FromHex(text.substr(0, 64), key.data(), key.size())) {
        why = path + ": not a key file (64 hex digits and a line end)";
        return std::nullopt;
    }
    return key;
}
} // namespace

// An empty result has two meanings. If league.cfg cannot be loaded, why stays empty; for every
// later failure it holds the reason. The paths are relative to the current directory.
std::optional<LeaguePacket> LoadLeagueRanking(std::string& why) {
    why.clear();
    std::string cfgText;
    if (DoorLoadFile("league/league.cfg", cfgText) != LoadResult::Ok) return std::nullopt;
    auto c = ParseLeagueConfig(cfgText, "league/league.cfg", why);
    if (!c) return std::nullopt;
    // The hub keeps a key file for each board by number and uses its own from there; another board
    // has the single file its config names.
    std::string keyPath = c->IsHub() ? "league/keys/" + std::to_string(c->Board) + ".key" : c->Key, keyText;
    struct stat st{};
    // The mask 0137 covers execute for the owner, write and execute for the group and everything
    // for others. 0640 passes; 0644 leaves 0004 and 0660 leaves 0020, so both are refused.
    // ReadKeyFile uses the same mask.
    if (PlatFiles.Stat(keyPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0137) ||
        DoorLoadFile(keyPath, keyText) != LoadResult::Ok) {
        why = keyPath + ": no key file that only its owner writes and others cannot read";
        return std::nullopt;
    }
    auto key = KeyFromText(keyText, keyPath, why);
    sodium_memzero(keyText.data(), keyText.size());
    if (!key) return std::nullopt;
    std::string text;
    if (DoorLoadFile("league/ranking.tvl", text) != LoadResult::Ok) {
        why = "league/ranking.tvl: no ranking yet";
        return std::nullopt;
    }
    // The stored ranking is checked like an arriving one: this league and game, addressed to this
    // board, sent by the hub.
    PacketExpect e{c->Tag, c->Game, c->Board, {PacketKind::Ranking}, c->Hub};
    // The key is this board's whatever number is asked for, since the hub signs a board's copy
    // with that board's key. The expected sender still makes sure that the number is the hub's.
    PacketCheck k = ParsePacket(text, e, [&](int) { return key; });
    if (!k.Ok) {
        why = "league/ranking.tvl: " + k.Reason;
        return std::nullopt;
    }
    return k.Packet;
}

// Expects the rows in ranking order, as MergeRanking leaves them; it does not sort. Players counts
// the whole ranking even when top cuts the list shorter.
Standings LeagueStandings(const LeaguePacket& r, size_t top) {
    Standings s;
    s.League = r.Tag;
    s.Players = r.Players.size();
    for (const auto& b : r.Boards) s.Boards.push_back({b.Number, b.Name, b.AsOf, b.Silent});
    for (size_t i = 0; i < r.Players.size() && i < top; ++i) {
        const auto& p = r.Players[i];
        ScoreEntry e{p.Alias, int16_t(p.Level), int16_t(p.Kills), int16_t(p.DaysAway), i, 0, {}, p.Board};
        for (const auto& b : r.Boards)
            if (b.Number == p.Board) e.Board = b.Name + (b.Silent ? " (silent)" : "");
        // Equal level and kills share a rank, and the next rank skips: rows (9,50), (9,50), (8,70)
        // get 1, 1 and 3. Days away do not part a tie. The test i > 0 protects back() on the empty
        // list.
        bool tied = i > 0 && e.Level == s.Best.back().Level && e.Kills == s.Best.back().Kills;
        e.Rank = tied ? s.Best.back().Rank : int(i + 1);
        s.Best.push_back(std::move(e));
    }
    return s;
}

// The checks are made on the open descriptor, so the file examined is the file read, even if the
// name is changed meanwhile. O_NOFOLLOW refuses a symbolic link in the last part of the path.
std::optional<LeagueKey> ReadKeyFile(const std::string& path, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    // Larger than the 65 bytes of a key file, so that a longer file shows up as too long instead
    // of being cut to a fitting length.
    char buf[80];
    ssize_t n = S_ISREG(st.st_mode) ? read(fd, buf, sizeof buf) : -1;
    close(fd);
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0137)) {
        why = path + ": a key file must be a plain file that only its owner writes and others cannot read "
                     "(chmod 0640)";
        return std::nullopt;
    }
    // A failed or empty read becomes an empty text, which KeyFromText refuses.
    auto key = KeyFromText(std::string_view(buf, n > 0 ? size_t(n) : 0), path, why);
    sodium_memzero(buf, sizeof buf);
    return key;
}

// Makes a key from random bytes and writes it in the form KeyFromText reads. The binary key and
// its text are both wiped from memory before the return, whether or not the write worked.
bool WriteNewKeyFile(const std::string& path, std::string& why) {
    SodiumReady();
    LeagueKey key;
    randombytes_buf(key.data(), key.size());
    std::string text = Hex(key.data(), key.size()) + "\n";
    sodium_memzero(key.data(), key.size());
    // O_EXCL refuses a name that exists, so a key in use is not overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    // The umask may have taken bits from the mode given to open; fchmod sets it to exactly 0640,
    // which ReadKeyFile accepts. The steps stop at the first failure, so errno belongs to that
    // step.
    bool ok = fd >= 0 && fchmod(fd, 0640) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
              fsync(fd) == 0;
    if (!ok) why = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    sodium_memzero(text.data(), text.size());
    return ok;
}

// A line without exactly four fields, or with a bad number or address, is passed over without a
// word; so is the empty piece after the last line end. Names are taken as they stand, with no
// UTF-8 conversion as in packets. The result is sorted by number, but repeated numbers stay.
std::vector<LeagueBoard> ParseNodeList(std::string_view text) {
    std::vector<LeagueBoard> out;
    for (auto line : Split(text, '\n')) {
        auto f = Split(line, '\t');
        if (f.size() != 4) continue;
        auto n = Number(f[0], LeagueMaxBoards);
        auto a = ParseFtnAddress(f[1]);
        if (!n || *n == 0 || !a) continue;
        out.push_back({int(*n), a->Text(), std::string(f[2]), std::string(f[3]), {}, false});
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.Number < b.Number; });
    return out;
}

// Writes what ParseNodeList reads. AsOf and Silent have no column, so they are lost on the way
// through the file.
std::string NodeListText(const std::vector<LeagueBoard>& boards) {
    std::string t;
    for (const auto& b : boards)
        t += std::to_string(b.Number) + "\t" + b.Address + "\t" + b.Name + "\t" + b.Sysop + "\n";
    return t;
}

// The pointer goes into Senders, so it is good only until the next Take, which may move the
// entries.
const LeagueState::Seen* LeagueState::Find(int board, PacketKind kind) const {
    for (const auto& s : Senders)
        if (s.Board == board && s.Kind == kind) return &s;
    return nullptr;
}

// Keeps one entry for each board and kind. The new number replaces the old even if it is lower, so
// a caller that wants rising numbers must compare with Find first.
void LeagueState::Take(int board, PacketKind kind, uint64_t seq, const std::string& date) {
    for (auto& s : Senders)
        if (s.Board == board && s.Kind == kind) {
            s.Seq = seq, s.Date = date;
            return;
        }
    Senders.push_back({board, kind, seq, date});
    // Sorted by board, then kind, so the state's text does not depend on the order in which
    // packets came in.
    std::sort(Senders.begin(), Senders.end(),
              [](auto& a, auto& b) { return a.Board != b.Board ? a.Board < b.Board : a.Kind < b.Kind; });
}

// Lines it cannot read are skipped, and a setting without a good line keeps its default. A "seen"
// line repeated for the same board and kind goes through Take, so the last one counts.
LeagueState ParseLeagueState(std::string_view text) {
    LeagueState s;
    for (auto line : Split(text, '\n')) {
        auto f = Split(line, ' ');
        if (f.size() == 2 && f[0] == "next") {
            // A stored 0 is raised to 1, since ParsePacket refuses sequence 0.
            if (auto n = Number(f[1], UINT64_MAX / 2)) s.Next = std::max<uint64_t>(*n, 1);
        } else if (f.size() == 5 && f[0] == "seen") {
            auto b = Number(f[1], LeagueMaxBoards);
            auto q = Number(f[3], UINT64_MAX / 2);
            std::optional<PacketKind> k;
            for (PacketKind kind : {PacketKind::Snapshot, PacketKind::Ranking, PacketKind::Nodes})
                if (f[2] == KindWord(kind)) k = kind;
            if (b && q && k && LeagueDayNumber(f[4])) s.Take(int(*b), *k, *q, std::string(f[4]));
        }
    }
    return s;
}

// Fields are separated by single spaces, which works because neither the kind words nor the dates
// contain one.
std::string LeagueStateText(const LeagueState& s) {
    std::string t = "next " + std::to_string(s.Next) + "\n";
    for (const auto& seen : s.Senders)
        t += "seen " + std::to_string(seen.Board) + " " + KindWord(seen.Kind) + " " + std::to_string(seen.Seq) + " " +
             seen.Date + "\n";
    return t;
}

// ---- The hub's merge ---------------------------------------------------------

void MergeRanking(const std::vector<BoardSnapshot>& snapshots, int64_t today, LeaguePacket& ranking) {
    // Fills only the kind, the boards and the players, replacing what was there. League, game,
    // sender, addressee, sequence and date are left as the caller set them.
    ranking.Kind = PacketKind::Ranking;
    ranking.Boards.clear();
    ranking.Players.clear();
    std::vector<std::pair<ScoreEntry, int>> all; // the bulletins' order, with the board
    uint64_t order = 0;
    for (const auto& s : snapshots) {
        auto day = LeagueDayNumber(s.Board.AsOf);
        // A snapshot without a readable date counts as one day too old and is dropped with its
        // players. An age of exactly LeagueDroppedDays still stays in.
        int64_t age = day ? today - *day : LeagueDroppedDays + 1;
        if (age > LeagueDroppedDays) continue;
        LeagueBoard b = s.Board;
        if (b.Name.empty()) b.Name = "Board " + std::to_string(b.Number);
        if (b.Sysop.empty()) b.Sysop = "?";
        b.Silent = age > LeagueSilentDays;
        ranking.Boards.push_back(b);
        for (const auto& p : s.Players)
            all.push_back({ScoreEntry{p.Alias, int16_t(p.Level), int16_t(p.Kills), int16_t(p.DaysAway), order++, 0, {}, 0},
                           b.Number});
    }
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return RanksBefore(a.first, b.first); });
    // Cut after sorting, so the lowest ranked go. ParsePacket refuses a ranking with more rows
    // than this. Boards stay listed even if none of their players is left.
    if (all.size() > RankingMaxRows) all.resize(RankingMaxRows);
    for (auto& [e, board] : all) ranking.Players.push_back({e.Alias, e.Level, e.Kills, e.DaysAway, board});
}
