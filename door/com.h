// The caller's line, of whatever kind the platform opened (serial port,
// socket, standard input and output), with the door's 1024-byte receive ring
// and its own XON/XOFF flow control. A buffer and driver: it never waits for
// the caller and never ends the program; the door's waits are door/wait.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Output waits for CTS and honours the caller's XOFF; nothing turns them off.
constexpr bool CtsFlow = true, XonXoffFlow = true;

constexpr uint16_t RxSize = 1024;
// Room for bytes read ahead of the ring; the device is read only when at
// least RxReadAtLeast of it is free, so that a caller who keeps sending
// costs one read per block, not one per byte taken.
constexpr uint16_t RxPendingSize = 4096, RxReadAtLeast = 1024;

// The driver's whole state, as at program start: closed, ring empty.
struct ComState {
    bool ComIsOpen = false;
    // An XOFF came from the caller and neither an XON nor any other byte since.
    bool XoffHeld = false;
    // The receive ring: RxHead is the next byte to take, RxTail the next to
    // fill; head = tail is empty, so at most RxSize - 1 bytes wait unread.
    uint8_t RxBuffer[RxSize] = {};
    uint16_t RxHead = 0, RxTail = 0;
    // Ordinary bytes read from the device behind a full ring, oldest first,
    // Pending[PendingStart, PendingStart + PendingCount): the device is read
    // in blocks, and an XON or XOFF behind the unread bytes still acts. They
    // go into the ring as soon as there is room.
    uint8_t Pending[RxPendingSize] = {};
    uint16_t PendingStart = 0, PendingCount = 0;
    // Whether the device's transmitter is stopped for XoffHeld.
    bool DeviceHeld = false;
    // The call ended while the caller held output: nothing more is sent.
    bool OutputDropped = false;
    // Output collected by ComSendChar for the next write.
    std::string TxBuffer;
    // The format last set; a rate change alone keeps it.
    int DataBits = 8, Parity = 0, StopBits = 1;
};
extern ComState Com;

void ComOpen(int16_t port);
// Opens the caller's line of another kind (a socket, standard input and
// output) with the same ring and flow control; false when it cannot be
// opened (PlatComMessage says why). True at once when a line is open.
bool ComOpenLine(const LineSpec& spec);
void ComClose();
void ComConfigure(int32_t rate, int dataBits, int parity, int stopBits);
// A rate of 0 (or below) changes nothing.
void ComSetRate(int32_t rate);
// Data bits 5-8, parity 0 none, 1 even, 2 odd, stop bits 1-2; any value out
// of range changes nothing.
void ComSetFormat(int dataBits, int parity, int stopBits);
bool ComCharReady();
bool ComCarrier();
// 255 when the ring is empty.
uint8_t ComReadChar();
// The next byte already in the ring, without reading the device (which a
// burst of keys needs only once the ring is empty); -1 when there is none.
// Inline, like ComHasOutput: a flooding caller's keys come by the million.
inline int ComTakeBuffered() {
    if (Com.RxHead == Com.RxTail) return -1;
    uint8_t c = Com.RxBuffer[Com.RxHead];
    Com.RxHead = uint16_t((Com.RxHead + 1) % RxSize);
    return c;
}
// The caller's bytes received and not yet taken: the ring and the bytes
// read behind it.
inline size_t ComBacklog() {
    return size_t((Com.RxTail - Com.RxHead + RxSize) % RxSize) + Com.PendingCount;
}
// Whether output waits for ComFlush.
inline bool ComHasOutput() { return !Com.TxBuffer.empty(); }
// Takes what has been received (the ring, and the bytes read behind it),
// at most max bytes, oldest first, without reading the line: a flood the
// caller keeps up cannot hold the door here or grow what it takes.
std::string ComTakeReceived(size_t max);
// Puts bytes back in front of what was received, to be read first and in
// their order (the caller's keys the terminal probe took with its answer);
// what does not fit in the ring and the room behind it is dropped.
void ComUnread(const std::string& bytes);
void ComSendChar(uint8_t c);
// What ComFlush left: all sent (or dropped, with nobody to take it), or
// the rest held because the caller holds output (XOFF), found so at once or
// after sending some.
enum class ComFlushResult { Done, Held, HeldAfterSending };
// Sends what ComSendChar collected, as fast as the line takes it. While the
// caller holds output it sends nothing and returns (the rest stays for the
// next flush); without a carrier, at an end request, or when the line took
// nothing for the whole budget, the rest is dropped.
ComFlushResult ComFlush();
// False while the door takes nothing more from the line: a wait must not
// wake for bytes the door will not take, or it would spin.
bool ComCanTake();
// The call is ending: when the caller holds output, what is held (here and
// in the device) is dropped and nothing more is sent, so that the end never
// waits for an XON that may not come.
void ComDropHeldOutput();
// Back to the program-start state: closed, ring empty, and the PC's port
// values (PcPort) cleared.
void ComReset();
