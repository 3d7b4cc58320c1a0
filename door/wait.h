// The door's waits, all in one place: the key wait, the caller's hold of
// output (XOFF), pauses, the chat's turns, the probe's wait for an answer
// and the skip of a key's sequence. Each watches the call the same way (the
// caller's line, the end request, the idle minutes and the caller's time,
// the sysop's keys that act at once) and ends the call here, with its
// message. What they wait on never waits itself: the line (door/com.h), the
// screen and the decoders only take and give bytes (the grammar of a key's
// sequence, platform/keydecode.h, is fed the bytes these waits give, each
// within its gap).
#pragma once

#include <cstdint>
#include <string>

#include "door/base/halt.h"

// ---- The call's limits while the door waits

// The idle minutes of one wait, counted from Mark.
struct CallLimits {
    int32_t Mark = 0;
    int Idle = 0;
};
// Starts the idle count afresh and refreshes the status line's figures.
void LimitsStart(CallLimits& limits);
// One look at the limits: each idle minute redraws the status line; the
// third, or no minute left, ends the call with its message.
void LimitsCheck(CallLimits& limits);

// How the program ended from a wait: the message on row 23. Output a caller
// holds back (XOFF) is dropped first: it could never be sent. reason is the
// end's for the log.
[[noreturn]] void DoorEndWithMessage(const std::string& message, bool pause, EndReason reason);

// A hang-up or a termination signal: the call is over.
bool LineGone();
// Ends the call of a caller who has gone, as a lost carrier, with its
// message ("Loss of Carrier Detected! ...").
[[noreturn]] void DoorEndForLineGone();

// ---- Output

// Brings both ends up to date: the local mirror and the line. While the
// caller holds output it waits, watching the call as a key wait does.
void DoorFlush();
// A pause in which nothing is sent; the screens are brought up to date first.
void DoorDelay(int ms);
// A pause that keeps taking the caller's bytes (and so sees an XOFF at
// once); one for a caller who has hung up is over at once.
void WaitPause(int ms);

// ---- The caller's bytes

// Waits up to seconds for a received byte: 0-255, or -1 on time-out. Ends
// the program at once when the carrier drops.
int16_t WaitLineByte(int16_t seconds);
// The caller's next byte within gapMs (a sequence's gap, KeySequenceGapMs):
// -1 when none comes, or when a local key or the line's end wants the key
// wait's attention.
int WaitSequenceByte(int gapMs);

// ---- Keys

// One key from the caller or the local keyboard, and whether it came from
// the caller; -1 when a sysop's key asked for what the wait does not run
// itself (the chat or the shell: Status.Asked says which). Ends the program
// itself on carrier loss, three idle minutes, time used up and F9.
int WaitKey(bool& fromCaller);
// Nothing to do before the next key, byte or second: both ends are brought
// up to date and the door sleeps until one of them.
void WaitTurn();
