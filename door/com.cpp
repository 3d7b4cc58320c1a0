// The serial line to the caller. Received bytes come from the platform's
// device into the door's 1024-byte ring as the door asks for them; output is
// collected and handed to the device in large writes, because one system
// call per character would make a screen cost thousands of them.
#include "door/com.h"

#include <algorithm>
#include <string>

#include "door/console.h"
#include "door/door.h"
#include "platform/platform.h"

bool ComIsOpen = false;

uint8_t RxBuffer[RxSize];
uint16_t RxHead = 0, RxTail = 0;

namespace {

// Output collected by ComSendChar; a write is made when it grows past this.
constexpr size_t TxFlushAt = 4096;
std::string TxBuffer;

// The time one send may wait for the line before the rest is dropped: the
// 2160 ticks of the PC timer (18.2065 a second) a stuck modem was allowed.
constexpr int SendBudgetMs = 118637;
// Milliseconds of ComWaitChar's budget per second asked for: 18 ticks.
constexpr int WaitMsPerSecond = 989;
// How often a wait looks at the carrier when nothing else wakes it.
constexpr int CarrierPollMs = 250;

// The line format last set; a rate change alone keeps it.
int LineDataBits = 8, LineParity = 0, LineStopBits = 1;

// Takes from the device only what fits in the ring; the rest stays in the
// device's own buffer until there is room, so the oldest bytes are kept.
void ComPull() {
    if (!ComIsOpen) return;
    for (;;) {
        uint16_t used = uint16_t((RxTail - RxHead + RxSize) % RxSize);
        size_t room = size_t(RxSize - 1 - used);
        // Contiguous space from the tail up to the end of the array.
        size_t run = std::min(room, size_t(RxSize - RxTail));
        if (run == 0) return;
        size_t n = PlatComRead(RxBuffer + RxTail, run);
        RxTail = uint16_t((RxTail + n) % RxSize);
        if (n < run) return;
    }
}

bool FormatValid(int dataBits, int parity, int stopBits) {
    return dataBits >= 5 && dataBits <= 8 && parity >= 0 && parity <= 2 && stopBits >= 1 && stopBits <= 2;
}

} // namespace

void ComOpen(int16_t port) {
    if (ComIsOpen || port < 1 || port > 4) return;
    // A device that cannot be opened leaves the port closed, like a port
    // number outside 1-4.
    if (!PlatComOpen(port)) return;
    RxHead = RxTail = 0;
    TxBuffer.clear();
    ComIsOpen = true;
}

void ComClose() {
    if (!ComIsOpen) return;
    ComFlush();
    ComIsOpen = false;
    PlatComClose();
}

void ComConfigure(int32_t rate, int dataBits, int parity, int stopBits) {
    if (!ComIsOpen) return;
    // A format out of range changes nothing of the format; the rate still applies.
    if (FormatValid(dataBits, parity, stopBits)) {
        LineDataBits = dataBits;
        LineParity = parity;
        LineStopBits = stopBits;
    }
    PlatComConfigure(rate, LineDataBits, LineParity, LineStopBits);
}

bool ComCharReady() {
    ComPull();
    return RxHead != RxTail;
}

// Without an open port there is no carrier. A remote call whose port number
// was not 1-4 is thus treated as a lost carrier at its first key wait.
bool ComCarrier() { return ComIsOpen && PlatComCarrier(); }

uint8_t ComReadChar() {
    if (RxHead == RxTail) ComPull();
    if (RxHead == RxTail) return 255;
    uint8_t c = RxBuffer[RxHead];
    RxHead = uint16_t((RxHead + 1) % RxSize);
    return c;
}

void ComSendChar(uint8_t c) {
    if (!ComIsOpen) return; // no port: the line's output is dropped
    TxBuffer += char(c);
    if (TxBuffer.size() >= TxFlushAt) ComFlush();
}

void ComFlush() {
    if (TxBuffer.empty()) return;
    // What the line does not take within the budget is lost, as a character
    // was on a modem that never raised CTS. Without a carrier nobody is
    // listening, and a dead line must not hold up the end of the call.
    if (ComCarrier())
        PlatComWrite(reinterpret_cast<const uint8_t*>(TxBuffer.data()), TxBuffer.size(), SendBudgetMs);
    TxBuffer.clear();
}

int16_t ComWaitChar(int16_t seconds) {
    ComFlush(); // the caller must see what it is answering
    int64_t deadline = PlatMonotonicMs() + int64_t(seconds) * WaitMsPerSecond;
    for (;;) {
        if (!ComCarrier() || PlatEndRequested()) DoorHalt(0);
        if (ComCharReady()) return ComReadChar();
        int64_t left = deadline - PlatMonotonicMs();
        if (left <= 0) return -1;
        PlatWaitEvent(int(std::min<int64_t>(left, CarrierPollMs)), false);
    }
}

bool DetectAnsi() {
    if (!RemoteMode()) return true;
    while (ComCarrier() && ComCharReady()) ComReadChar(); // stale input
    // The position request, then four BS-blank-BS groups that wipe "[6n"
    // off a terminal that showed it instead of answering.
    DoorWrite("\x1b[6n\b \b\b \b\b \b\b \b");
    DoorFlush();
    int16_t c = ComWaitChar(CallerInfo.BaudRate < 2400 ? 6 : 3);
    if (c != 0x1B) return false;
    // The rest of the answer is not needed.
    while (ComCarrier())
        if (ComWaitChar(1) == -1) break;
    return true;
}

void ComReset() {
    ComIsOpen = false;
    RxHead = RxTail = 0;
    TxBuffer.clear();
    LineDataBits = 8;
    LineParity = 0;
    LineStopBits = 1;
}
