// The telnet protocol on the caller's socket, by libtelnet. The host has
// negotiated with the caller before the door starts, so the door never asks
// for an option; it answers what the caller asks as a door should (binary
// and suppress-go-ahead both ways, the echo is the door's, the window size
// is welcome, nothing else), keeps the window size the caller reports, and
// consumes every other command. Only the caller's data reaches the door:
// IAC IAC is the byte 0xFF, and CR NUL or CR LF, the two ways a telnet
// client sends its Enter key, is one CR.
//
// Every byte from the caller passes a small filter before libtelnet sees
// it. The filter lets through data, two-byte commands and negotiations as
// they are, and of the subnegotiations only the window size's (cut to a
// report's length); every other subnegotiation is dropped whole. So the
// caller can never start libtelnet's stream decompression (a subnegotiation
// of COMPRESS2, which libtelnet acts on whether or not the option was ever
// agreed, and whose output has no bound), nor reach its parsers of options
// the door never agrees to; libtelnet is always at a command's end when a
// read ends where the filter is, so the same bytes give the same data
// wherever the reads are cut.
//
// The answers are bounded too: an answer that would only repeat the last
// one sent for the same option and side (a refusal asked again) is not
// sent, as telnet's rule for an unchanged option state has it.
#include <cstddef> // libtelnet.h uses size_t without including it
#include <algorithm>
#include <cstring>
#include <libtelnet.h>
#include <string>

#include "platform/posix/line.h"

namespace {

// What the door agrees to when asked: {option, us, him}.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t Iac = TELNET_IAC, Sb = TELNET_SB, Se = TELNET_SE;
// A window size report is four bytes; a longer one is cut here and then
// ignored for its length.
constexpr int MaxNawsBytes = 8;

// Where the filter is in the caller's stream.
enum class Filter : uint8_t {
    Data,     // plain data
    Command,  // after IAC (held back until the next byte tells what it is)
    Verb,     // after IAC WILL, WONT, DO or DONT: the option follows
    SbOption, // after IAC SB: the option decides whether libtelnet sees it
    SbPass,   // inside the window size's subnegotiation
    SbDrop,   // inside any other subnegotiation
    SbCommand, // after an IAC inside a subnegotiation
};

struct PosixTelnetState {
    telnet_t* Tracker = nullptr;
    Filter State = Filter::Data;
    bool SbPassing = false; // the subnegotiation SbCommand belongs to goes to libtelnet
    int SbBytes = 0;        // bytes of it passed so far
    uint8_t* Out = nullptr; // where TelnetReceive puts the caller's data
    size_t Room = 0, OutLen = 0;
    std::string Spill;      // data that found no room: the next receive's first
    bool AfterCr = false;   // the last data byte was CR: a NUL or LF after it goes
    bool Answering = false; // inside telnet_recv: a negotiation sent is an answer
    // The last answer sent per option: [option][0] WILL or WONT, [1] DO or DONT.
    uint8_t LastAnswer[256][2] = {};
    int Cols = 0, Rows = 0; // from NAWS; 0 until the caller sends it
};

PosixTelnetState T;

void Data(const char* bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        auto c = uint8_t(bytes[i]);
        bool skip = T.AfterCr && (c == 0 || c == '\n');
        T.AfterCr = c == '\r';
        if (skip) continue;
        if (T.OutLen < T.Room) T.Out[T.OutLen++] = c;
        else T.Spill += char(c);
    }
}

// False for an answer that repeats the last one for its option and side.
bool AnswerChanges(const char* bytes, size_t len) {
    if (!T.Answering || len != 3 || uint8_t(bytes[0]) != Iac) return true;
    auto verb = uint8_t(bytes[1]), option = uint8_t(bytes[2]);
    if (verb < TELNET_WILL || verb > TELNET_DONT) return true;
    uint8_t& last = T.LastAnswer[option][verb == TELNET_DO || verb == TELNET_DONT ? 1 : 0];
    if (last == verb) return false;
    last = verb;
    return true;
}

void OnEvent(telnet_t*, telnet_event_t* ev, void*) {
    switch (ev->type) {
    case TELNET_EV_DATA: Data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND:
        if (AnswerChanges(ev->data.buffer, ev->data.size)) SocketQueue(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
            auto b = reinterpret_cast<const uint8_t*>(ev->sub.buffer);
            int cols = b[0] << 8 | b[1], rows = b[2] << 8 | b[3];
            // 0 stands for "unknown" in NAWS: such a report changes nothing.
            if (cols > 0 && rows > 0) {
                T.Cols = cols;
                T.Rows = rows;
            }
        }
        break;
    default: break; // option changes, other commands, a malformed sequence: consumed
    }
}

// The filtered bytes of one receive, handed to libtelnet in runs.
struct Passed {
    uint8_t Bytes[64];
    size_t Len = 0;
};

void Flush(Passed& p) {
    if (p.Len == 0) return;
    telnet_recv(T.Tracker, reinterpret_cast<const char*>(p.Bytes), p.Len);
    p.Len = 0;
}

void Pass(Passed& p, uint8_t b) {
    if (p.Len == sizeof p.Bytes) Flush(p);
    p.Bytes[p.Len++] = b;
}

// One byte after an IAC outside a subnegotiation.
void AfterIac(Passed& p, uint8_t b) {
    if (b == Sb) {
        T.State = Filter::SbOption;
        return;
    }
    Pass(p, Iac);
    Pass(p, b);
    T.State = b >= TELNET_WILL && b <= TELNET_DONT ? Filter::Verb : Filter::Data;
}

// Runs the caller's bytes through the filter into libtelnet. Plain data
// goes to libtelnet in the caller's own runs, the rest byte by byte.
void Feed(const uint8_t* in, size_t len) {
    Passed p;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = in[i];
        switch (T.State) {
        case Filter::Data:
            if (b == Iac) {
                T.State = Filter::Command;
            } else {
                // A run of data up to the next IAC, in one piece.
                const void* next = std::memchr(in + i, Iac, len - i);
                size_t end = next != nullptr ? size_t(static_cast<const uint8_t*>(next) - in) : len;
                Flush(p);
                telnet_recv(T.Tracker, reinterpret_cast<const char*>(in + i), end - i);
                i = end - 1;
            }
            break;
        case Filter::Command: AfterIac(p, b); break;
        case Filter::Verb:
            Pass(p, b);
            T.State = Filter::Data;
            break;
        case Filter::SbOption:
            T.SbPassing = b == TELNET_TELOPT_NAWS;
            T.SbBytes = 0;
            if (T.SbPassing) {
                Pass(p, Iac);
                Pass(p, Sb);
                Pass(p, b);
            }
            T.State = T.SbPassing ? Filter::SbPass : Filter::SbDrop;
            break;
        case Filter::SbPass:
        case Filter::SbDrop:
            if (b == Iac) {
                T.State = Filter::SbCommand;
            } else if (T.SbPassing && T.SbBytes < MaxNawsBytes) {
                Pass(p, b);
                ++T.SbBytes;
            }
            break;
        case Filter::SbCommand:
            if (b == Iac) { // an escaped 0xFF inside it
                if (T.SbPassing && T.SbBytes < MaxNawsBytes) {
                    Pass(p, Iac);
                    Pass(p, Iac);
                    ++T.SbBytes;
                }
                T.State = T.SbPassing ? Filter::SbPass : Filter::SbDrop;
                break;
            }
            // IAC SE ends it; IAC and anything else ends it too, and is a
            // command of its own. libtelnet is always given a proper end.
            if (T.SbPassing) {
                Pass(p, Iac);
                Pass(p, Se);
            }
            T.State = Filter::Data;
            if (b != Se) AfterIac(p, b);
            break;
        }
    }
    Flush(p);
}

} // namespace

bool TelnetStart() {
    TelnetStop();
    T.Tracker = telnet_init(Options, OnEvent, 0, nullptr);
    return T.Tracker != nullptr;
}

void TelnetStop() {
    if (T.Tracker != nullptr) telnet_free(T.Tracker);
    T = PosixTelnetState{};
}

size_t TelnetReceive(const uint8_t* in, size_t len, uint8_t* out, size_t room) {
    if (T.Tracker == nullptr) return 0;
    // What found no room last time goes first, as far as it fits now.
    size_t first = std::min(T.Spill.size(), room);
    std::memcpy(out, T.Spill.data(), first);
    T.Spill.erase(0, first);
    T.Out = out;
    T.Room = room;
    T.OutLen = first;
    T.Answering = true;
    Feed(in, len);
    T.Answering = false;
    T.Out = nullptr;
    T.Room = 0;
    return T.OutLen;
}

void TelnetSend(const uint8_t* data, size_t len) {
    if (T.Tracker != nullptr) telnet_send(T.Tracker, reinterpret_cast<const char*>(data), len);
}

bool TelnetWindowSize(int& cols, int& rows) {
    if (T.Cols <= 0) return false;
    cols = T.Cols;
    rows = T.Rows;
    return true;
}
