// The serial line to the caller, over the platform's serial device, with the
// door's 1024-byte receive ring.
#pragma once

#include <cstdint>

extern bool ComIsOpen;

// The receive ring: RxHead is the next byte to take, RxTail the next to fill;
// head = tail is empty, so at most RxSize - 1 bytes wait unread.
constexpr uint16_t RxSize = 1024;
extern uint8_t RxBuffer[RxSize];
extern uint16_t RxHead, RxTail;

void ComOpen(int16_t port);
void ComClose();
void ComConfigure(int32_t rate, int dataBits, int parity, int stopBits);
bool ComCharReady();
bool ComCarrier();
// 255 when the ring is empty.
uint8_t ComReadChar();
void ComSendChar(uint8_t c);
// Sends what ComSendChar collected.
void ComFlush();
// Waits up to seconds for a received byte: 0-255, or -1 on time-out. Ends
// the program at once when the carrier drops.
int16_t ComWaitChar(int16_t seconds);
// Back to the program-start state: closed, ring empty (tests).
void ComReset();
