// The serial line to the caller. Received bytes come from the platform's
// device into the door's 1024-byte ring whenever the door looks at the line
// (every key wait, pause and send does), read in blocks; XON and XOFF are
// taken out there and hold or release output. Output is collected and handed
// to the device in large writes. Either way one system call per character
// would make a screen, or a caller typing ahead, cost thousands of them.
#include "door/com.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "door/base/caller.h"
#include "door/base/charset.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "door/log.h"
#include "door/pcport.h"
#include "platform/platform.h"

ComState Com;

namespace {

const DoorResetEntry ComResetEntry(ComReset);

constexpr uint8_t Xon = 0x11, Xoff = 0x13;

// A write is made when the output collected by ComSendChar grows past this.
constexpr size_t TxFlushAt = 4096;

// The time a byte may wait for the line before the rest is dropped: the
// 2160 ticks of the PC timer (18.2065 a second) a stuck modem was allowed.
constexpr int SendBudgetMs = 118637;
// How long one write may wait for the line before the carrier is looked at.
constexpr int CarrierPollMs = 250;

uint16_t RingUsed() { return uint16_t((Com.RxTail - Com.RxHead + RxSize) % RxSize); }

uint16_t PendingFree() { return uint16_t(RxPendingSize - Com.PendingCount); }

// Moves waiting bytes into the ring as far as it has room.
void PendingToRing() {
    while (Com.PendingCount > 0 && RingUsed() < RxSize - 1) {
        size_t run = std::min<size_t>(Com.PendingCount, size_t(RxSize - 1 - RingUsed()));
        run = std::min<size_t>(run, size_t(RxSize - Com.RxTail)); // up to the ring's wrap
        std::memcpy(Com.RxBuffer + Com.RxTail, Com.Pending + Com.PendingStart, run);
        Com.RxTail = uint16_t((Com.RxTail + run) % RxSize);
        Com.PendingStart = uint16_t(Com.PendingStart + run);
        Com.PendingCount = uint16_t(Com.PendingCount - run);
    }
    if (Com.PendingCount == 0) Com.PendingStart = 0;
}

// Received bytes, as the receive interrupt handled them: XOFF holds the
// output, XON and every other byte release it; only other bytes are kept.
void Receive(const uint8_t* bytes, size_t n) {
    bool utf8 = LineUtf8();
    if (Com.PendingStart + Com.PendingCount + n + (utf8 ? 1 : 0) > RxPendingSize) {
        std::memmove(Com.Pending, Com.Pending + Com.PendingStart, Com.PendingCount);
        Com.PendingStart = 0;
    }
    uint8_t* out = Com.Pending + Com.PendingStart + Com.PendingCount;
    uint8_t* next = out;
    std::string decoded;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = bytes[i];
        if (c == Xoff) {
            Com.XoffHeld = true;
            continue;
        }
        Com.XoffHeld = false;
        if (c == Xon) continue;
        if (!utf8) {
            *next++ = c;
            continue;
        }
        // The caller's UTF-8 goes in as code page 437: a byte gives nothing
        // (more of a character to come), one byte, or two (a broken
        // character's '?' and this one).
        decoded.clear();
        CharsetDecodeByte(LineCharset.In, c, decoded);
        for (char b : decoded) *next++ = uint8_t(b);
    }
    Com.PendingCount = uint16_t(Com.PendingCount + (next - out));
}

// Takes what the device holds into the ring, in blocks. Behind a full ring
// the bytes wait in Pending, and when that is full too the device keeps the
// caller's bytes (and the kernel's flow control takes over), so none is
// ever lost.
void ComPull() {
    if (!Com.ComIsOpen) return;
    PendingToRing();
    while (PendingFree() >= RxReadAtLeast) {
        uint8_t buf[RxPendingSize];
        // On a UTF-8 line a read's bytes may give one more than their
        // number (a broken character's '?'): one place stays spare.
        size_t want = PendingFree() - (LineUtf8() ? 1u : 0u);
        size_t n = PlatComRead(buf, want);
        Receive(buf, n);
        PendingToRing();
        if (n < want) break;
    }
    if (Com.DeviceHeld != Com.XoffHeld) {
        // The device stops sending at once; the door's own sends wait too.
        PlatComHoldOutput(Com.XoffHeld);
        Com.DeviceHeld = Com.XoffHeld;
    }
}

} // namespace

bool ComCanTake() { return PendingFree() >= RxReadAtLeast; }

namespace {

bool FormatValid(int dataBits, int parity, int stopBits) {
    return dataBits >= 5 && dataBits <= 8 && parity >= 0 && parity <= 2 && stopBits >= 1 && stopBits <= 2;
}

} // namespace

namespace {

// A line has just been opened: the ring empty, nothing held or dropped.
void ComStart() {
    Com.RxHead = Com.RxTail = 0;
    Com.PendingStart = Com.PendingCount = 0;
    Com.XoffHeld = Com.DeviceHeld = Com.OutputDropped = false;
    Com.TxBuffer.clear();
    Com.ComIsOpen = true;
}

} // namespace

void ComOpen(int16_t port) {
    if (Com.ComIsOpen || port < 1 || port > 4) return;
    PcPortSetUp(port, CallerInfo.NonstandardIrq);
    // A device that cannot be opened leaves the port closed, like a port
    // number outside 1-4, but the sysop is told why on the console (or
    // the BBS's log of the door's output) and in the door's log.
    if (!PlatComOpen(port)) {
        std::string message = "Cannot open " + PlatComMessage();
        PlatConsoleWrite("\xFE " + message + "\r\n");
        LogError(message);
        return;
    }
    PcPortOpened();
    ComStart();
}

bool ComOpenLine(const LineSpec& spec) {
    if (Com.ComIsOpen) return true;
    if (!PlatLineOpen(spec)) return false;
    ComStart();
    return true;
}

void ComClose() {
    if (!Com.ComIsOpen) return;
    ComFlush();
    Com.ComIsOpen = false;
    PcPortClosed();
    PlatComClose();
    Com.XoffHeld = Com.DeviceHeld = Com.OutputDropped = false;
}

void ComConfigure(int32_t rate, int dataBits, int parity, int stopBits) {
    if (!Com.ComIsOpen) return;
    ComSetRate(rate);
    ComSetFormat(dataBits, parity, stopBits);
}

void ComSetRate(int32_t rate) {
    if (rate <= 0) return;
    PcPortSetRate(rate);
    if (Com.ComIsOpen) PlatComConfigure(rate, Com.DataBits, Com.Parity, Com.StopBits);
}

void ComSetFormat(int dataBits, int parity, int stopBits) {
    if (!FormatValid(dataBits, parity, stopBits)) return;
    PcPortSetFormat(dataBits, parity, stopBits);
    Com.DataBits = dataBits;
    Com.Parity = parity;
    Com.StopBits = stopBits;
    if (Com.ComIsOpen) PlatComConfigure(0, dataBits, parity, stopBits);
}

bool ComCharReady() {
    ComPull();
    return Com.RxHead != Com.RxTail;
}

// Without an open port there is no carrier. A remote call whose port number
// was not 1-4 is thus treated as a lost carrier at its first key wait.
bool ComCarrier() { return Com.ComIsOpen && PlatComCarrier(); }

uint8_t ComReadChar() {
    ComPull();
    if (Com.RxHead == Com.RxTail) return 255;
    uint8_t c = Com.RxBuffer[Com.RxHead];
    Com.RxHead = uint16_t((Com.RxHead + 1) % RxSize);
    return c;
}

std::string ComTakeReceived(size_t max) {
    std::string out;
    while (out.size() < max) {
        int c = ComTakeBuffered();
        if (c >= 0) {
            out += char(c);
            continue;
        }
        if (Com.PendingCount == 0) break;
        PendingToRing();
    }
    return out;
}

void ComUnread(const std::string& bytes) {
    if (bytes.empty()) return;
    // The bytes go before all that was received: the ring and the bytes
    // behind it are filled again in that order.
    std::string all = bytes + ComTakeReceived(RxSize + RxPendingSize);
    size_t ring = std::min(all.size(), size_t(RxSize - 1));
    std::memcpy(Com.RxBuffer, all.data(), ring);
    Com.RxHead = 0;
    Com.RxTail = uint16_t(ring);
    size_t behind = std::min(all.size() - ring, size_t(RxPendingSize));
    std::memcpy(Com.Pending, all.data() + ring, behind);
    Com.PendingStart = 0;
    Com.PendingCount = uint16_t(behind);
}

void ComSendChar(uint8_t c) {
    if (!Com.ComIsOpen || Com.OutputDropped) return; // no port, or nobody to take it: dropped
    Com.TxBuffer += char(c);
    if (Com.TxBuffer.size() >= TxFlushAt) ComFlush();
}

ComFlushResult ComFlush() {
    if (Com.TxBuffer.empty()) return ComFlushResult::Done; // a key wait flushes for every key
    size_t sent = 0, left = Com.TxBuffer.size();
    int64_t giveUpAt = PlatMonotonicMs() + SendBudgetMs;
    ComFlushResult result = ComFlushResult::Done;
    bool wrote = false; // a pass found the output free
    while (left > 0) {
        // Without a carrier nobody is listening, and a dead line must not
        // hold up the end of the call: the rest is dropped.
        if (Com.OutputDropped || !ComCarrier() || PlatEndRequested()) break;
        ComPull();
        if (Com.XoffHeld) {
            // The caller asked for a pause: the rest waits, and the waiting
            // is the caller's of this (the wait watches the call meanwhile).
            result = wrote ? ComFlushResult::HeldAfterSending : ComFlushResult::Held;
            break;
        }
        wrote = true;
        int64_t wait = giveUpAt - PlatMonotonicMs();
        // The line took nothing for the whole budget (no CTS, a stuck
        // transmitter): the rest is lost, as it was on a dead modem.
        if (wait <= 0) break;
        const auto* next = reinterpret_cast<const uint8_t*>(Com.TxBuffer.data()) + sent;
        size_t n = PlatComWrite(next, left, int(std::min<int64_t>(wait, CarrierPollMs)), ComCanTake());
        if (n > 0) {
            sent += n;
            left -= n;
            giveUpAt = PlatMonotonicMs() + SendBudgetMs;
        }
    }
    if (result == ComFlushResult::Done) Com.TxBuffer.clear();
    else Com.TxBuffer.erase(0, sent);
    return result;
}

void ComDropHeldOutput() {
    if (!Com.ComIsOpen || Com.OutputDropped) return;
    ComPull();
    if (!Com.XoffHeld) return;
    Com.TxBuffer.clear();
    PlatComDropOutput();
    Com.OutputDropped = true;
}

void ComReset() {
    Com = ComState{};
    PcPort = PcPortRecord{};
}
