// The kinds of the caller's line. line.cpp gives the door one line and hands
// each call to the open kind's function here; every kind keeps its own state
// and notes a hang-up itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>

#include "platform/platform.h"

// ---- Serial device (serial.cpp)

// Opens COM port 1-4; false with the reason in message.
bool SerialOpen(int port, std::string& message);
// The port that is open, 0 when none.
int SerialPort();
void SerialClose();
void SerialConfigure(int32_t rate, int dataBits, int parity, int stopBits);
bool SerialCarrier();
size_t SerialRead(uint8_t* buf, size_t max);
size_t SerialWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput);
void SerialHoldOutput(bool hold);
void SerialDropOutput();
int SerialWatch(struct pollfd* p, bool wantBytes);
bool SerialWoken(const struct pollfd* p, int n);
int SerialCheckMs();
bool SerialCarrierDropped();

// ---- Sockets, telnet or plain (line_socket.cpp)

// Takes over an inherited socket (Fd) or connects to Host:Service.
bool SocketOpen(const LineSpec& spec, std::string& message);
void SocketClose();
bool SocketCarrier();
size_t SocketRead(uint8_t* buf, size_t max);
size_t SocketWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput);
void SocketDropOutput();
int SocketWatch(struct pollfd* p, bool wantBytes);
bool SocketWoken(const struct pollfd* p, int n);
// Bytes for the socket, in the order they are to go (the telnet layer's
// output: data, and its commands, which are never cut by a drop).
void SocketQueue(const char* bytes, size_t len);

// ---- The telnet protocol on a socket (line_telnet.cpp)

// A fresh protocol state for a new call: nothing agreed, nothing sent.
// False when there is no memory for it.
bool TelnetStart();
void TelnetStop();
// Runs received bytes through the protocol: commands are answered (through
// SocketQueue) and dropped, the caller's data goes to out, at most room
// bytes of it; what does not fit is held for the next call, where it comes
// first. Returns how many data bytes it wrote. Data is never more than the
// bytes that came in, so a caller who gives room for all it passes in never
// has data held.
size_t TelnetReceive(const uint8_t* in, size_t len, uint8_t* out, size_t room);
// The door's bytes, escaped for telnet, into SocketQueue.
void TelnetSend(const uint8_t* data, size_t len);
bool TelnetWindowSize(int& cols, int& rows);

// ---- Standard input and output (line_stdio.cpp)

bool StdioOpen(const LineSpec& spec, std::string& message);
void StdioClose();
bool StdioCarrier();
size_t StdioRead(uint8_t* buf, size_t max);
size_t StdioWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput);
void StdioDropOutput();
int StdioWatch(struct pollfd* p, bool wantBytes);
bool StdioWoken(const struct pollfd* p, int n);
bool StdioWindowSize(int& cols, int& rows);
