// The tests' stand-in for the machine: scripted local keys, a virtual clock
// that every delay and wait moves on at once, a settable carrier and a
// captured caller's line. Nothing here sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Fake {

// Back to a fresh machine: no keys, clock at 12:00:00.00, line closed,
// carrier up, no console input, nothing captured.
void Reset();

// ---- Clock
void SetTime(int hour, int minute, int second, int hundredths = 0);
// Moves the clock on (wraps at midnight like the PC clock).
void Advance(int64_t ms);
// Milliseconds since Reset (not wrapped).
int64_t NowMs();

// ---- Local keyboard
// Keys available at once (or, with atMs, once the clock has reached that
// many milliseconds since Reset).
void Keys(const std::string& bytes, int64_t atMs = -1);
// An extended key (0 then the scan code).
void ExtKey(uint8_t scan, int64_t atMs = -1);
// Local key bytes not yet read.
size_t KeysLeft();

// ---- The caller's line
// Bytes arriving from the caller (at once, or at a given time).
void LineIn(const std::string& bytes, int64_t atMs = -1);
void SetCarrier(bool up);
// The carrier drops once the clock reaches atMs.
void DropCarrierAt(int64_t atMs);
// What the door has sent to the caller so far; ClearLineOut empties it.
const std::string& LineOut();
void ClearLineOut();
// Port number opened by PlatComOpen (0 when closed or another kind is open)
// and the last configuration.
int OpenPort();
// Whether a line of any kind is open, and the LineSpec that PlatLineOpen (or
// PlatComOpen) was last given.
bool LineIsOpen();
const LineSpec& OpenedLine();
// Every spec PlatLineOpen (or PlatComOpen) was given, oldest first.
const std::vector<LineSpec>& LinesOpened();
// The next opens fail with this message (an empty one: they open again).
void FailLineOpen(const std::string& message);
// The caller's window size PlatLineWindowSize gives; 0 x 0: none known.
void SetWindowSize(int cols, int rows);
int32_t ConfiguredRate();
// How many PlatComWrite calls were made (a write is one system call).
int LineWrites();
// The line takes nothing until the clock reaches untilMs (no CTS).
void StickLine(int64_t untilMs);
// Whether the door has stopped the transmitter for an XOFF.
bool OutputHeld();
// How often the door threw away what the line had not sent yet.
int OutputDrops();

// ---- Multitaskers
void SetDosAnswers(const PlatDosAnswers& answers);
// PlatReleaseTimeSlice calls for a kind other than 0.
int TimeSliceReleases();

// ---- Plain console
void ConsoleIn(const std::string& line);   // one line the sysop types
const std::string& ConsoleOut();          // everything written to the console

// ---- Local screen
// How often PlatScreenOpen was called.
int ScreenOpens();
// What PlatScreenOpen and PlatScreenCheck find from now on (a terminal that
// opens, after Reset) and the reason PlatScreenMessage gives when not.
void SetScreen(ScreenOpenResult result, const std::string& message = {});
// The last picture shown with PlatScreenShow, and the cursor.
const std::vector<Cell>& Shown();
int ShownCursorCol();
int ShownCursorRow();
int Beeps();

// ---- The sysop's watch
// Whether PlatWatchOpen succeeds (it does unless a test says otherwise).
// While the watch is open, the scripted local keys are a typing watcher's.
void AllowWatch(bool allowed);
// Where the door opened its watch (empty: it did not), what it last told
// the watchers of the call, and why it closed it (empty: not closed).
const std::string& WatchOpenedAt();
const WatchInfo& WatchInfoGiven();
const std::string& WatchClosedWith();

// ---- Programs
// Paths handed to PlatRunProgram (its banner goes to ConsoleOut), and the
// status the next runs return.
const std::vector<std::string>& ProgramsRun();
void SetProgramStatus(int status);

// ---- Programs: what a run does (the sysop shell's tests)
// The next runs call action in place of the program (it may change the
// current directory, look at the screens, schedule bytes from the caller);
// Reset forgets it.
void SetProgramAction(std::function<void()> action);
// Runs at every step (20 ms of the clock) of a wait for a lock another
// program holds: the tests' other node, writing or letting go.
void SetLockWaitAction(std::function<void()> action);

// ---- Installed files
// The directory PlatShareDir gives (none after Reset).
void SetShareDir(const std::string& dir);

} // namespace Fake
