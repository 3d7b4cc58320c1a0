#include "door/textfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "door/halt.h"

namespace {

constexpr size_t MaxLine = 255;
constexpr size_t MaxNumberWord = 32;

void Load(TextIn& t, std::string data) {
    size_t eof = data.find('\x1a');
    if (eof != std::string::npos) data.resize(eof);
    t.Data = std::move(data);
    t.Pos = 0;
    t.Failed = false;
}

// Is the byte at p a line end, and how long is it?
size_t LineEndAt(const TextIn& t, size_t p) {
    char c = t.Data[p];
    if (c == '\r') return (p + 1 < t.Data.size() && t.Data[p + 1] == '\n') ? 2 : 1;
    if (c == '\n' && t.Rules.BareLfEndsLine) return 1;
    return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ParseLenient(const std::string& word, int32_t& value) {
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

bool ParseInt32(const std::string& word, int32_t& value) {
    size_t i = 0;
    bool neg = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) neg = word[i++] == '-';
    if (i == word.size()) return false;
    int64_t v = 0;
    for (; i < word.size(); ++i) {
        if (!IsDigit(word[i])) return false;
        v = v * 10 + (word[i] - '0');
        if (v > INT32_MAX + 1LL) return false;
    }
    v = neg ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = int32_t(v);
    return true;
}

bool TextOpen(TextIn& t, const std::string& path, TextRules rules) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data.append(buf, n);
        if (data.find('\x1a', data.size() - n) != std::string::npos) break;
    }
    bool bad = std::ferror(f);
    int err = errno;
    std::fclose(f);
    t.Name = path;
    t.Rules = rules;
    if (bad) RunError(RunErrorCodeFor(err) == 2 ? 100 : RunErrorCodeFor(err), path);
    Load(t, std::move(data));
    return true;
}

void TextFromString(TextIn& t, std::string data, TextRules rules, std::string name) {
    t.Name = std::move(name);
    t.Rules = rules;
    Load(t, std::move(data));
}

bool TextEof(const TextIn& t) { return t.Failed || t.Pos >= t.Data.size(); }

void TextSkipLine(TextIn& t) {
    if (t.Failed) return;
    while (t.Pos < t.Data.size()) {
        size_t e = LineEndAt(t, t.Pos);
        if (e) {
            t.Pos += e;
            return;
        }
        ++t.Pos;
    }
}

std::string TextReadLine(TextIn& t) {
    if (t.Failed) return {};
    size_t start = t.Pos;
    size_t end = start;
    while (end < t.Data.size() && !LineEndAt(t, end)) ++end;
    std::string line = t.Data.substr(start, std::min(end - start, MaxLine));
    t.Pos = end;
    TextSkipLine(t);
    return line;
}

int32_t TextReadNumber(TextIn& t) {
    if (t.Failed) return 0;
    while (t.Pos < t.Data.size() && static_cast<unsigned char>(t.Data[t.Pos]) <= 0x20) ++t.Pos;
    if (t.Pos >= t.Data.size()) return 0;
    size_t start = t.Pos;
    while (t.Pos < t.Data.size() && static_cast<unsigned char>(t.Data[t.Pos]) > 0x20) ++t.Pos;
    std::string word = t.Data.substr(start, std::min(t.Pos - start, MaxNumberWord));
    int32_t value = 0;
    bool ok = t.Rules.LenientNumbers ? ParseLenient(word, value) : ParseInt32(word, value);
    if (!ok) {
        if (t.Rules.StopOnError) RunError(106, t.Name);
        t.Failed = true;
        return 0;
    }
    TextSkipLine(t);
    return value;
}
