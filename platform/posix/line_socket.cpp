// The socket kinds of the caller's line: a connected socket the host hands
// over (speaking telnet, or plain bytes from a host's relay), or a connection
// the door makes to a port the host listens on (plain bytes).
//
// An inherited socket is the host's: its file status flags are shared with
// the host, so the door never sets O_NONBLOCK on it (each call says
// MSG_DONTWAIT instead), never shuts it down, and leaves it open at the end
// for the host to go on with the call.
//
// What the door sends goes through a small queue of its own, so that the
// telnet layer's answers and escaped bytes are never cut short: what the
// kernel has no room for goes out from the next write or the next wait.
// The caller has gone at an end of file, a reset or a failed send.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/line.h"
#include "platform/posix/posix.h"

namespace {

// Bytes queued before a write waits for the kernel to take some.
constexpr size_t QueueLimit = 4096;
// While this much waits for a caller who does not read, the door reads
// nothing more from that caller: what the caller sends cannot pile up
// answers in the door's memory. The door's own output never queues this
// much (a write's piece, escaped, at most doubles).
constexpr size_t ListenLimit = 4 * QueueLimit;
// The caller's bytes one read takes at most. Telnet commands take room in
// what is read and none in what is returned, so a stream of nothing but
// commands would otherwise keep the door reading for as long as it flows.
constexpr size_t ReadBudget = 16384;
// How long a connection to the host's port may take to come up.
constexpr int ConnectMs = 10000;
// How long closing lets queued output go to a caller who is still there.
constexpr int CloseFlushMs = 2000;
// The telnet layer hands over each command in one piece, starting with IAC;
// data never holds an IAC unescaped.
constexpr uint8_t Iac = 0xFF;

// A telnet command in the queue, by its place in all that was ever queued.
struct QueuedCommand {
    uint64_t Start, End;
};

struct PosixSocketState {
    int Fd = -1;
    bool Own = false;    // the door made the connection, and closes it
    bool Telnet = false;
    bool HungUp = false;
    std::string Queue;   // bytes the kernel has not taken yet
    uint64_t Queued = 0; // bytes ever queued, and ever sent
    uint64_t Sent = 0;
    std::deque<QueuedCommand> Commands; // commands not yet wholly sent
};

PosixSocketState Sock;

constexpr short HangUpEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

// Whether the door takes in what the caller sends (see ListenLimit).
bool Listening() { return Sock.Queue.size() < ListenLimit; }

// Sends what the queue holds, as far as the kernel takes it now.
void Flush() {
    while (!Sock.Queue.empty() && !Sock.HungUp) {
        ssize_t n = send(Sock.Fd, Sock.Queue.data(), Sock.Queue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            Sock.Queue.erase(0, size_t(n));
            Sock.Sent += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == ENOMEM)) break;
        Sock.HungUp = true; // EPIPE, ECONNRESET and the like
    }
    while (!Sock.Commands.empty() && Sock.Commands.front().End <= Sock.Sent) Sock.Commands.pop_front();
}

// Waits until the kernel has room for the queue (or the caller has sent a
// byte, with wakeOnInput), up to the deadline. False when the wait is over
// without room: time, a signal to end, the caller gone or a byte come.
bool WaitForRoom(int64_t deadline, bool wakeOnInput) {
    for (;;) {
        int64_t left = deadline - PlatMonotonicMs();
        if (left <= 0 || PosixSignals.EndRequested || Sock.HungUp) return false;
        bool input = wakeOnInput && Listening();
        struct pollfd p[2] = {{Sock.Fd, short(POLLOUT | POLLRDHUP | (input ? POLLIN : 0)), 0},
                              {PosixSignals.WakeRead, POLLIN, 0}};
        if (poll(p, 2, int(left)) <= 0) continue;
        if (p[1].revents & POLLIN) PosixDrainWake();
        if (p[0].revents & HangUpEvents) {
            Sock.HungUp = true;
            return false;
        }
        if (p[0].revents & POLLOUT) return true;
        if (p[0].revents & POLLIN) return false;
    }
}

bool Failed(std::string& message, const std::string& what, const std::string& why) {
    message = what + ": " + why;
    return false;
}

// The host's socket, if it is a connected stream socket.
bool Inherit(int fd, std::string& message) {
    std::string what = "socket " + std::to_string(fd);
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return Failed(message, what, std::strerror(errno));
    if (type != SOCK_STREAM) return Failed(message, what, "not a stream socket");
    struct sockaddr_storage peer {};
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
        return Failed(message, what, std::strerror(errno));
    // Programs the sysop runs from the door must not hold the caller's
    // connection open; close-on-exec belongs to this descriptor alone.
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    Sock.Fd = fd;
    return true;
}

// One address: 0 once connected, else the reason.
int ConnectOne(int fd, const addrinfo* a, int64_t deadline) {
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
        int64_t left = deadline - PlatMonotonicMs();
        if (left <= 0) return ETIMEDOUT;
        if (PosixSignals.EndRequested) return EINTR;
        struct pollfd p[2] = {{fd, POLLOUT, 0}, {PosixSignals.WakeRead, POLLIN, 0}};
        int ready = poll(p, 2, int(left));
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0) continue;
        if (p[1].revents & POLLIN) PosixDrainWake();
        if (p[0].revents) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// The door's own connection to Host:Service, trying each address in turn
// within one time limit.
bool Connect(const LineSpec& spec, std::string& message) {
    bool v6 = spec.Host.find(':') != std::string::npos;
    std::string what = "connect " + (v6 ? "[" + spec.Host + "]" : spec.Host) + ":" + spec.Service;
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(spec.Host.empty() ? nullptr : spec.Host.c_str(), spec.Service.c_str(), &hints, &list);
    if (rc != 0) return Failed(message, what, rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    int64_t deadline = PlatMonotonicMs() + ConnectMs;
    int err = ECONNREFUSED;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // The door's own socket: non-blocking is its own business.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        err = ConnectOne(fd, a, deadline);
        if (err == 0) {
            Sock.Fd = fd;
            Sock.Own = true;
            break;
        }
        close(fd);
        if (err == ETIMEDOUT || err == EINTR) break;
    }
    freeaddrinfo(list);
    return Sock.Fd >= 0 || Failed(message, what, std::strerror(err));
}

} // namespace

bool SocketOpen(const LineSpec& spec, std::string& message) {
    Sock = PosixSocketState{};
    Sock.Telnet = spec.Kind == LineKind::Telnet;
    bool inherited = Sock.Telnet || spec.Fd >= 0;
    if (!(inherited ? Inherit(spec.Fd, message) : Connect(spec, message))) {
        Sock = PosixSocketState{};
        return false;
    }
    if (Sock.Telnet && !TelnetStart()) {
        Sock = PosixSocketState{};
        return Failed(message, "telnet", std::strerror(ENOMEM));
    }
    return true;
}

void SocketQueue(const char* bytes, size_t len) {
    if (len == 0) return;
    if (Sock.Telnet && uint8_t(bytes[0]) == Iac) Sock.Commands.push_back({Sock.Queued, Sock.Queued + len});
    Sock.Queue.append(bytes, len);
    Sock.Queued += len;
}

void SocketClose() {
    if (Sock.Fd < 0) return;
    // What the door said last still goes to a caller who is there to read it.
    int64_t deadline = PlatMonotonicMs() + CloseFlushMs;
    for (;;) {
        Flush();
        if (Sock.Queue.empty() || !WaitForRoom(deadline, false)) break;
    }
    if (Sock.Own) close(Sock.Fd);
    TelnetStop();
    Sock = PosixSocketState{};
}

bool SocketCarrier() {
    if (Sock.Fd < 0 || Sock.HungUp) return false;
    struct pollfd p {Sock.Fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & HangUpEvents)) Sock.HungUp = true;
    return !Sock.HungUp;
}

size_t SocketRead(uint8_t* buf, size_t max) {
    if (Sock.Fd < 0 || Sock.HungUp) return 0;
    // Data the telnet layer held for want of room comes first.
    size_t got = Sock.Telnet ? TelnetReceive(nullptr, 0, buf, max) : 0;
    size_t taken = 0;
    // Reading goes on while the socket has more and the commands among it
    // leave room, within the budget.
    while (got < max && taken < ReadBudget && Listening()) {
        uint8_t raw[1024];
        size_t want = std::min({max - got, sizeof raw, ReadBudget - taken});
        ssize_t n = recv(Sock.Fd, raw, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            Sock.HungUp = true; // end of file, or a reset
            break;
        }
        taken += size_t(n);
        if (Sock.Telnet) {
            got += TelnetReceive(raw, size_t(n), buf + got, max - got);
            Flush(); // the answers to what came, before Listening() looks
        } else {
            std::memcpy(buf + got, raw, size_t(n));
            got += size_t(n);
        }
        if (size_t(n) < want) break;
    }
    Flush();
    return got;
}

size_t SocketWrite(const uint8_t* buf, size_t len, int timeoutMs, bool wakeOnInput) {
    if (Sock.Fd < 0) return 0;
    int64_t deadline = PlatMonotonicMs() + std::max(timeoutMs, 0);
    size_t taken = 0;
    for (;;) {
        Flush();
        if (Sock.HungUp) break;
        if (taken < len && Sock.Queue.size() < QueueLimit) {
            size_t piece = std::min(len - taken, QueueLimit - Sock.Queue.size());
            if (Sock.Telnet) TelnetSend(buf + taken, piece);
            else SocketQueue(reinterpret_cast<const char*>(buf + taken), piece);
            taken += piece;
            continue;
        }
        if (Sock.Queue.empty() || !WaitForRoom(deadline, wakeOnInput)) break;
    }
    return taken;
}

void SocketDropOutput() {
    if (Sock.Fd < 0) return;
    // What the kernel took is beyond reach. A command it took part of is
    // sent whole, or the host's stream after the door would begin inside it.
    bool cut = !Sock.Commands.empty() && Sock.Commands.front().Start < Sock.Sent;
    uint64_t keep = cut ? Sock.Commands.front().End : Sock.Sent;
    Sock.Queue.resize(size_t(keep - Sock.Sent));
    Sock.Queued = keep;
    Sock.Commands.resize(cut ? 1 : 0);
}

int SocketWatch(struct pollfd* p, bool wantBytes) {
    if (Sock.Fd < 0 || Sock.HungUp) return 0;
    short events = POLLRDHUP;
    if (wantBytes && Listening()) events |= POLLIN;
    if (!Sock.Queue.empty()) events |= POLLOUT;
    p[0] = {Sock.Fd, events, 0};
    return 1;
}

bool SocketWoken(const struct pollfd* p, int n) {
    if (n < 1) return false;
    short r = p[0].revents;
    if (r & HangUpEvents) {
        Sock.HungUp = true;
        return true;
    }
    if (r & POLLOUT) Flush();
    return Sock.HungUp || (r & POLLIN) != 0;
}
