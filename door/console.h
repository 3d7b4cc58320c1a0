// The door console's internal operations shared by its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every byte of text through the local ANSI interpreter.
void LocalWrite(std::string_view text);
// Every byte of text to the caller (only called in remote mode).
void RemoteWrite(std::string_view text);
// The ANSI colour sequence for a PC attribute: always a reset, then both colours.
std::string AnsiColorCode(uint8_t attr);
// True when BaudRate is not 0.
bool RemoteMode();
// Brings both ends up to date before a wait: the local mirror and the line.
void DoorFlush();

// ---- Time (seconds since midnight)
struct CallStartTime {
    int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};
extern CallStartTime CallStart;
// Sets CallStart from the clock.
void MarkCallStart();
int32_t ClockSeconds();
// Seconds from one clock reading to a later one, across midnight once.
int32_t SecondsSince(int32_t from, int32_t now);
// Milliseconds until the clock's seconds next change: the earliest moment a
// waiting loop's time rules can say something new.
int UntilNextSecond();

// How the program ended from the key wait: the message on row 23.
[[noreturn]] void DoorEndWithMessage(const std::string& message, bool pause);
