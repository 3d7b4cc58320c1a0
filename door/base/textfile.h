// The one reader of DOS text files: the character file, the configuration
// file and the text drop files. What differs between them is a parameter:
// whether a bare LF ends a line, how strict number words are, and whether a
// bad number stops the program at once or is remembered for later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TextRules {
    // A LF that does not follow a CR ends a line too (drop files and the
    // configuration file as written on Linux). Otherwise it is a character.
    bool BareLfEndsLine = false;
    // Number words: strict means the whole word must be an integer;
    // lenient reads the leading (signed) digits and ignores the rest, a word
    // with no leading digit reading as 0.
    bool LenientNumbers = false;
    // A bad number ends the program at once with run-time error 106 naming
    // the file; otherwise the failure is remembered (TextIn::Failed) and
    // every later read gives an empty text or 0.
    bool StopOnError = true;
};

// The character file's rules.
constexpr TextRules CharFileRules{false, false, true};
// The configuration file's rules.
constexpr TextRules ConfigRules{true, false, false};
// The text drop files' rules.
constexpr TextRules DropFileRules{true, true, false};

// A text being read. From a file it is read in blocks as the reading goes
// on, so that memory does not grow with the file: Data holds the part not
// yet passed over (and room for the next block); from a string it holds the
// whole text.
struct TextIn {
    TextIn() = default;
    ~TextIn();
    TextIn(const TextIn&) = delete;
    TextIn& operator=(const TextIn&) = delete;

    std::string Name;  // file name, for the run-time error
    TextRules Rules;
    // Data[Pos, End) is what is read and not yet passed over; the text ends
    // at its first 0x1A. Data holds at least TextSlack bytes after End, so
    // that a scan may read a whole word of bytes past the end.
    std::string Data;
    size_t Pos = 0;
    size_t End = 0;
    bool Failed = false;
    // The file, while it may hold more; -1 once its end is read (or for a
    // string).
    int Fd = -1;
    // Which file it is (from the open), so two readers can tell they read
    // the same one.
    uint64_t Device = 0, Inode = 0;
    // What the text read so far holds: NUL bytes, CRs, LFs.
    bool HasNul = false, HasCr = false, HasLf = false;
    // Called before a bad number stops the program, when set: the reader
    // can first look at the whole text for a better reason.
    void (*BeforeBadNumber)(TextIn&) = nullptr;
    // A line longer than the part kept in Data, cut to 255 characters.
    std::string LongLine;
};

constexpr size_t TextSlack = 64;

// The size of the blocks a file is read in (tests make it small to move the
// block ends about).
inline size_t TextBlockSize = 64 * 1024;

// Opens the file and reads its first block into t. False when it cannot be
// opened; errno tells why. A path that names something other than a regular
// file (a directory, FIFO, device or socket) ends the program with run-time
// error 100 naming it, as does a read error after opening.
bool TextOpen(TextIn& t, const std::string& path, TextRules rules);
// The same rules over text already in memory (tests, the fuzzer).
void TextFromString(TextIn& t, std::string data, TextRules rules, std::string name = {});

// True at the end of the text.
bool TextEof(TextIn& t);
// Reads a line: at most its first 255 characters; the rest and the line end
// are passed over. At the end of the file: empty.
std::string TextReadLine(TextIn& t);
// The same line as a view, no copy; valid until the next read from t.
std::string_view TextReadLineView(TextIn& t);
// Passes over the rest of the current line and its line end.
void TextSkipLine(TextIn& t);
// Reads a number word (skipping every byte up to 0x20 before it, across
// lines), then passes over the rest of its line. At the end of the file: 0.
// The value is 32-bit; 16-bit fields keep its low 16 bits.
int32_t TextReadNumber(TextIn& t);
// Reads on until at least `want` bytes wait unread in Data (or the text
// ends); returns how many wait. For readers that scan whole records at once.
size_t TextAhead(TextIn& t, size_t want);
// Reads the rest of the text without keeping it (HasNul, HasCr and HasLf
// then speak for the whole text).
void TextSkipToEnd(TextIn& t);

// Parses a whole word as a signed 32-bit decimal integer. False when it is
// not one.
bool ParseInt32(std::string_view word, int32_t& value);
