// The seam between the door and the machine. Everything above it sees the
// machine as the PC had it: an 80 x 25 video memory it owns itself, BIOS-style
// keys, a time-of-day clock, the caller's line and a way to run a program.
// platform/posix/ is the real machine; platform/fake/ the tests' stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;

// One cell of the video memory: a code page 437 byte and a PC attribute
// (bits 0-2 foreground, 3 bright, 4-6 background, 7 blink).
struct Cell {
    uint8_t Ch = ' ';
    uint8_t Attr = 7;
};

// ---- Local screen -------------------------------------------------------

// Result of opening the local screen.
enum class ScreenOpenResult {
    Opened,    // the sysop's terminal mirrors the video memory
    NoTerminal,// no terminal: the program runs without a local screen
    TooSmall,  // a terminal smaller than 80 x 25; PlatScreenMessage tells why
};

// Takes over the sysop's terminal for the 80 x 25 mirror. Safe to call twice.
ScreenOpenResult PlatScreenOpen();
// What PlatScreenOpen would find (no terminal, or one too small), without
// touching the terminal: for a check before anything is asked at the console.
ScreenOpenResult PlatScreenCheck();
// The one-line reason when PlatScreenOpen or PlatScreenCheck found no
// screen to open (empty otherwise).
std::string PlatScreenMessage();
// Gives the terminal back in the state it was found. Safe to call always.
void PlatScreenClose();
// Shows the video memory (ScreenRows rows of ScreenCols cells) and the cursor
// (1-based column and row of the whole screen). Cheap when little changed.
void PlatScreenShow(const Cell* cells, int cursorCol, int cursorRow, bool cursorVisible);
// The PC speaker.
void PlatBeep();
// A line of the program's own below the 80 x 25 mirror (code page 437),
// shown while the terminal has a 26th row.
void PlatScreenFooter(std::string_view cp437);

// ---- Local keyboard -----------------------------------------------------

// True when a key is waiting (never blocks).
bool PlatKeyPressed();
// The next key byte, as the BIOS gives it: a character, or 0 followed on the
// next call by the PC scan code of an extended key. Blocks until one comes.
uint8_t PlatReadKey();

// PC scan codes of the extended keys the door uses.
namespace Scan {
constexpr uint8_t AltD = 0x20;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F;
constexpr uint8_t F6 = 0x40, F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D;
constexpr uint8_t End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
constexpr uint8_t F11 = 0x85, F12 = 0x86;
} // namespace Scan

// ---- Clock ----------------------------------------------------------------

struct PlatTime {
    int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};
// The time of day.
PlatTime PlatGetTime();
// A pause of the given milliseconds (the fake's clock just moves on).
void PlatDelay(int ms);
// Milliseconds from an arbitrary start, never going back.
int64_t PlatMonotonicMs();
// Microseconds since 1970 by the machine's clock, shared by every program on
// it (the order of saves made on several nodes).
int64_t PlatWallClockUs();
// This program's process number (unique among the programs running).
int PlatProcessId();

// ---- Waiting --------------------------------------------------------------

// Blocks until a local key is waiting, a byte has arrived on the caller's
// line, the line's carrier was lost, an end was requested (PlatEndRequested),
// or timeoutMs passed. This is what keeps an idle door at no CPU. With
// wakeOnKeys false, local keys are left waiting (a wait for the caller's
// answer while the sysop has typed ahead); with wakeOnLine false, received
// bytes are (the door has no room for them yet), but a lost carrier still
// wakes it. A lost carrier wakes one wait, not every later one.
void PlatWaitEvent(int timeoutMs, bool wakeOnKeys = true, bool wakeOnLine = true);

// True once SIGHUP or SIGTERM arrived: the door ends as on a lost carrier.
bool PlatEndRequested();

// ---- The caller's line ----------------------------------------------------

// One line per call, of one of four kinds; all give the door the same calls
// below: received bytes, sending in blocks, carrier, and the wait.
enum class LineKind {
    Serial, // COM1-COM4: the host's serial devices (or those TVDOOR_COMn names)
    Telnet, // an inherited, connected socket speaking telnet
    Plain,  // a socket of plain bytes: inherited, or a connection the door makes
    Stdio,  // standard input and output: a terminal the door makes raw, or pipes
};

struct LineSpec {
    LineKind Kind = LineKind::Serial;
    int Port = 0;              // Serial: 1-4
    int Fd = -1;               // Telnet, Plain: the inherited socket (Plain with -1: connect)
    std::string Host, Service; // Plain without Fd: where to connect (a name or an address, a port)
    int InFd = 0, OutFd = 1;   // Stdio: the descriptors
};

// Opens the caller's line, closing one that is open (a serial port that is
// open already stays as it is). False when it cannot be opened; PlatComMessage
// then says why in one line (nothing for a port number outside 1-4). No kind
// but Serial opens a serial device. The host's descriptors are only borrowed:
// their modes are never changed (no O_NONBLOCK, no shutdown()) and closing
// the line leaves them open; a terminal on standard input or output is made
// raw (no echo, no CR or LF translation) and given back as it was found.
bool PlatLineOpen(const LineSpec& spec);
// The kind of the open line (Serial when none is open).
LineKind PlatLineKind();
// The caller's window size as its telnet client or its terminal last gave
// it; false when none is known.
bool PlatLineWindowSize(int& cols, int& rows);

// Opens COM1..COM4 (port 1-4), raw, DTR and RTS up, hardware (CTS) flow
// control: PlatLineOpen of a Serial spec. XON and XOFF arrive as ordinary
// bytes: the door's driver takes them out and holds output itself.
bool PlatComOpen(int port);
std::string PlatComMessage();
// Closes the line. A serial port keeps DTR up so the modem keeps the call,
// and the transmitter running for the BBS; a socket or terminal is left open
// for the host.
void PlatComClose();
// Sets rate and format (parity 0 none, 1 even, 2 odd). Rate 0 leaves the
// rate. Only a serial line has them.
void PlatComConfigure(int32_t rate, int dataBits, int parity, int stopBits);
// The caller is still there: DCD on a serial port (on a pseudo-terminal: the
// other side is open); no end of file, reset or hang-up on the other kinds.
bool PlatComCarrier();
// Takes up to max received bytes without waiting; returns how many. On a
// telnet line the protocol's commands are answered and never returned.
size_t PlatComRead(uint8_t* buf, size_t max);
// Hands bytes to the line, waiting up to timeoutMs for room; with
// wakeOnInput it returns as soon as a byte has arrived, since that may be an
// XOFF. Returns how many bytes the line took.
size_t PlatComWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput);
// Stops a serial line's transmitter at once (as a received XOFF did on the
// PC), or starts it again; bytes already handed over wait in the device.
// The other kinds have no transmitter to stop: the door holds its sends.
void PlatComHoldOutput(bool hold);
// Throws away what the line was handed but has not sent yet, as far as it
// can (a caller who holds output when the call ends gets none of it, and
// closing does not wait for it).
void PlatComDropOutput();

// ---- The sysop's watch ---------------------------------------------------
// Without a local screen the door offers the mirror and the local keyboard
// on a Unix-domain socket instead (the protocol is in platform/watch.h): a
// watcher gets the video memory as PlatScreenShow is given it, and its keys
// come out of PlatKeyPressed and PlatReadKey as local keys.

// What the node list shows of a call.
struct WatchInfo {
    int Node = 0;
    std::string Caller, Alias; // code page 437
    int MinutesOn = 0, MinutesLeft = 0;
    std::string Mode;          // socket, stdio or serial
};

// Listens on socketPath (created mode 0600; a killed door's socket there is
// replaced, anything else there is left alone). False with the reason in
// PlatWatchMessage when it cannot.
bool PlatWatchOpen(const std::string& socketPath);
std::string PlatWatchMessage();
// The call's info for the node list and the watchers.
void PlatWatchSetInfo(const WatchInfo& info);
// True while a watcher that may type is attached.
bool PlatWatchTyping();
// Tells the watchers why the door ends (quit, idle, time, carrier, F9,
// error), closes them and removes the socket. Safe to call always.
void PlatWatchClose(std::string_view reason);

// ---- Multitaskers ---------------------------------------------------------

// What the machine answers to the three queries that tell DOS multitaskers
// apart: AL after service 2Bh with AX 2B01h, CX 4445h, DX 5351h; AL after
// multiplex 2Fh with AX 1600h; the DOS version. Plain DOS answers FFh, 00h.
struct PlatDosAnswers {
    uint8_t DesqviewAl = 0xFF;
    uint8_t WindowsAl = 0x00;
    uint8_t DosMajor = 5, DosMinor = 0;
};
PlatDosAnswers PlatQueryDos();
// Gives the rest of the time slice back the way multitasker kind 1-4 takes it.
void PlatReleaseTimeSlice(int kind);

// ---- Shared files -----------------------------------------------------------

// Takes an exclusive flock() on the open file, waiting up to timeoutMs for
// the program that holds it. Waiters are woken by the release itself, so a
// program that takes the lock again and again cannot keep another out.
// Returns 0, or the errno of the failure (EWOULDBLOCK on time-out). A
// timeoutMs of 0 only tries.
int PlatLockExclusive(int fd, int timeoutMs);
// The same for a shared flock(): every waiter for it is let in at once when
// the exclusive holder lets go.
int PlatLockShared(int fd, int timeoutMs);

// ---- Plain console --------------------------------------------------------
// The sysop's console before and after the 80 x 25 mirror runs (start-up
// messages, the local logon, the utilities). Texts are code page 437 bytes.

void PlatConsoleWrite(std::string_view cp437);
// Reads one line typed at the console, without its line end. False at the end
// of input (no console, or it was closed).
bool PlatConsoleReadLine(std::string& line);
// Clears the console (when it is a terminal).
void PlatConsoleClear();
// Sets the console's text colour to a PC colour 0-15 (when it is a terminal).
void PlatConsoleColor(int pcColor);

// ---- Running programs -----------------------------------------------------

// Runs the program at the given path with no arguments, with the sysop's
// terminal handed over to it and taken back after; waits for it to end.
// The banner (code page 437 text) is written on the handed-over terminal
// first. Returns its exit status, or -1 when it could not be started.
int PlatRunProgram(const std::string& program, std::string_view banner = {});

// ---- Installed files -------------------------------------------------------

// The directory of the files installed beside the programs (instruct.doc):
// the one the build names, taken relative to the running program's own
// directory when it is a relative path, so an installed tree still finds its
// files after it is moved or unpacked under another root.
std::string PlatShareDir();
