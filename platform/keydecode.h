// Turns the bytes a terminal sends for key presses into keys as the PC BIOS
// gives them: a character byte, or 0 followed by a PC scan code. Pure: no
// terminal needed, time is passed in by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// How long a lone ESC (or a lone byte of a split sequence) waits for the
// rest of a sequence before it counts as typed by itself.
constexpr int KeyEscDelayMs = 150;

struct KeyDecoder {
    std::string Pending;       // an unfinished escape sequence or UTF-8 character
    int64_t PendingSinceMs = 0; // when its first byte came
    std::deque<uint8_t> Out;   // decoded key bytes, oldest first
};

// Takes one byte from the terminal, received at nowMs.
void KeyDecoderFeed(KeyDecoder& d, uint8_t byte, int64_t nowMs);
// Settles an unfinished sequence once the ESC delay has passed.
void KeyDecoderExpire(KeyDecoder& d, int64_t nowMs);
// When KeyDecoderExpire has something to settle, or -1 when nothing pends.
int64_t KeyDecoderDeadline(const KeyDecoder& d);
// Feeds every byte at time 0 and settles what is left: the key bytes for a
// complete burst of input.
std::string KeyDecodeAll(std::string_view bytes);
