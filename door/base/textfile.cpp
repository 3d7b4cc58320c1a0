#include "door/base/textfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#include "door/base/halt.h"
#include "platform/files.h"

namespace {

constexpr size_t MaxLine = 255;
constexpr size_t MaxNumberWord = 32;
constexpr const char* NotRegular = "not a regular file";
constexpr size_t Slack = TextSlack;

void CloseSource(TextIn& t) {
    if (t.Fd >= 0) PlatFiles.Close(t.Fd);
    t.Fd = -1;
}

// What a newly read stretch of the text holds, for the character file's check.
void NoteBytes(TextIn& t, const char* p, size_t n) {
    if (!t.HasNul && std::memchr(p, '\0', n)) t.HasNul = true;
    if (!t.HasCr && std::memchr(p, '\r', n)) t.HasCr = true;
    if (!t.HasLf && std::memchr(p, '\n', n)) t.HasLf = true;
}

void Start(TextIn& t, std::string name, TextRules rules) {
    CloseSource(t);
    t.Name = std::move(name);
    t.Rules = rules;
    t.Pos = t.End = 0;
    t.Failed = false;
    t.HasNul = t.HasCr = t.HasLf = false;
    t.Device = t.Inode = 0;
}

void Load(TextIn& t, std::string data) {
    size_t eof = data.find('\x1a');
    if (eof != std::string::npos) data.resize(eof);
    NoteBytes(t, data.data(), data.size());
    t.End = data.size();
    data.append(Slack, '\0');
    t.Data = std::move(data);
}

// Reads the next block of the file behind what is unread, dropping what is
// passed over. False when nothing more comes: the file (or its 0x1A) ended.
bool Fill(TextIn& t) {
    if (t.Fd < 0) return false;
    if (t.Pos > 0) {
        std::memmove(t.Data.data(), t.Data.data() + t.Pos, t.End - t.Pos);
        t.End -= t.Pos;
        t.Pos = 0;
    }
    size_t block = std::max<size_t>(TextBlockSize, 1);
    if (t.Data.size() < t.End + block + Slack) t.Data.resize(t.End + block + Slack);
    ssize_t n;
    do n = PlatFiles.Read(t.Fd, t.Data.data() + t.End, block);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int err = errno;
        CloseSource(t);
        RunError(RunErrorCodeFor(err) == 2 ? 100 : RunErrorCodeFor(err), t.Name);
    }
    char* p = t.Data.data() + t.End;
    size_t got = size_t(n);
    if (got == 0) CloseSource(t);
    if (const void* eof = std::memchr(p, '\x1a', got)) {
        got = size_t(static_cast<const char*>(eof) - p);
        CloseSource(t);
    }
    NoteBytes(t, p, got);
    t.End += got;
    return got > 0;
}

// The position of the first line end at or after p (End when none is read).
size_t LineEndFrom(const TextIn& t, size_t p) {
    const char* base = t.Data.data();
    size_t n = t.End;
    if (p >= n) return n;
    const void* cr = std::memchr(base + p, '\r', n - p);
    size_t end = cr ? size_t(static_cast<const char*>(cr) - base) : n;
    if (t.Rules.BareLfEndsLine) {
        const void* lf = std::memchr(base + p, '\n', end - p);
        if (lf) end = size_t(static_cast<const char*>(lf) - base);
    }
    return end;
}

// Passes over the line end at Pos (CR, CR LF, or a bare LF where it counts).
void PassLineEnd(TextIn& t) {
    if (t.Data[t.Pos++] != '\r') return;
    if (t.Pos == t.End) Fill(t);
    if (t.Pos < t.End && t.Data[t.Pos] == '\n') ++t.Pos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ParseLenient(std::string_view word, int32_t& value) {
    size_t i = 0;
    bool neg = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) neg = word[i++] == '-';
    int64_t v = 0;
    for (; i < word.size() && IsDigit(word[i]); ++i) {
        v = v * 10 + (word[i] - '0');
        if (v > INT32_MAX) v = INT32_MAX + 1LL; // keeps growing no further
    }
    v = neg ? -v : v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = int32_t(v);
    return true;
}

} // namespace

bool ParseInt32(std::string_view word, int32_t& value) {
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word[0] == '-') return false;
    }
    if (word.empty()) return false;
    int32_t v = 0;
    auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return false;
    value = v;
    return true;
}

TextIn::~TextIn() { CloseSource(*this); }

bool TextOpen(TextIn& t, const std::string& path, TextRules rules) {
    // Only regular files are data. Asked before opening, so that a device
    // is never opened at all; asked again of what was opened, in case the
    // name changed meanwhile. O_NONBLOCK keeps a FIFO from blocking the open.
    struct stat st;
    if (PlatFiles.Stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) RunError(100, path, NotRegular);
    int fd;
    do fd = PlatFiles.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    if (PlatFiles.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        PlatFiles.Close(fd);
        RunError(100, path, NotRegular);
    }
    Start(t, path, rules);
    t.Fd = fd;
    t.Device = uint64_t(st.st_dev);
    t.Inode = uint64_t(st.st_ino);
    Fill(t);
    return true;
}

void TextFromString(TextIn& t, std::string data, TextRules rules, std::string name) {
    Start(t, std::move(name), rules);
    Load(t, std::move(data));
}

bool TextEof(TextIn& t) { return t.Failed || (t.Pos >= t.End && !Fill(t)); }

size_t TextAhead(TextIn& t, size_t want) {
    while (t.End - t.Pos < want && Fill(t)) {
    }
    return t.End - t.Pos;
}

void TextSkipToEnd(TextIn& t) {
    do t.Pos = t.End;
    while (Fill(t));
}

void TextSkipLine(TextIn& t) {
    if (t.Failed) return;
    for (;;) {
        size_t e = LineEndFrom(t, t.Pos);
        if (e < t.End) {
            t.Pos = e;
            PassLineEnd(t);
            return;
        }
        t.Pos = t.End;
        if (!Fill(t)) return;
    }
}

std::string_view TextReadLineView(TextIn& t) {
    if (TextEof(t)) return {};
    for (;;) {
        size_t e = LineEndFrom(t, t.Pos);
        // A CR as the last byte read may have its LF in the next block.
        bool lfUnseen = e + 1 == t.End && t.Data[e] == '\r' && t.Fd >= 0;
        if ((e < t.End && !lfUnseen) || t.Fd < 0) {
            std::string_view line(t.Data.data() + t.Pos, std::min(e - t.Pos, MaxLine));
            t.Pos = e;
            if (e < t.End) PassLineEnd(t);
            return line;
        }
        if (t.End - t.Pos > MaxLine) {
            // Longer than what is kept of it: the rest is passed over.
            t.LongLine.assign(t.Data, t.Pos, MaxLine);
            t.Pos += MaxLine;
            TextSkipLine(t);
            return t.LongLine;
        }
        Fill(t);
    }
}

std::string TextReadLine(TextIn& t) { return std::string(TextReadLineView(t)); }

int32_t TextReadNumber(TextIn& t) {
    if (t.Failed) return 0;
    for (;;) {
        while (t.Pos < t.End && static_cast<unsigned char>(t.Data[t.Pos]) <= 0x20) ++t.Pos;
        if (t.Pos < t.End) break;
        if (!Fill(t)) return 0;
    }
    // The word, of which the first MaxNumberWord bytes count.
    char word[MaxNumberWord];
    size_t len = 0;
    for (;;) {
        size_t start = t.Pos;
        while (t.Pos < t.End && static_cast<unsigned char>(t.Data[t.Pos]) > 0x20) ++t.Pos;
        size_t take = std::min(t.Pos - start, MaxNumberWord - len);
        std::memcpy(word + len, t.Data.data() + start, take);
        len += take;
        if (t.Pos < t.End || !Fill(t)) break;
    }
    int32_t value = 0;
    std::string_view w(word, len);
    bool ok = t.Rules.LenientNumbers ? ParseLenient(w, value) : ParseInt32(w, value);
    if (!ok) {
        if (t.Rules.StopOnError) {
            if (t.BeforeBadNumber) t.BeforeBadNumber(t);
            RunError(106, t.Name);
        }
        t.Failed = true;
        return 0;
    }
    // Most number lines end right after their word.
    if (t.Pos + 1 < t.End && t.Data[t.Pos] == '\r' && t.Data[t.Pos + 1] == '\n')
        t.Pos += 2;
    else
        TextSkipLine(t);
    return value;
}
