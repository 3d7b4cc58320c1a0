// The character file: reading a caller's record, and the rewrite at the end
// of a call that moves the caller's record to the end of the file.
//
// Every pass goes through the file in blocks. Records as the game writes
// them (lines of at most 255 characters, each ending in CR LF, numbers bare)
// are taken in one scan of the block; any other record is read line by line
// with the general reading rules, which give the same result for the common
// form.
#include "game/data/charfile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

#include "door/base/caller.h"
#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "door/base/textfile.h"
#include "game/data/crmap.h"
#include "game/data/player.h"
#include "game/data/saveslots.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

constexpr size_t MaxText = 255;
// The name is the first line: the key the load and the save look for.
static_assert(CharFileFields[0].Text == &PlayerRecord::UserName);
constexpr const char* LineEnd = "\r\n";
// What a record in the common form may take at most: ten lines of 255
// characters and their line ends. Scans ask the reader for this much ahead.
constexpr size_t RecordScanBytes = RecordLines * (MaxText + 2);
// The longest number line written: "-32768" and CR LF.
constexpr size_t MaxNumberLine = 8;

// A number line's value: the low 16 bits of the 32-bit number.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int16_t ReadField(TextIn& in) { return Low16(TextReadNumber(in)); }

// One field's line into the record.
void ReadInto(TextIn& in, const CharFileField& f, PlayerRecord& p) {
    if (f.Text)
        p.*f.Text = TextReadLine(in);
    else
        p.*f.Number = ReadField(in);
}

void AppendLine(std::string& out, std::string_view text) {
    out.append(text.substr(0, MaxText));
    out += LineEnd;
}

// "00" to "99".
constexpr auto DigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// Two digits of v (below 100) at o.
void PutPair(char* o, uint32_t v) { std::memcpy(o, &DigitPairs[2 * v], 2); }

// A number in shortest decimal and CR LF.
[[gnu::always_inline]] inline char* PutNumber(char* o, int16_t value) {
    uint32_t v = uint32_t(value < 0 ? -int32_t(value) : value);
    if (value < 0) *o++ = '-';
    int n;
    if (v < 100) {
        n = v < 10 ? 1 : 2;
        if (n == 1)
            o[0] = char('0' + v);
        else
            PutPair(o, v);
    } else if (v < 10000) {
        uint32_t hi = v / 100, lo = v % 100;
        n = hi < 10 ? 3 : 4;
        if (n == 3)
            o[0] = char('0' + hi);
        else
            PutPair(o, hi);
        PutPair(o + n - 2, lo);
    } else {
        n = 5;
        uint32_t rest = v % 10000;
        o[0] = char('0' + v / 10000);
        PutPair(o + 1, rest / 100);
        PutPair(o + 3, rest % 100);
    }
    o[n] = '\r';
    o[n + 1] = '\n';
    return o + n + 2;
}

void AppendNumber(std::string& out, int16_t value) {
    char buf[MaxNumberLine];
    out.append(buf, PutNumber(buf, value));
}

// ---- The common form, scanned in the reader's block ----------------------
// These look only at [p, lim), the unread part of the block, and may read up
// to 64 bytes past lim (the reader keeps that much room after its text).

constexpr uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;

// The line ends of a stretch of the block in turn, found 64 bytes at a time,
// so that finding the next one does not wait on reading the line before.
struct LineEnds {
    LineEnds(const char* p, const char* lim) : Base(p), Lim(lim), Map(CrMap(p)) {}
    // The CR that ends the line starting at `line` when it is followed by LF
    // and the line has at most 255 characters; nullptr otherwise.
    const char* Next(const char* line) {
        while (Map == 0) {
            Base += 64;
            if (Base >= Lim || Base - line > ptrdiff_t(MaxText)) return nullptr;
            Map = CrMap(Base);
        }
        const char* cr = Base + std::countr_zero(Map);
        Map &= Map - 1;
        if (cr - line > ptrdiff_t(MaxText) || cr + 1 >= Lim || cr[1] != '\n') return nullptr;
        return cr;
    }
    const char* Base;
    const char* Lim;
    uint64_t Map;
};

// The number line [p, cr) in the common form: an optional minus and one to
// seven digits (six after a minus). False otherwise.
// `canonical` tells whether the line is the value's shortest decimal, as a
// rewrite would write it.
[[gnu::always_inline]] inline bool ShortNumber(const char* p, const char* cr, int16_t& v, bool& canonical) {
    int k = int(cr - p);
    int neg = *p == '-';
    if (k <= neg || k > 7) return false;
    if constexpr (std::endian::native == std::endian::little) {
        // All digits at once: the eight bytes at p, of which the first k
        // count, a minus turned into a leading 0.
        uint64_t w;
        std::memcpy(&w, p, 8);
        w += uint64_t(neg) * ('0' - '-');
        uint64_t digits = (uint64_t(1) << (8 * k)) - 1;
        // 0x30 to 0x39: adding 0x46 stays below 0x80, taking 0x30 does not
        // go below 0.
        if (((w + Ones * 0x46) | (w - Ones * 0x30)) & Highs & digits) return false;
        int32_t value;
        if (k == 1) {
            value = int32_t(w & 0x0F);
        } else {
            // The digits moved to the top bytes (the most significant first
            // in memory order), zeros before them, then combined pairwise.
            uint64_t x = (w & digits & (Ones * 0x0F)) << (8 * (8 - k));
            x = (x * 2561) >> 8;
            x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
            x = ((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
            value = int32_t(uint32_t(x));
        }
        value = neg ? -value : value;
        v = Low16(value);
        canonical = (k - neg == 1 || p[neg] != '0') && !(neg && value == 0) && value == v;
    } else {
        int32_t value = 0;
        for (int i = neg; i < k; ++i) {
            if (unsigned(p[i] - '0') >= 10) return false;
            value = value * 10 + (p[i] - '0');
        }
        value = neg ? -value : value;
        v = Low16(value);
        canonical = (k - neg == 1 || p[neg] != '0') && !(neg && value == 0) && value == v;
    }
    return true;
}

// The end of the record at q when all its lines are in the common form for
// text (so that it can be copied as it stands), and the end of its name;
// nullptr otherwise. `ends` stands at q.
const char* ScanRecord(const char* q, LineEnds& ends, const char*& nameEnd) {
    nameEnd = ends.Next(q);
    if (!nameEnd) return nullptr;
    q = nameEnd + 2;
    for (int i = 1; i < RecordLines; ++i) {
        const char* cr = ends.Next(q);
        if (!cr) return nullptr;
        q = cr + 2;
    }
    return q;
}

// Goes through the file a block at a time. In each block, `fast(q, lim,
// ends)` takes the records in the common form one after another: it gets the
// record at q (with `ends` standing there) and returns its end, or nullptr
// when it is not in the common form, having taken nothing. Before the block
// moves on, `done(start, q)` hears how far the block's records were taken;
// then a record not in the common form goes to `slow()`, which reads it from
// in.Pos with the general rules.
template <class Fast, class Done, class Slow>
void WalkRecords(TextIn& in, Fast fast, Done done, Slow slow) {
    while (!TextEof(in)) {
        size_t avail = TextAhead(in, RecordScanBytes);
        const char* start = in.Data.data() + in.Pos;
        const char* lim = start + avail;
        // Until the file's end is read, a record is taken only when the
        // longest one would fit before the block's end.
        const char* last = in.Fd < 0 ? lim : lim - std::min(avail, RecordScanBytes);
        LineEnds ends(start, lim);
        const char* q = start;
        bool common = true;
        while (q < last) {
            const char* e = fast(q, lim, ends);
            if (!e) {
                common = false;
                break;
            }
            q = e;
        }
        done(start, q);
        in.Pos += size_t(q - start);
        if (!common || q == start) slow();
    }
}

bool IsCaller(std::string_view name) { return name == CallerInfo.CallerName; }

void CheckDoorText(TextIn& in) { CheckCharFileText(in, CharFileName); }

} // namespace

std::string CharFilePath() { return DosResolve(CharFileName); }
std::string WorkFilePath() { return DosResolve(WorkFileName); }

void CheckCharFileText(TextIn& in, const std::string& name) {
    TextSkipToEnd(in);
    if (in.HasNul) RunError(106, name, "it holds NUL bytes, as a UTF-16 file does; it must be plain text");
    if (in.HasLf && !in.HasCr) RunError(106, name, "its lines end in LF alone; they must end in CR LF");
}

void EmptyCharFile() {
    std::string path = CharFilePath();
    FileLock lock;
    lock.Open(path);
    LockWait wait = CharFileWait();
    lock.Wait(30, &wait);
    // Saves made before the reset go in first and are then emptied out with
    // everyone else: a pending save left behind would come back into the
    // new game.
    TakeInPendingSaves();
    ReplaceFile(path, DosResolve(path + ".new"), {});
}

void OpenCharFile(TextIn& in) {
    std::string path = CharFilePath();
    if (TextOpen(in, path, CharFileRules)) {
        in.BeforeBadNumber = CheckDoorText;
        return;
    }
    int code = RunErrorCodeFor(errno);
    if (code == 2) RunError(2, CharFileName, "tvreset creates an empty one");
    RunError(code, path);
}

PlayerRecord ReadRecord(TextIn& in) {
    PlayerRecord p;
    for (const CharFileField& f : CharFileFields) ReadInto(in, f, p);
    return p;
}

void WriteRecord(std::string& out, const PlayerRecord& p) {
    for (const CharFileField& f : CharFileFields) {
        if (f.Text)
            AppendLine(out, p.*f.Text);
        else
            AppendNumber(out, p.*f.Number);
    }
}

namespace {

// The common form of record I's fields in turn, the table unrolled so that
// each field's kind and member are known when compiled.
template <size_t... I>
const char* ScanFields(const char* q, LineEnds& ends, PlayerRecord& p, RecordTexts& texts, std::index_sequence<I...>) {
    auto field = [&]<size_t F>(std::integral_constant<size_t, F>) {
        if (!q) return;
        const char* cr = ends.Next(q);
        constexpr CharFileField f = CharFileFields[F];
        if (!cr) {
            q = nullptr;
        } else if constexpr (f.Text != nullptr) {
            texts.Lines[F] = std::string_view(q, size_t(cr - q));
            q = cr + 2;
        } else {
            bool canonical = false;
            bool ok = ShortNumber(q, cr, p.*f.Number, canonical);
            texts.Lines[F] = std::string_view(q, size_t(cr - q));
            texts.Read[F] = p.*f.Number;
            texts.Canonical |= uint16_t(canonical) << F;
            q = ok ? cr + 2 : nullptr;
        }
    };
    (field(std::integral_constant<size_t, I>{}), ...);
    return q;
}

// A text line and its CR LF, from the reader's block: copied sixteen bytes
// at a time, which may write past the line (into the room asked for) and
// read past it (into the block or its spare bytes after the text).
char* PutBlockLine(char* o, std::string_view t) {
    const char* src = t.data();
    size_t n = t.size() + 2;
    for (size_t k = 0; k < n; k += 16) std::memcpy(o + k, src + k, 16);
    return o + n;
}

char* PutLine(char* o, std::string_view t) {
    t = t.substr(0, MaxText);
    std::memcpy(o, t.data(), t.size());
    o += t.size();
    *o++ = '\r';
    *o++ = '\n';
    return o;
}

template <size_t... I>
char* PutFields(char* o, const PlayerRecord& p, const RecordTexts& texts, std::index_sequence<I...>) {
    auto field = [&]<size_t F>(std::integral_constant<size_t, F>) {
        constexpr CharFileField f = CharFileFields[F];
        if constexpr (f.Text != nullptr) {
            o = texts.InBlock ? PutBlockLine(o, texts.Lines[F]) : PutLine(o, texts.Lines[F]);
        } else {
            // A number that is as it was read, and was read in the form it
            // is written in, is copied as it stands.
            if ((texts.Canonical >> F & 1) && p.*f.Number == texts.Read[F])
                o = PutBlockLine(o, texts.Lines[F]);
            else
                o = PutNumber(o, p.*f.Number);
        }
    };
    (field(std::integral_constant<size_t, I>{}), ...);
    return o;
}

} // namespace

void RewriteRecords(TextIn& in, Rewrite& out, bool (*change)(PlayerRecord&)) {
    PlayerRecord p;
    RecordTexts texts;
    // Ten lines of 255 characters at most, and room for the copy's overrun.
    constexpr size_t RecordRoom = RecordLines * (MaxText + 2) + 16;
    auto write = [&] {
        char* o = out.Room(RecordRoom);
        out.Added(size_t(PutFields(o, p, texts, std::make_index_sequence<RecordLines>{}) - o));
    };
    auto fast = [&](const char* q, const char*, LineEnds& ends) -> const char* {
        texts.Canonical = 0;
        const char* e = ScanFields(q, ends, p, texts, std::make_index_sequence<RecordLines>{});
        if (e && change(p)) write();
        return e;
    };
    auto slow = [&] {
        // The texts are kept in p, since a later line may read a new block.
        for (int i = 0; i < RecordLines; ++i) {
            const CharFileField& f = CharFileFields[i];
            ReadInto(in, f, p);
            if (f.Text) texts.Lines[i] = p.*f.Text;
        }
        texts.InBlock = false;
        texts.Canonical = 0;
        if (change(p)) write();
        texts.InBlock = true;
    };
    texts.InBlock = true;
    WalkRecords(in, fast, [](const char*, const char*) {}, slow);
}

namespace {

// The caller's record as the save places it.
PlayerRecord CallerRecord() {
    PlayerRecord p = CurrentPlayer;
    p.UserName = CallerInfo.CallerName;
    p.DaysAway = 0;
    return p;
}

// Copies CurrentPlayer's fields for the call from p.
void LoadForCall(const PlayerRecord& p) {
    for (const CharFileField& f : CharFileFields) {
        if (!f.LoadedForCall) continue;
        if (f.Text)
            CurrentPlayer.*f.Text = p.*f.Text;
        else
            CurrentPlayer.*f.Number = p.*f.Number;
    }
}

constexpr const char* PendingPart = ".pending.";
constexpr const char* PendingWorkEnd = ".tmp";
// A pending save's work file this old was left by a writer that is gone.
constexpr int64_t StaleWorkUs = 10LL * 60 * 1000 * 1000;

// "<T>.<P>" (and ".tmp" when work is true) after the prefix: the stamp and
// the process. False for any other name.
bool ParsePendingName(std::string_view rest, int64_t& stamp, int& process, bool& work) {
    work = rest.size() > 4 && rest.substr(rest.size() - 4) == PendingWorkEnd;
    if (work) rest.remove_suffix(4);
    size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) return false;
    int64_t t = 0, pid = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (i == dot) continue;
        char c = rest[i];
        if (c < '0' || c > '9' || (i < dot ? t : pid) > (int64_t(1) << 58)) return false;
        (i < dot ? t : pid) = (i < dot ? t : pid) * 10 + (c - '0');
    }
    stamp = t;
    process = int(pid);
    return true;
}

// A pending save's text: never through a link, only a regular file. False
// when it is gone (taken in meanwhile); errno tells why otherwise.
bool LoadPendingText(const std::string& path, std::string& text, bool& isLink) {
    isLink = false;
    int fd;
    do fd = PlatFiles.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        isLink = errno == ELOOP;
        return false;
    }
    struct stat st;
    bool ok = PlatFiles.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    text.clear();
    char buf[4096];
    while (ok) {
        ssize_t n = PlatFiles.Read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, size_t(n));
        ok = text.size() <= 4 * RecordScanBytes;
    }
    int err = errno;
    PlatFiles.Close(fd);
    if (!ok) errno = err ? err : EINVAL;
    return ok;
}

// The one record of a pending save's text, exactly as a save writes it.
bool ParsePendingRecord(const std::string& text, PlayerRecord& p) {
    TextIn in;
    TextFromString(in, text, CharFileRules, "pending save");
    try {
        p = ReadRecord(in);
    } catch (const ProgramEnd&) {
        return false;
    }
    std::string again;
    WriteRecord(again, p);
    return again == text;
}

// The longest a rewrite waits for pending saves being written.
constexpr int MaxStragglerWaitMs = 30;

// The file's pending saves with their records, oldest first: the slots'
// records not yet taken, and files of their own left by an earlier version
// of the program.
std::vector<PendingSave> ListPendingSaves(const std::string& charPath, bool strict) {
    std::string prefix = PendingPrefix(charPath);
    size_t slash = prefix.find_last_of('/');
    size_t nameLen = prefix.size() - (slash == std::string::npos ? 0 : slash + 1);
    std::vector<PendingSave> read;
    std::string text;
    int64_t now = -1;
    size_t leadLen = slash == std::string::npos ? 0 : slash + 1;
    for (std::string& path : DosFilesStartingWith(prefix)) {
        std::string_view rest = std::string_view(path).substr(leadLen + nameLen);
        PendingSave s;
        bool work = false;
        if (!ParsePendingName(rest, s.Stamp, s.Process, work)) continue;
        if (work) {
            if (now < 0) now = PlatWallClockUs();
            if (now - s.Stamp > StaleWorkUs) PlatFiles.Unlink(path.c_str());
            continue;
        }
        s.Path = std::move(path);
        bool isLink = false;
        if (!LoadPendingText(s.Path, text, isLink)) {
            if (errno == ENOENT && !isLink) continue; // taken in meanwhile
            if (!strict) continue;
            if (isLink) RunError(5, s.Path, "it is a symbolic link; remove it");
            RunError(106, s.Path, "a pending save that is not a regular file; remove it");
        }
        if (!ParsePendingRecord(text, s.Record)) {
            if (!strict) continue;
            RunError(106, s.Path, "a pending save that is not one record as a save writes it; remove it");
        }
        read.push_back(std::move(s));
    }
    for (SlotSave& slot : ReadSlotSaves(charPath, strict)) {
        PendingSave s;
        if (!ParsePendingRecord(slot.Text, s.Record)) {
            if (!strict) continue;
            RunError(106, slot.Path, "a save's slot that is not one record as a save writes it; remove it");
        }
        s.Path = std::move(slot.Path);
        s.Stamp = slot.Stamp;
        s.Process = slot.Process;
        s.Slot = slot.Slot;
        read.push_back(std::move(s));
    }
    std::sort(read.begin(), read.end(), [](const PendingSave& a, const PendingSave& b) {
        return a.Stamp != b.Stamp ? a.Stamp < b.Stamp : a.Process != b.Process ? a.Process < b.Process : a.Path < b.Path;
    });
    return read;
}

// A name's place in a table of QuickKeys bits, from its length and its
// first and last eight bytes.
constexpr uint32_t QuickKeys = 1u << 16;
uint32_t QuickKey(std::string_view n) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, n.data(), std::min<size_t>(8, n.size()));
    if (n.size() > 8) std::memcpy(&b, n.data() + n.size() - 8, 8);
    uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15u) ^ n.size()) * 0xD6E8FEB86659FD93u;
    return uint32_t(h >> 48);
}

// Asked how far a rewrite has gone (bytes of the file passed) whether to
// start again: true drops the work done so far.
using StartAgain = std::function<bool(size_t passed)>;
struct StartingAgain {};

// Every other player's record as it stands now, then the saves' records in
// their order, each player once at their last save; the lock is held. With
// `again`, asked as the rewrite goes; false when it said to start again.
bool RewriteWithSaves(const std::string& path, const std::vector<const PlayerRecord*>& saves,
                      const StartAgain& again = nullptr) {
    TextIn in;
    OpenCharFile(in);
    // The work file is made afresh (a stale one from a crash is removed,
    // never read) and renamed over the character file at the end.
    Rewrite out(path, WorkFilePath());

    // A single save compares the name; a batch looks it up, after a table
    // of bits that passes over nearly every other player without hashing
    // the whole name.
    std::string_view single = saves.size() == 1 ? std::string_view(saves[0]->UserName) : std::string_view();
    std::unordered_set<std::string_view> names;
    std::vector<uint64_t> maybe;
    if (saves.size() > 1) {
        maybe.assign(QuickKeys / 64, 0);
        for (const PlayerRecord* p : saves) {
            names.insert(p->UserName);
            uint32_t k = QuickKey(p->UserName);
            maybe[k / 64] |= uint64_t(1) << (k % 64);
        }
    }
    auto saved = [&](std::string_view name) {
        if (saves.size() <= 1) return saves.size() == 1 && name == single;
        uint32_t k = QuickKey(name);
        return (maybe[k / 64] >> (k % 64) & 1) && names.count(name) != 0;
    };

    // Everyone else's records as they stand now, copied as text; every old
    // record of a saved player is dropped. Records in the common form are
    // copied as they stand, straight from the reader's block: `from` is
    // where the stretch not yet written begins.
    const char* from = nullptr;
    auto fast = [&](const char* q, const char*, LineEnds& ends) -> const char* {
        if (!from) from = q;
        const char* nameEnd;
        const char* e = ScanRecord(q, ends, nameEnd);
        if (e && saved(std::string_view(q, size_t(nameEnd - q)))) {
            out.Put(from, size_t(q - from));
            from = e;
        }
        return e;
    };
    size_t passed = 0;
    auto done = [&](const char* start, const char* q) {
        if (from) out.Put(from, size_t(q - from));
        from = nullptr;
        passed += size_t(q - start);
        if (again && again(passed)) throw StartingAgain{};
    };
    std::string record;
    auto slow = [&] {
        std::string_view line = TextReadLineView(in);
        if (saved(line)) {
            for (int i = 1; i < RecordLines; ++i) TextSkipLine(in);
            return;
        }
        record.clear();
        AppendLine(record, line);
        bool allEmpty = line.empty();
        int count = 1;
        for (; count < RecordLines && !TextEof(in); ++count) {
            line = TextReadLineView(in);
            allEmpty = allEmpty && line.empty();
            AppendLine(record, line);
        }
        if (count < RecordLines) {
            // Cut short by the end of the file. Copied as it is, it would
            // shift the caller's record appended after it and lose it at the
            // next load: stray empty lines (a hand edit) are dropped, any
            // other fragment is completed as it reads, empty texts and 0.
            if (allEmpty) return;
            for (; count < RecordLines; ++count) AppendLine(record, CharFileFields[count].Text ? "" : "0");
        }
        out.Append(record.data(), record.size());
    };
    try {
        WalkRecords(in, fast, done, slow);
    } catch (const StartingAgain&) {
        return false; // the work file goes with `out`
    }
    CheckCharFileText(in, CharFileName);

    // A player saved twice in the batch stands once, at their last save.
    std::unordered_map<std::string_view, size_t> last;
    if (saves.size() > 1)
        for (size_t i = 0; i < saves.size(); ++i) last[saves[i]->UserName] = i;
    for (size_t i = 0; i < saves.size(); ++i) {
        if (saves.size() > 1 && last[saves[i]->UserName] != i) continue;
        record.clear();
        WriteRecord(record, *saves[i]);
        out.Append(record.data(), record.size());
    }
    out.Commit();
    return true;
}

// The file's size in bytes; 0 when it cannot be looked at.
size_t FileSize(const std::string& path) {
    struct stat st;
    return PlatFiles.Stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// A rewrite looks for saves that arrived meanwhile after each this many
// bytes of the file, while it is in the first 1/StartAgainPart of it.
constexpr size_t StartAgainCheckBytes = 512 << 10;
constexpr size_t StartAgainPart = 4;

// A save whose record waits beside the file: until the record is in (false)
// or this save holds the file's lock to put in what waits (true). One waiting save
// at a time, the batch's leader, holds the batch lock and waits for the
// file's; the others wait for the batch lock shared, so that when the
// leader's rewrite is in they all hear it at once, rather than each taking
// the file's lock in turn only to find its record already in. Of those
// whose records came too late for it, the first to try leads the next
// batch and the others wait for it in the same way.
bool WaitTurn(const std::string& charPath, const std::function<bool()>& taken, FileLock& batch, FileLock& lock,
              LockWait& wait) {
    const std::string why =
        "another program has held the character file for 30 s without progress; this save is kept beside it and "
        "goes in with the next one";
    const std::string batchPath = charPath + ".batch";
    batch.Open(batchPath);
    // Those that find no leader either, only others looking as they do, try
    // again a few times and then queue to lead.
    int leaderless = 0;
    while (!batch.TryTake()) {
        if (!batch.TryTake(true)) {
            // Another save leads: its end is this one's moment to look again.
            if (!batch.Wait(30, &wait, why, true)) return false;
        } else if (++leaderless > 3) {
            batch.Release();
            batch.Open(batchPath);
            if (!batch.Wait(30, &wait, why)) return false;
            if (taken()) return false; // taken in by the leader before
            break;
        }
        batch.Release();
        if (taken()) return false;
        batch.Open(batchPath);
    }
    // With the file's lock this save rewrites, even when its own record
    // went in meanwhile: the saves behind it would otherwise choose a new
    // leader only to do the same.
    return lock.Wait(30, &wait, why);
}

// The identity, size and time of a file, or "-" when it is missing.
std::string FileMark(const std::string& path) {
    struct stat st;
    if (PlatFiles.Stat(path.c_str(), &st) != 0) return "-";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%llu:%lld:%lld.%09ld;", (unsigned long long)st.st_ino, (long long)st.st_size,
                  (long long)st.st_mtim.tv_sec, long(st.st_mtim.tv_nsec));
    return buf;
}

} // namespace

std::string PendingPrefix(const std::string& charPath) { return charPath + PendingPart; }

std::vector<PendingSave> ReadPendingSaves(bool strict) { return ListPendingSaves(CharFilePath(), strict); }

LockWait CharFileWait() {
    LockWait w;
    w.Progress = [] { return FileMark(WorkFilePath()) + FileMark(CharFilePath()); };
    return w;
}

void PendingSavesTaken(const std::vector<PendingSave>& saves) {
    std::vector<SlotSave> slots;
    bool ownFiles = false;
    for (const PendingSave& s : saves) {
        if (s.Slot >= 0)
            slots.push_back(SlotSave{s.Slot, s.Path, s.Stamp, s.Process, {}});
        else
            ownFiles = true;
    }
    MarkSlotsTaken(CharFilePath(), slots);
    if (!ownFiles) return;
    for (const PendingSave& s : saves)
        if (s.Slot < 0) PlatFiles.Unlink(s.Path.c_str());
    // The removals are on disk before the file is rewritten again: a save
    // taken in again after a newer rewrite would undo it.
    if (!DosSyncDirectoryOf(CharFilePath())) {
        int code = RunErrorCodeFor(errno);
        RunError(code == 100 ? 101 : code, CharFileName, "the pending saves are in; their removal may not be on disk yet");
    }
}

int TakeInPendingSaves() {
    std::string path = CharFilePath();
    std::vector<PendingSave> pending = ListPendingSaves(path, true);
    struct stat st;
    if (!pending.empty() && PlatFiles.Stat(path.c_str(), &st) == 0) {
        std::vector<const PlayerRecord*> saves;
        for (const PendingSave& s : pending) saves.push_back(&s.Record);
        RewriteWithSaves(path, saves);
    }
    PendingSavesTaken(pending);
    TidySlots(path);
    return int(pending.size());
}

void LoadPlayer() {
    // A save of the caller still pending is newer than the file's record.
    // They are looked at first: one taken in meanwhile is then in the file.
    std::optional<PlayerRecord> pending;
    for (PendingSave& s : ListPendingSaves(CharFilePath(), false))
        if (s.Record.UserName == CallerInfo.CallerName) pending = std::move(s.Record);

    TextIn in;
    OpenCharFile(in);
    // Other players' records in the common form are passed over whole; the
    // caller's own, and any other, are read with the general rules.
    auto fast = [&](const char* q, const char*, LineEnds& ends) -> const char* {
        const char* nameEnd;
        const char* e = ScanRecord(q, ends, nameEnd);
        return e && !IsCaller(std::string_view(q, size_t(nameEnd - q))) ? e : nullptr;
    };
    auto slow = [&] {
        if (!IsCaller(TextReadLineView(in))) {
            // Other players' lines are passed over as text: a damaged number
            // in someone else's record does not stop this caller.
            for (int i = 1; i < RecordLines; ++i) TextSkipLine(in);
            return;
        }
        // The rest of the caller's record; a field the call does not take
        // is passed over unread.
        for (int i = 1; i < RecordLines; ++i) {
            if (CharFileFields[i].LoadedForCall)
                ReadInto(in, CharFileFields[i], CurrentPlayer);
            else
                TextSkipLine(in);
        }
    };
    WalkRecords(in, fast, [](const char*, const char*) {}, slow);
    CheckCharFileText(in, CharFileName);
    if (pending) LoadForCall(*pending);
}

void SavePlayer() {
    std::string path = CharFilePath();
    // A missing file is an error, not something to create: it would turn a
    // sysop's mistake into a file holding only this caller.
    struct stat st;
    if (PlatFiles.Stat(path.c_str(), &st) != 0) RunError(2, CharFileName, "tvreset creates an empty one");

    PlayerRecord mine = CallerRecord();
    // Declared first, so let go of last: the batch's leader holds it until
    // its rewrite is in and the saves it took are marked.
    FileLock batch;
    FileLock lock;
    lock.Open(path);
    HeldSlot slot;
    if (!lock.TryTake()) {
        // The file is busy: the record is made durable on its own, in a
        // slot beside the file (each node starts at a slot of its own), then
        // either a holder takes it in or this save takes the lock and
        // rewrites the file with every save waiting.
        std::string text;
        WriteRecord(text, mine);
        LockWait wait = CharFileWait();
        wait.Long = SaveWaitHook;
        wait.Continued = true;
        if (slot.Claim(path, CallerInfo.NodeNumber - 1, text)) {
            wait.Done = [&] { return slot.Taken(); };
            bool commit = WaitTurn(path, [&] { return slot.Taken(); }, batch, lock, wait);
            wait.Over();
            if (!commit) return;
        } else {
            // Every slot in use (or none could be written): this save waits
            // for the file as a save alone.
            lock.Wait(30, &wait);
            wait.Over();
        }
    }

    // This save's record may have gone in with another's rewrite while it
    // waited for the file.
    const bool mineTaken = slot.Held() && slot.Taken();
    // Then so did most of the saves waiting for this one as their leader:
    // they hear it now rather than after this rewrite for whatever came
    // later.
    if (mineTaken) batch.Release();
    // Saves still writing their pending record would miss this rewrite and
    // wait for a whole one more: they are given a few milliseconds.
    WaitForSlotWriters(path, MaxStragglerWaitMs);
    // Saves that arrive while the rewrite is in its first part are worth
    // starting again for: they would otherwise wait for the whole of this
    // rewrite and then one more. The work given up in all stays below one
    // rewrite's.
    const size_t size = FileSize(path);
    size_t givenUp = 0;
    std::vector<PendingSave> pending;
    size_t checkedAt = 0; // where the rewrite last looked, and so where it gave up
    uint64_t writesSeen = 0;
    // The pending saves a look during the rewrite found, for the next round.
    std::optional<std::vector<PendingSave>> next;
    auto again = [&](size_t passed) {
        if (passed < checkedAt + StartAgainCheckBytes || passed > size / StartAgainPart ||
            givenUp + passed > size)
            return false;
        checkedAt = passed;
        uint64_t writes = SlotWrites(path);
        if (writes == writesSeen) return false;
        writesSeen = writes;
        std::vector<PendingSave> now = ListPendingSaves(path, true);
        if (now.size() <= pending.size()) return false;
        next = std::move(now);
        return true;
    };
    for (;;) {
        if (next) {
            pending = std::move(*next);
            next.reset();
        } else {
            writesSeen = SlotWrites(path);
            pending = ListPendingSaves(path, true);
        }
        std::vector<const PlayerRecord*> saves;
        for (const PendingSave& s : pending) saves.push_back(&s.Record);
        // This save's own record, unless its slot is among them (a slot
        // removed by hand while it waited is not).
        bool mineIn = slot.Held() && std::any_of(pending.begin(), pending.end(), [&](const PendingSave& s) {
            return s.Slot == slot.Save.Slot && s.Stamp == slot.Save.Stamp && s.Process == slot.Save.Process;
        });
        if (!mineIn && !mineTaken) saves.push_back(&mine);
        if (saves.empty()) break; // nothing left to put in
        checkedAt = 0;
        if (RewriteWithSaves(path, saves, size >= StartAgainCheckBytes ? StartAgain(again) : nullptr)) break;
        givenUp += checkedAt;
    }
    // Only now, with the new file in place, are the saves taken in marked.
    PendingSavesTaken(pending);
}
