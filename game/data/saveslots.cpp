#include "game/data/saveslots.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

#include "door/base/dosfile.h"
#include "door/base/halt.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

constexpr const char* SlotPart = ".slot.";
constexpr const char* SlotMagic = "TVSAVE1";
constexpr const char* MarksMagic = "TVTAKEN1";
// Each half of the file of marks: a header line and one line a slot.
constexpr size_t MarksHalfBytes = 24 * 1024;

uint64_t Checksum(const std::string& a, const std::string& b) {
    uint64_t h = 0xCBF29CE484222325u;
    for (const std::string* s : {&a, &b})
        for (unsigned char c : *s) h = (h ^ c) * 0x100000001B3u;
    return h;
}

// Opens a slot or the file of marks: never through a link, and (with
// regularOnly) only a regular file. -1 with errno otherwise (ELOOP for a
// link, EINVAL for another kind).
int OpenPlain(const std::string& path, int flags, bool regularOnly = true) {
    int fd = DosRetry([&] { return PlatFiles.Open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666); });
    if (fd < 0 || !regularOnly) return fd;
    struct stat st;
    if (PlatFiles.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        PlatFiles.Close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Up to count bytes at offset; what was read.
std::string ReadAt(int fd, size_t count, off_t offset) {
    std::string out(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = DosRetry([&] { return PlatFiles.Pread(fd, out.data() + got, count - got, offset + off_t(got)); });
        if (n <= 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return out;
}

bool WriteAt(int fd, const std::string& bytes, off_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = DosRetry([&] { return PlatFiles.Pwrite(fd, bytes.data() + done, bytes.size() - done, offset + off_t(done)); });
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The header line's fields before the checksum, as written.
std::string SlotFields(int64_t stamp, int process, size_t length) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %017" PRId64 " %d %zu", SlotMagic, stamp, process, length);
    return buf;
}

// A slot's header line, as read.
struct SlotHead {
    int64_t Stamp = 0;
    int Process = 0;
    size_t Length = 0; // of the record after it
    unsigned long long Sum = 0;
    size_t End = 0;    // where the line's CR stands
};

// The header line at the start of bytes, when there is one in the form a
// save writes.
bool ParseSlotHead(const std::string& bytes, SlotHead& h) {
    h.End = bytes.find("\r\n");
    if (h.End == std::string::npos || h.End > 120) return false;
    long long stamp = 0;
    char magic[16];
    if (std::sscanf(bytes.c_str(), "%15s %lld %d %zu %llx", magic, &stamp, &h.Process, &h.Length, &h.Sum) != 5)
        return false;
    h.Stamp = stamp;
    char tail[24];
    std::snprintf(tail, sizeof tail, " %016llx", h.Sum);
    return bytes.compare(0, h.End, SlotFields(h.Stamp, h.Process, h.Length) + tail) == 0;
}
constexpr size_t SlotHeadBytes = 128;

// A slot's record, when its bytes hold one that checks out.
bool ParseSlot(const std::string& bytes, SlotSave& s) {
    SlotHead h;
    if (!ParseSlotHead(bytes, h) || h.End + 2 + h.Length > bytes.size()) return false;
    std::string text = bytes.substr(h.End + 2, h.Length);
    if (Checksum(SlotFields(h.Stamp, h.Process, h.Length), text) != h.Sum) return false;
    s.Stamp = h.Stamp;
    s.Process = h.Process;
    s.Text = std::move(text);
    return true;
}

// The marks: by slot, the stamp and process of the record last taken
// (a stamp of -1 for none).
using Mark = std::pair<int64_t, int>;
struct Marks {
    std::vector<Mark> BySlot = std::vector<Mark>(MaxSaveSlots, Mark(-1, 0));
};

// One half of the file of marks, when it checks out: its generation and
// the lines of its marks.
bool CheckMarksHalf(const std::string& bytes, uint64_t& gen, std::string& body) {
    size_t eol = bytes.find("\r\n");
    if (eol == std::string::npos || eol > 120) return false;
    unsigned long long g = 0, sum = 0;
    size_t length = 0;
    char magic[16];
    if (std::sscanf(bytes.c_str(), "%15s %llu %zu %llx", magic, &g, &length, &sum) != 4) return false;
    char head[96];
    std::snprintf(head, sizeof head, "%s %llu %zu", MarksMagic, g, length);
    char tail[24];
    std::snprintf(tail, sizeof tail, " %016llx", sum);
    if (bytes.compare(0, eol, std::string(head) + tail) != 0 || eol + 2 + length > bytes.size()) return false;
    body = bytes.substr(eol + 2, length);
    if (Checksum(head, body) != sum) return false;
    gen = g;
    return true;
}

// A decimal number at p, at most 18 digits, and the space or CR after it.
bool Digits(const char*& p, int64_t& v) {
    v = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9' && p - start < 18) v = v * 10 + (*p++ - '0');
    return p > start && (*p == ' ' || *p == '\r');
}

// The lines "<slot> <stamp> <process>" of a half that checked out.
Marks ParseMarks(const std::string& body) {
    Marks m;
    const char* p = body.c_str();
    while (*p) {
        int64_t slot, stamp, process;
        if (!Digits(p, slot) || *p++ != ' ' || !Digits(p, stamp) || *p++ != ' ' || !Digits(p, process) ||
            p[0] != '\r' || p[1] != '\n' || slot >= MaxSaveSlots)
            break;
        m.BySlot[size_t(slot)] = {stamp, int(process)};
        p += 2;
    }
    return m;
}

// The marks standing now (the valid half of the latest generation) and,
// when asked, that generation; none, generation 0, when there is no file of
// marks yet.
Marks ReadMarks(const std::string& charPath, uint64_t* latest = nullptr) {
    uint64_t gen = 0;
    if (latest) *latest = 0;
    int fd = OpenPlain(TakenMarksPath(charPath), O_RDONLY);
    if (fd < 0) return {};
    std::string best;
    for (int half = 0; half < 2; ++half) {
        uint64_t g = 0;
        std::string body;
        if (CheckMarksHalf(ReadAt(fd, MarksHalfBytes, off_t(half) * off_t(MarksHalfBytes)), g, body) && g > gen) {
            gen = g;
            best = std::move(body);
        }
    }
    PlatFiles.Close(fd);
    if (latest) *latest = gen;
    return ParseMarks(best);
}

bool IsTaken(const Marks& marks, const SlotSave& s) {
    return s.Slot >= 0 && s.Slot < MaxSaveSlots && marks.BySlot[size_t(s.Slot)] == Mark(s.Stamp, s.Process);
}

// The slot number of a slot file's path, or -1.
int SlotOfPath(const std::string& charPath, const std::string& path) {
    size_t lead = (charPath + SlotPart).size();
    if (path.size() <= lead || path.size() > lead + 3) return -1;
    int k = 0;
    for (size_t i = lead; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        k = k * 10 + (path[i] - '0');
    }
    return k < MaxSaveSlots && SaveSlotPath(charPath, k) == path ? k : -1;
}

} // namespace

std::string SaveSlotPath(const std::string& charPath, int k) { return charPath + SlotPart + std::to_string(k); }
std::string TakenMarksPath(const std::string& charPath) { return charPath + ".taken"; }

std::string SlotContents(int64_t stamp, int process, const std::string& text) {
    std::string fields = SlotFields(stamp, process, text.size());
    char tail[24];
    std::snprintf(tail, sizeof tail, " %016llx\r\n", (unsigned long long)Checksum(fields, text));
    std::string bytes = fields + tail + text;
    bytes.resize(std::max(bytes.size(), SaveSlotBytes), '\0');
    return bytes;
}

std::vector<SlotSave> ReadSlotSaves(const std::string& charPath, bool strict) {
    std::vector<SlotSave> saves;
    std::vector<std::string> paths = DosFilesStartingWith(charPath + SlotPart);
    if (paths.empty()) return saves;
    Marks marks = ReadMarks(charPath);
    for (const std::string& path : paths) {
        SlotSave s;
        s.Slot = SlotOfPath(charPath, path);
        if (s.Slot < 0) continue;
        // A slot whose record is marked taken is passed over after its
        // header line; only one that holds no record is looked at further:
        // what a save wrote is read from nothing but a regular file.
        int fd = OpenPlain(path, O_RDONLY, false);
        SlotHead head;
        if (fd >= 0 && ParseSlotHead(ReadAt(fd, SlotHeadBytes, 0), head) &&
            IsTaken(marks, SlotSave{s.Slot, {}, head.Stamp, head.Process, {}})) {
            PlatFiles.Close(fd);
            continue;
        }
        bool parsed = fd >= 0 && ParseSlot(ReadAt(fd, SaveSlotBytes, 0), s);
        struct stat st;
        if (!parsed && fd >= 0 && (PlatFiles.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            PlatFiles.Close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd < 0) {
            if (!strict || errno == ENOENT) continue;
            if (errno == ELOOP) RunError(5, path, "it is a symbolic link; remove it");
            RunError(106, path, "a save's slot that is not a regular file; remove it");
        }
        bool waiting = parsed && !IsTaken(marks, s);
        PlatFiles.Close(fd);
        if (!waiting) continue;
        s.Path = path;
        saves.push_back(std::move(s));
    }
    std::sort(saves.begin(), saves.end(), [](const SlotSave& a, const SlotSave& b) {
        return a.Stamp != b.Stamp ? a.Stamp < b.Stamp : a.Process != b.Process ? a.Process < b.Process : a.Slot < b.Slot;
    });
    return saves;
}

void MarkSlotsTaken(const std::string& charPath, const std::vector<SlotSave>& saves) {
    if (saves.empty()) return;
    const std::string path = TakenMarksPath(charPath);
    uint64_t gen;
    Marks marks = ReadMarks(charPath, &gen);
    for (const SlotSave& s : saves) marks.BySlot[size_t(s.Slot)] = {s.Stamp, s.Process};
    ++gen;
    std::string body;
    char line[64];
    for (int slot = 0; slot < MaxSaveSlots; ++slot) {
        const Mark& mark = marks.BySlot[size_t(slot)];
        if (mark.first < 0) continue;
        std::snprintf(line, sizeof line, "%d %" PRId64 " %d\r\n", slot, mark.first, mark.second);
        body += line;
    }
    char head[96];
    std::snprintf(head, sizeof head, "%s %llu %zu", MarksMagic, (unsigned long long)gen, body.size());
    char tail[24];
    std::snprintf(tail, sizeof tail, " %016llx\r\n", (unsigned long long)Checksum(head, body));
    std::string half = std::string(head) + tail + body;

    auto fail = [&](int err) {
        int code = RunErrorCodeFor(err);
        RunError(code == 100 ? 101 : code, path, "the waiting saves are in the character file; marking them taken failed");
    };
    int fd = OpenPlain(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        if (errno == ELOOP) RunError(5, path, "it is a symbolic link; remove it");
        fail(errno);
    }
    struct stat st;
    bool fresh = PlatFiles.Fstat(fd, &st) == 0 && size_t(st.st_size) < 2 * MarksHalfBytes;
    bool ok = half.size() <= MarksHalfBytes;
    if (ok && fresh) {
        // Made whole at once, so that later writes only change data in
        // place and a data flush is enough.
        ok = WriteAt(fd, std::string(2 * MarksHalfBytes, '\0'), 0) && DosRetry([&] { return PlatFiles.Fsync(fd); }) == 0 &&
             DosSyncDirectoryOf(path);
    }
    ok = ok && WriteAt(fd, half, off_t(gen % 2) * off_t(MarksHalfBytes)) &&
         DosRetry([&] { return PlatFiles.Fdatasync(fd); }) == 0;
    int err = half.size() > MarksHalfBytes ? EFBIG : errno;
    PlatFiles.Close(fd);
    if (!ok) fail(err);
}

uint64_t SlotWrites(const std::string& charPath) {
    int fd = OpenPlain(charPath + ".slots", O_RDONLY);
    if (fd < 0) return 0;
    std::string bytes = ReadAt(fd, 20, 0);
    PlatFiles.Close(fd);
    return std::strtoull(bytes.c_str(), nullptr, 10);
}

void NoteSlotWritten(const std::string& charPath) {
    int fd = OpenPlain(charPath + ".slots", O_RDWR | O_CREAT);
    if (fd < 0) return;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%020llu",
                  (unsigned long long)std::strtoull(ReadAt(fd, 20, 0).c_str(), nullptr, 10) + 1);
    WriteAt(fd, buf, 0);
    PlatFiles.Close(fd);
}

bool WaitForSlotWriters(const std::string& charPath, int ms) {
    FileLock writing;
    writing.Open(charPath + ".writing");
    return PlatLockExclusive(writing.Fd, ms) == 0;
}

namespace {

// A shared lock, kept out only for the moment a rewrite looks whether
// anyone holds it.
void TakeShared(FileLock& lock, const std::string& dataPath) {
    lock.Open(dataPath);
    if (!lock.TryTake(true)) lock.Wait(30, nullptr, {}, true);
}

} // namespace

bool HeldSlot::Claim(const std::string& charPath, int first, const std::string& text) {
    Release();
    CharPath = charPath;
    TakeShared(Writing, charPath + ".writing");
    Marks marks = ReadMarks(charPath);
    first = std::clamp(first, 0, MaxSaveSlots - 1);
    int removedMeanwhile = 0;
    for (int i = 0; i < MaxSaveSlots; ++i) {
        int k = (first + i) % MaxSaveSlots;
        std::string path = SaveSlotPath(charPath, k);
        int fd = OpenPlain(path, O_RDWR | O_CREAT);
        if (fd < 0) continue;
        if (PlatLockExclusive(fd, 0) != 0) {
            PlatFiles.Close(fd);
            continue;
        }
        // The nightly tidying may have removed the slot between the open
        // and the lock: a record written there would be in no file.
        struct stat held, named;
        if (PlatFiles.Fstat(fd, &held) != 0 || PlatFiles.Stat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            PlatFiles.Close(fd);
            if (++removedMeanwhile < 3) --i; // the same slot once more, made afresh
            continue;
        }
        std::string old = ReadAt(fd, SaveSlotBytes, 0);
        SlotSave before;
        before.Slot = k;
        bool had = ParseSlot(old, before);
        if (had && !IsTaken(marks, before)) {
            // The record of a save whose program is gone, for the next
            // rewrite to take in.
            PlatFiles.Close(fd);
            continue;
        }
        Save = SlotSave{k, path, PlatWallClockUs(), PlatProcessId(), text};
        // A new record never reads as the one marked taken.
        if (had && before.Stamp == Save.Stamp && before.Process == Save.Process) ++Save.Stamp;
        bool fresh = old.size() < SaveSlotBytes;
        bool ok = WriteAt(fd, SlotContents(Save.Stamp, Save.Process, text), 0);
        // A new slot's size and name go to disk once; after that a data
        // flush is enough.
        if (fresh)
            ok = ok && DosRetry([&] { return PlatFiles.Fsync(fd); }) == 0 && DosSyncDirectoryOf(path);
        else
            ok = ok && DosRetry([&] { return PlatFiles.Fdatasync(fd); }) == 0;
        Writing.Release();
        if (!ok) {
            PlatFiles.Close(fd);
            return false;
        }
        NoteSlotWritten(charPath);
        Fd = fd;
        return true;
    }
    Writing.Release();
    return false;
}

void TidySlots(const std::string& charPath) {
    Marks marks = ReadMarks(charPath);
    for (const std::string& path : DosFilesStartingWith(charPath + SlotPart)) {
        SlotSave s;
        s.Slot = SlotOfPath(charPath, path);
        if (s.Slot < 0) continue;
        int fd = OpenPlain(path, O_RDWR);
        if (fd < 0) continue;
        // Held slots, and records still waiting (of a save gone since they
        // were taken in), stay.
        bool idle = PlatLockExclusive(fd, 0) == 0 &&
                    (!ParseSlot(ReadAt(fd, SaveSlotBytes, 0), s) || IsTaken(marks, s));
        if (idle) PlatFiles.Unlink(path.c_str());
        PlatFiles.Close(fd);
    }
}

bool HeldSlot::Taken() const {
    if (Fd < 0) return false;
    return IsTaken(ReadMarks(CharPath), Save);
}

void HeldSlot::Release() {
    if (Fd >= 0) PlatFiles.Close(Fd);
    Fd = -1;
    Writing.Release();
}
