// Fuzz entry of the selector that runs on the real line code: a telnet
// caller's bytes through the door's own receive path (the ring's pull, the
// socket's read, the telnet layer, each with its real buffers) over a
// socket pair whose other end plays the caller.
//
// Bytes 1-2 (little-endian, modulo one more than the rest's length) cut the
// caller's bytes in two, byte 3 bit 0 makes the line UTF-8; the rest is
// what the caller sends. It is sent twice, on two fresh lines: in one piece,
// and in two pieces cut there, each piece taken in whole before the next is
// sent. Rules: the door never gives more data bytes than the caller sent,
// nor answers with more bytes than it was sent; it keeps taking the
// caller's bytes while the caller reads its answers; and both ways give the
// same keys, the same window size and the same carrier.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/base/charset.h"
#include "door/base/reset.h"
#include "door/com.h"
#include "door/log.h"
#include "fuzz/fuzz.h"
#include "platform/platform.h"

namespace {

using Bytes = std::string;

struct Outcome {
    Bytes Keys;
    size_t Answered = 0; // bytes the door sent back
    bool Carrier = true;
    bool SizeKnown = false;
    int Cols = 0, Rows = 0;
};

// Bytes waiting on the door's end that the door has not read yet.
size_t Unread(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
}

// The caller reads what the door sent back.
void ReadAnswers(int caller, Outcome& out) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            out.Answered += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// The door takes the caller's keys, as its key wait does (a look at the
// line, a wait when there is nothing to take), until the socket holds
// nothing it has not read and the ring is empty.
void Drain(int caller, int door, Outcome& out) {
    int idle = 0;
    for (;;) {
        ReadAnswers(caller, out);
        bool took = false;
        // A burst: the ring's keys without a look at the socket for each.
        while (ComCharReady()) {
            for (int c; (c = ComTakeBuffered()) >= 0;) out.Keys += char(c);
            took = true;
        }
        if (!ComCarrier()) {
            out.Carrier = false;
            return;
        }
        size_t unread = Unread(door);
        if (unread == 0) return;
        idle = took ? 0 : idle + 1;
        if (idle > 100) FuzzBroken("the door stopped taking the caller's bytes while the caller reads");
        PlatWaitEvent(10, false, true);
    }
}

// The caller sends a piece, the door taking bytes whenever the socket is full.
void Send(int caller, int door, const Bytes& piece, Outcome& out) {
    size_t sent = 0;
    while (sent < piece.size()) {
        ssize_t n = send(caller, piece.data() + sent, piece.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            FuzzBroken("the caller's end of the socket pair failed");
        }
        Drain(caller, door, out);
        if (!out.Carrier) return;
    }
}

Outcome Call(const Bytes& in, size_t cut, bool utf8) {
    DoorResetState();
    LineCharset.Line = utf8 ? Charset::Utf8 : Charset::Cp437;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) FuzzBroken("no socket pair");
    int caller = pair[0], door = pair[1];
    LineSpec spec;
    spec.Kind = LineKind::Telnet;
    spec.Fd = door;
    if (!ComOpenLine(spec)) FuzzBroken("the telnet line did not open");
    Outcome out;
    Send(caller, door, in.substr(0, cut), out);
    if (out.Carrier) Send(caller, door, in.substr(cut), out);
    out.SizeKnown = PlatLineWindowSize(out.Cols, out.Rows);
    // The caller goes first, so that closing sends nothing more to anyone.
    close(caller);
    ComClose();
    close(door);
    return out;
}

} // namespace

const FuzzMachine FuzzEntryMachine = FuzzMachine::Posix;

// The door's signal handlers are in place from the start, as in a call
// (the line's first open would install them halfway into the first input).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInitialize(argc, argv);
    PlatEndRequested();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FuzzPick(data, size, FuzzMachine::Posix) == nullptr) return -1;
    FuzzInWorkDir here;
    size_t head = size < 4 ? size : 4;
    Bytes in(reinterpret_cast<const char*>(data + head), size - head);
    size_t cut = FuzzWord(data, size, 1) % (in.size() + 1);
    bool utf8 = size > 3 && (data[3] & 1);

    struct RemoveLog {
        // The door's log of these calls, if it wrote one.
        ~RemoveLog() { std::remove(DoorLog.Path.c_str()); }
    } removeLog;
    Outcome whole = Call(in, in.size(), utf8);
    if (whole.Keys.size() > in.size()) FuzzBroken("the telnet line gave more data bytes than the caller sent");
    if (whole.Answered > in.size()) FuzzBroken("the door answered with more bytes than the caller sent");
    if (cut == in.size()) return 0;
    Outcome pieces = Call(in, cut, utf8);
    if (pieces.Carrier != whole.Carrier) FuzzBroken("cutting the caller's bytes changed whether the call goes on");
    if (whole.Carrier && pieces.Keys != whole.Keys) FuzzBroken("cutting the caller's bytes changed the keys");
    if (pieces.SizeKnown != whole.SizeKnown || pieces.Cols != whole.Cols || pieces.Rows != whole.Rows)
        FuzzBroken("cutting the caller's bytes changed the window size");
    return 0;
}
