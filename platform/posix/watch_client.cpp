// The watcher's side of the sysop's watch: finds the nodes in play in a game
// directory, attaches to one, keeps the picture its door sends and sends
// the sysop's keys. The connection is non-blocking once attached; the wait
// wakes when the door has sent something.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/watchwait.h"
#include "platform/watch.h"

namespace {

// Keys the sysop may type ahead of a door that does not read them.
constexpr size_t OutLimit = 16 * 1024;

struct PosixWatchClientState {
    int Fd = -1;
    WatchReader In;
    std::string Out;
};

PosixWatchClientState C;

// Sends what the door's socket takes now; the rest waits for room.
void FlushOut() {
    while (C.Fd >= 0 && !C.Out.empty()) {
        ssize_t n = send(C.Fd, C.Out.data(), C.Out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) C.Out.erase(0, size_t(n));
        else if (!(n < 0 && errno == EINTR)) break;
    }
}

void CloseClient() {
    if (C.Fd >= 0) close(C.Fd);
    C = PosixWatchClientState{};
}

bool Address(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// The door's own rule seen from this side: a door serves its own user and
// root, so the door at the other end runs as this user, or this is root.
// Anything else is not a door this user may watch, and is not told a key.
bool PeerIsOurs(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == geteuid() || geteuid() == 0;
}

// Connects without blocking (a door too busy to take us says so at once).
// Returns the socket, or -1 with errno set.
int Connect(const std::string& path) {
    sockaddr_un addr;
    if (!Address(path, addr)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!PeerIsOurs(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::string Hello(char want) { return WatchMessage(WatchMsg::Hello, std::string(WatchMagic) + want); }

// Reads what is there into r without waiting. False at the end of the
// connection or on an error.
bool ReadSome(int fd, WatchReader& r) {
    for (;;) {
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            r.Buf.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits up to the deadline for the next whole message. False on an end, an
// error, bad bytes or the time-out (timedOut tells which).
bool NextMessage(int fd, WatchReader& r, int64_t deadline, uint8_t& type, std::string& payload, bool& timedOut) {
    timedOut = false;
    for (;;) {
        bool bad = false;
        if (WatchNextMessage(r, type, payload, bad)) return true;
        if (bad) return false;
        int64_t left = deadline - PlatMonotonicMs();
        if (left <= 0) {
            timedOut = true;
            return false;
        }
        struct pollfd p {fd, POLLIN, 0};
        int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && !ReadSome(fd, r)) {
            // The end: what came before it still counts.
            if (WatchNextMessage(r, type, payload, bad)) return true;
            return false;
        }
    }
}

std::string ConnectProblem(int err) {
    switch (err) {
    case ENOENT: return "no door is running there";
    case ECONNREFUSED: return "no door is running there (a socket left by a door that was killed)";
    case EACCES: return "not allowed: the node's socket belongs to another user";
    case EPERM: return "not allowed: the socket is not served by a door of this user";
    case EAGAIN: return "the door is too busy to answer";
    case ENAMETOOLONG: return "the path is too long for a socket";
    default: return std::strerror(err);
    }
}

// The node number in a name of the form .node<N>.sock, or -1.
int NodeOfName(const std::string& name) {
    const std::string head = ".node", tail = ".sock";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(digits);
}

} // namespace

std::string WatchSocketPath(const std::string& dir, int node) {
    std::string path = dir.empty() ? "." : dir;
    if (path.back() != '/') path += '/';
    return path + ".node" + std::to_string(node) + ".sock";
}

std::vector<WatchNode> PlatWatchList(const std::string& dir, int timeoutMs) {
    PosixInstallSignals();
    std::vector<WatchNode> nodes;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return nodes;
    std::vector<std::pair<int, std::string>> found;
    while (struct dirent* e = readdir(d)) {
        int node = NodeOfName(e->d_name);
        if (node >= 0) found.emplace_back(node, e->d_name);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    std::string base = dir.empty() ? "./" : dir.back() == '/' ? dir : dir + "/";
    for (const auto& [node, name] : found) {
        std::string path = base + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        WatchNode n;
        n.Node = node;
        int fd = Connect(path);
        if (fd < 0) {
            // A killed door's socket is no node in play; one this user may
            // not reach is, and is said so.
            if (errno != ECONNREFUSED && errno != ENOENT) {
                n.Problem = ConnectProblem(errno);
                nodes.push_back(n);
            }
            continue;
        }
        WatchReader r;
        uint8_t type = 0;
        std::string payload;
        bool timedOut = false;
        if (SendAll(fd, Hello('L')) && NextMessage(fd, r, PlatMonotonicMs() + timeoutMs, type, payload, timedOut) &&
            type == WatchMsg::Info && WatchDecodeInfo(payload, n.Info)) {
            nodes.push_back(n);
        } else if (timedOut) {
            n.Problem = "the door did not answer";
            nodes.push_back(n);
        }
        close(fd);
    }
    return nodes;
}

bool PlatWatchAttach(const std::string& path, int timeoutMs, WatchView& view, std::string& message) {
    PosixInstallSignals();
    CloseClient();
    message.clear();
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        message = "not a door's socket: " + path;
        return false;
    }
    int fd = Connect(path);
    if (fd < 0) {
        message = ConnectProblem(errno);
        return false;
    }
    if (!SendAll(fd, Hello('A'))) {
        close(fd);
        message = "the door did not take the request";
        return false;
    }
    WatchReader r;
    uint8_t type = 0;
    std::string payload;
    bool timedOut = false;
    if (!NextMessage(fd, r, PlatMonotonicMs() + timeoutMs, type, payload, timedOut)) {
        close(fd);
        message = timedOut ? "the door did not answer" : "the door closed the connection";
        return false;
    }
    if (type == WatchMsg::Busy) {
        close(fd);
        message.assign(payload);
        return false;
    }
    if (type == WatchMsg::End) {
        close(fd);
        message = "the call is ending";
        return false;
    }
    if (type != WatchMsg::Welcome || payload.size() != 1) {
        close(fd);
        message = "the other end does not speak the door's protocol";
        return false;
    }
    view = WatchView{};
    view.Typing = payload[0] == 1;
    C.Fd = fd;
    C.In = std::move(r);
    return true;
}

WatchEvent PlatWatchReceive(WatchView& view, std::string& reason) {
    if (C.Fd < 0) return WatchEvent::Lost;
    bool open = ReadSome(C.Fd, C.In);
    WatchEvent result = WatchEvent::Nothing;
    uint8_t type = 0;
    std::string payload;
    bool bad = false;
    while (WatchNextMessage(C.In, type, payload, bad)) {
        switch (type) {
        case WatchMsg::Frame:
            if (!WatchApplyFrame(payload, view.Cells, view.CursorCol, view.CursorRow, view.CursorVisible)) {
                bad = true;
                break;
            }
            result = WatchEvent::Changed;
            break;
        case WatchMsg::Info:
            if (WatchDecodeInfo(payload, view.Info)) result = WatchEvent::Changed;
            break;
        case WatchMsg::End:
            reason.assign(payload);
            CloseClient();
            return WatchEvent::Ended;
        default: break; // a later door's message this one does not know
        }
        if (bad) break;
    }
    if (bad || !open) {
        CloseClient();
        return WatchEvent::Lost;
    }
    return result;
}

void PlatWatchSendKey(uint8_t ch, uint8_t scan) {
    if (C.Fd < 0) return;
    std::string key(1, char(ch));
    if (ch == 0) key += char(scan);
    std::string m = WatchMessage(WatchMsg::Key, key);
    if (C.Out.size() + m.size() > OutLimit) return;
    C.Out += m;
    FlushOut();
}

void PlatWatchDetach() { CloseClient(); }

int PosixWatchClientFds(struct pollfd* p) {
    if (C.Fd < 0) return 0;
    p[0] = {C.Fd, short(POLLIN | (C.Out.empty() ? 0 : POLLOUT)), 0};
    return 1;
}

bool PosixWatchClientWoken(const struct pollfd* p, int n) {
    if (n < 1 || C.Fd < 0 || p[0].fd != C.Fd) return false;
    if (p[0].revents & POLLOUT) FlushOut();
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}
