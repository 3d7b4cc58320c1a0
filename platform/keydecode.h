// What a terminal sends, read one byte at a time. Two parts:
//
// The grammar of an escape sequence after its ESC: ESC [ (parameters,
// intermediates, a final byte), ESC O (the same), the Linux console's
// ESC [ [ and a letter, ESC with intermediates and a final byte, and ESC
// with one character (ALT and a key). It says what a complete one was: a
// key (in BIOS form), a cursor position report with its numbers, or a
// sequence that is neither. The door reads the caller's sequences at its
// text prompts and the probe's answer with it.
//
// The decoder of the sysop's keys over that grammar: it turns what the
// local terminal sends into keys as the PC BIOS gives them, a character
// byte, or 0 followed by a PC scan code.
//
// Pure: no terminal needed, time is passed in by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// The longest pause between two bytes of one key's sequence, on the sysop's
// terminal and on the caller's line alike: a terminal sends them together,
// but a slow line or a network may split them. A lone ESC waits this long
// before it counts as typed alone.
constexpr int KeySequenceGapMs = 250;
// A key's sequence is short: one with more parameters (or intermediates)
// than this is no key.
constexpr int KeySequenceMaxParams = 32;
// A cursor position report (ESC [ row ; col R) is shorter than this.
constexpr size_t PositionReportMax = 16;

// ---- The grammar of one sequence

// Where a sequence is: its ESC alone, ESC [, its parameters, ESC O and its
// parameters, ESC [ [, ESC and intermediates.
enum class KeySeqState : uint8_t { Esc, CsiStart, Csi, Ss3, Linux, Intermediates };

// One sequence being read, from just after its ESC. A fresh one reads the
// next sequence; KeySequenceFeed starts afresh itself once one has ended.
struct KeySequence {
    KeySeqState State = KeySeqState::Esc;
    std::string Body; // what came after the ESC, up to the cap
    int Params = 0;   // parameters or intermediates so far
};

enum class KeySeqStep : uint8_t {
    More,    // the byte belongs to it; more is to come
    Done,    // the byte ended it (What says what it was)
    Broken,  // the byte is no part of it: the sequence ended before it, and
             // the byte is read afresh (LoneEsc: all there was is the ESC)
    TooLong, // the byte took it past the cap: it is no key. A reader that
             // blocks on it breaks it off here (the byte is then read
             // afresh); one that does not may feed on, and the rest is
             // taken up to its end, which gives Done and Unknown.
};

enum class KeySeqWhat : uint8_t { Key, Report, Unknown };

struct KeySeqResult {
    KeySeqStep Step = KeySeqStep::More;
    bool LoneEsc = false;        // Broken: the ESC, a key of its own
    KeySeqWhat What = KeySeqWhat::Unknown; // Done
    // Done: the keys it stands for as the BIOS gives them (for a Key; a
    // report from row 1 is a function key with a modifier too, ESC [ 1 ; 2 R
    // is SHIFT+F3, and holds that), and a report's numbers.
    std::string Keys;
    int Row = 0, Col = 0;
};

// Takes the byte after the sequence's bytes so far.
KeySeqResult KeySequenceFeed(KeySequence& s, uint8_t byte);
// Whether the open sequence may still become a position report; false once
// it holds a byte a report never does, or is as long as none is.
bool KeySequenceMayBeReport(const KeySequence& s);

// ---- The sysop's keys

struct KeyDecoder {
    bool InSequence = false;  // an escape sequence is open: Seq (a runaway is taken to its end)
    KeySequence Seq;
    std::string Utf8;         // an unfinished UTF-8 character
    int64_t LastByteMs = 0;   // when the open sequence's or character's last byte came
    std::deque<uint8_t> Out;  // decoded key bytes, oldest first
};

// Takes one byte from the terminal, received at nowMs.
void KeyDecoderFeed(KeyDecoder& d, uint8_t byte, int64_t nowMs);
// Settles an unfinished sequence once the gap has passed since its last byte.
void KeyDecoderExpire(KeyDecoder& d, int64_t nowMs);
// When KeyDecoderExpire has something to settle, or -1 when nothing pends.
int64_t KeyDecoderDeadline(const KeyDecoder& d);
// Feeds every byte at time 0 and settles what is left: the key bytes for a
// complete burst of input.
std::string KeyDecodeAll(std::string_view bytes);
