// The caller's line on sockets and on standard input and output: the test
// holds the other side and plays the caller (and, where it matters, the
// host that handed the door its descriptor).
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/line.h"
#include "tests/posix/line_support.h"

using namespace std::string_literals;

namespace {

constexpr char Iac = '\xff';

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += size_t(n);
    }
}

// What arrives at fd within ms, stopping once want bytes are there.
std::string ReadFor(int fd, size_t want, int ms = 2000) {
    std::string got;
    int64_t end = PlatMonotonicMs() + ms;
    while (got.size() < want) {
        int64_t left = std::max<int64_t>(end - PlatMonotonicMs(), 0);
        struct pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

// What fd holds right now.
std::string Available(int fd) { return ReadFor(fd, SIZE_MAX, 0); }

size_t DoorSends(const std::string& s, int timeoutMs = 1000, bool wakeOnInput = false) {
    return PlatComWrite(reinterpret_cast<const uint8_t*>(s.data()), s.size(), timeoutMs, wakeOnInput);
}

// What the door takes from the line until the door's descriptor holds no
// more: all of what the caller sent, commands and all, has been read.
std::string DoorDrains(int doorFd) {
    std::string got;
    for (int i = 0; i < 100; ++i) {
        uint8_t buf[256];
        size_t n = PlatComRead(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), n);
        int unread = 0;
        if (n == 0 && ioctl(doorFd, FIONREAD, &unread) == 0 && unread == 0) break;
        if (n == 0) PlatWaitEvent(100);
    }
    return got;
}

int Listener(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 4) != 0) return -1;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The ways a caller reaches the door, each with the caller's end held here.
enum class Via { TelnetPair, TelnetTcp, RawPair, Connect, StdioPty, StdioPipes };

const char* Name(Via v) {
    switch (v) {
    case Via::TelnetPair: return "telnet on a socket pair";
    case Via::TelnetTcp: return "telnet on TCP";
    case Via::RawPair: return "plain socket";
    case Via::Connect: return "connection to the host's port";
    case Via::StdioPty: return "standard input on a pseudo-terminal";
    case Via::StdioPipes: return "standard input on pipes";
    }
    return "";
}

// One open line and its caller. Serial ports are named after a decoy, so
// that a kind which wrongly opened one would open no real device.
struct Rig {
    LineSpec Spec;
    int CallerIn = -1, CallerOut = -1; // the caller writes to one, reads from the other
    int DoorFd = -1;                   // the descriptor the door reads from
    std::vector<int> Fds;              // everything to close at the end
    struct termios Found {};          // a pseudo-terminal's modes as the host left them
    bool Opened = false;

    explicit Rig(Via via) {
        for (int n = 1; n <= 4; ++n) setenv(("TVDOOR_COM" + std::to_string(n)).c_str(), "/nonexistent/decoy", 1);
        Spec.Port = 1; // not for these kinds to use
        int sv[2];
        switch (via) {
        case Via::TelnetPair:
        case Via::RawPair:
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
            Spec.Kind = via == Via::TelnetPair ? LineKind::Telnet : LineKind::Plain;
            Socket(sv[0], sv[1]);
            break;
        case Via::TelnetTcp: {
            int port = 0, l = Listener(port);
            int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            Spec.Kind = LineKind::Telnet;
            Socket(accept4(l, nullptr, nullptr, SOCK_CLOEXEC), c);
            close(l);
            break;
        }
        case Via::Connect: {
            int port = 0, l = Listener(port);
            Spec.Kind = LineKind::Plain;
            Spec.Host = "127.0.0.1";
            Spec.Service = std::to_string(port);
            Opened = PlatLineOpen(Spec);
            CallerIn = CallerOut = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
            Fds.push_back(CallerIn);
            close(l);
            return;
        }
        case Via::StdioPty: {
            int m = -1, s = -1;
            openpty(&m, &s, nullptr, nullptr, nullptr);
            // As hosts hand it over: cooked, echoing, CR to LF in, LF to CR LF out.
            tcgetattr(s, &Found);
            Found.c_iflag |= ICRNL;
            Found.c_oflag |= OPOST | ONLCR;
            Found.c_lflag |= ICANON | ECHO | ISIG;
            tcsetattr(s, TCSANOW, &Found);
            tcgetattr(s, &Found);
            Spec.Kind = LineKind::Stdio;
            Spec.InFd = s;
            Spec.OutFd = dup(s);
            CallerIn = CallerOut = m;
            DoorFd = s;
            Fds = {m, s, Spec.OutFd};
            break;
        }
        case Via::StdioPipes: {
            int in[2], out[2];
            pipe2(in, O_CLOEXEC);
            pipe2(out, O_CLOEXEC);
            Spec.Kind = LineKind::Stdio;
            Spec.InFd = in[0];
            Spec.OutFd = out[1];
            CallerIn = in[1];
            CallerOut = out[0];
            DoorFd = in[0];
            Fds = {in[0], in[1], out[0], out[1]};
            break;
        }
        }
        Opened = PlatLineOpen(Spec);
    }
    void Socket(int door, int caller) {
        Spec.Fd = DoorFd = door;
        CallerIn = CallerOut = caller;
        Fds = {door, caller};
    }
    ~Rig() {
        PlatComClose();
        for (int fd : Fds)
            if (fd >= 0) close(fd);
        for (int n = 1; n <= 4; ++n) unsetenv(("TVDOOR_COM" + std::to_string(n)).c_str());
    }
    void CallerSends(const std::string& s) { WriteAll(CallerIn, s); }
    // The caller goes away: its ends are closed.
    void HangUp() {
        for (int& fd : Fds) {
            if (fd != CallerIn && fd != CallerOut) continue;
            close(fd);
            fd = -1;
        }
    }
};

class EveryKind : public ::testing::TestWithParam<Via> {};

INSTANTIATE_TEST_SUITE_P(Line, EveryKind,
                         ::testing::Values(Via::TelnetPair, Via::TelnetTcp, Via::RawPair, Via::Connect, Via::StdioPty,
                                           Via::StdioPipes),
                         [](const ::testing::TestParamInfo<Via>& p) {
                             std::string n = Name(p.param);
                             for (char& c : n)
                                 if (!isalnum(uint8_t(c))) c = '_';
                             return n;
                         });

// Text both ways, with the line ends as they are; nothing is sent at open,
// and no serial device is opened.
TEST_P(EveryKind, CarriesTextBothWaysAndOpensNoSerialDevice) {
    Rig rig(GetParam());
    ASSERT_TRUE(rig.Opened) << PlatComMessage();
    EXPECT_EQ(PlatLineKind(), rig.Spec.Kind);
    EXPECT_TRUE(PlatComCarrier());
    EXPECT_EQ(Available(rig.CallerOut), "");

    EXPECT_EQ(DoorSends("Hello\r\nthere\n"), 13u);
    EXPECT_EQ(ReadFor(rig.CallerOut, 13), "Hello\r\nthere\n");
    rig.CallerSends("yes\r");
    EXPECT_EQ(DoorReceives(4), "yes\r");

    DIR* dir = opendir("/proc/self/fd");
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        char target[512] = {};
        std::string link = "/proc/self/fd/"s + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
        std::string t = target;
        EXPECT_NE(t.rfind("/dev/ttyS", 0), 0u) << t;
        EXPECT_EQ(t.find("decoy"), std::string::npos) << t;
    }
    closedir(dir);
}

// A hang-up takes the carrier and wakes a blocked wait at once, also a
// wait that takes no bytes; later waits sleep again.
TEST_P(EveryKind, AHangUpWakesTheWaitOnceAndTakesTheCarrier) {
    for (bool wantBytes : {true, false}) {
        SCOPED_TRACE(wantBytes ? "wait for bytes" : "wait for no bytes");
        Rig rig(GetParam());
        ASSERT_TRUE(rig.Opened) << PlatComMessage();
        if (!wantBytes) rig.CallerSends("unread"); // must not wake this wait
        std::thread caller([&rig] {
            PlatDelay(100);
            rig.HangUp();
        });
        int64_t start = PlatMonotonicMs();
        PlatWaitEvent(10000, true, wantBytes);
        int64_t woke = PlatMonotonicMs() - start;
        caller.join();
        EXPECT_GE(woke, 90);
        EXPECT_LT(woke, 5000);
        EXPECT_FALSE(PlatComCarrier());
        start = PlatMonotonicMs();
        PlatWaitEvent(150, true, wantBytes);
        EXPECT_GE(PlatMonotonicMs() - start, 140);
        EXPECT_EQ(DoorSends("gone", 100), 0u);
    }
}

// The host's descriptors are borrowed: their file status flags stay as
// they were (no O_NONBLOCK), and they stay open for the host after the end.
TEST(HostsLine, LeavesTheHostsDescriptorsAsFound) {
    for (Via via : {Via::TelnetPair, Via::TelnetTcp, Via::RawPair, Via::StdioPty, Via::StdioPipes}) {
        SCOPED_TRACE(Name(via));
        Rig rig(via);
        int before = fcntl(rig.DoorFd, F_GETFL);
        ASSERT_TRUE(rig.Opened) << PlatComMessage();
        DoorSends("x");
        DoorReceives(0);
        EXPECT_EQ(fcntl(rig.DoorFd, F_GETFL), before);
        PlatComClose();
        EXPECT_EQ(fcntl(rig.DoorFd, F_GETFL), before);
        EXPECT_EQ(ReadFor(rig.CallerOut, 1), "x");
        rig.CallerSends("host\n");
        EXPECT_EQ(ReadFor(rig.DoorFd, 5), "host\n");
    }
}

// A caller who takes nothing: a write gives up after its time-out and
// says how much went, or ends early when the caller sends a byte.
TEST(HostsLine, AWriteTheCallerDoesNotTakeEndsInTime) {
    for (Via via : {Via::TelnetPair, Via::RawPair, Via::StdioPty, Via::StdioPipes}) {
        SCOPED_TRACE(Name(via));
        Rig rig(via);
        ASSERT_TRUE(rig.Opened) << PlatComMessage();
        std::string big(4 << 20, 'x');
        int64_t start = PlatMonotonicMs();
        size_t sent = DoorSends(big, 200);
        int64_t took = PlatMonotonicMs() - start;
        EXPECT_LT(sent, big.size());
        EXPECT_GE(took, 150);
        EXPECT_LT(took, 3000);

        std::thread caller([&rig] {
            PlatDelay(100);
            rig.CallerSends("\x13");
        });
        start = PlatMonotonicMs();
        sent = DoorSends(big, 10000, true);
        took = PlatMonotonicMs() - start;
        caller.join();
        EXPECT_LT(sent, big.size());
        EXPECT_LT(took, 5000);
        EXPECT_EQ(DoorReceives(1), "\x13");
        PlatComDropOutput(); // and closing does not wait for this caller
    }
}

// ---- Telnet

struct TelnetCase {
    const char* What;
    std::vector<std::string> Reads; // what the caller sends, each read by the door before the next
    std::string Data;               // what the door gets
    std::string Answer;             // what the caller gets back
};

// The door answers requests from its own table, never more than once for
// the same agreement, and lets only the caller's data through.
TEST(TelnetLine, ConsumesCommandsAndAnswersThemAsADoor) {
    const std::string Will = "\xff\xfb"s, Wont = "\xff\xfc"s, Do = "\xff\xfd"s, Dont = "\xff\xfe"s;
    const char Echo = 1, Sga = 3, Binary = 0, Ttype = 24, Naws = 31;
    const TelnetCase cases[] = {
        {"the echo is the door's", {Do + Echo, Do + Echo, Will + Echo}, "", Will + Echo + Dont + Echo},
        {"binary and go-ahead both ways",
         {Do + Binary + Will + Binary + Do + Sga + Will + Sga},
         "",
         Will + Binary + Do + Binary + Will + Sga + Do + Sga},
        {"the window size once", {Will + Naws, Will + Naws}, "", Do + Naws},
        {"no terminal type", {Will + Ttype + Do + Ttype}, "", Dont + Ttype + Wont + Ttype},
        {"subnegotiations", {"a\xff\xfa\x18\x00xterm\xff\xf0" "b"s}, "ab", ""},
        {"other commands", {"a\xff\xf6" "b\xff\xf1" "c\xff\xf9"s}, "abc", ""},
        {"IAC IAC is 0xFF", {"\xff\xff" "A\xff"s, "\xff"s}, "\xff" "A\xff"s, ""},
        {"a command across reads", {"\xff"s, "\xfd"s, "\x01"s}, "", Will + Echo},
        {"CR NUL and CR LF", {"a\r\0b\r\nc\r"s, "\0d\r"s, "\ne\r"s}, "a\rb\rc\rd\re\r", ""},
        {"other bytes after CR", {"\r\r\n\rx\n"s}, "\r\r\rx\n", ""},
    };
    for (const TelnetCase& c : cases) {
        SCOPED_TRACE(c.What);
        Rig rig(Via::TelnetPair);
        ASSERT_TRUE(rig.Opened);
        std::string data;
        for (const std::string& r : c.Reads) {
            rig.CallerSends(r);
            data += DoorDrains(rig.DoorFd);
        }
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(Available(rig.CallerOut), c.Answer);
    }
}

TEST(TelnetLine, KeepsTheWindowSizeTheCallerReports) {
    Rig rig(Via::TelnetPair);
    ASSERT_TRUE(rig.Opened);
    int cols = 0, rows = 0;
    EXPECT_FALSE(PlatLineWindowSize(cols, rows));
    rig.CallerSends("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s);
    DoorDrains(rig.DoorFd);
    ASSERT_TRUE(PlatLineWindowSize(cols, rows));
    EXPECT_EQ(cols, 100);
    EXPECT_EQ(rows, 30);
    // A width of 255 comes escaped; a report of 0 x 0 means "unknown".
    rig.CallerSends("\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s);
    DoorDrains(rig.DoorFd);
    ASSERT_TRUE(PlatLineWindowSize(cols, rows));
    EXPECT_EQ(cols, 255);
    EXPECT_EQ(rows, 25);
}

TEST(TelnetLine, SendsAData0xFFAsIacIac) {
    Rig rig(Via::TelnetPair);
    ASSERT_TRUE(rig.Opened);
    std::string all, expect;
    for (int b = 0; b < 256; ++b) all += char(b);
    expect = all + Iac;
    EXPECT_EQ(DoorSends(all), all.size());
    EXPECT_EQ(ReadFor(rig.CallerOut, expect.size()), expect);
}

// Output thrown away at the end of a call never leaves half a command for
// the host's stream to begin with. All but the first byte are 0xFF, sent as
// pairs; with and without that byte, one of the two cases has the kernel
// stop taking them inside a pair.
TEST(TelnetLine, DroppedOutputEndsOnAWholeCommand) {
    for (std::string first : {""s, "x"s}) {
        SCOPED_TRACE(first.empty() ? "pairs from the start" : "pairs after a byte");
        Rig rig(Via::TelnetPair);
        ASSERT_TRUE(rig.Opened);
        // The host's buffer, small and odd: the kernel takes sends in
        // pieces of a size that cuts pairs.
        int odd = 4097;
        setsockopt(rig.DoorFd, SOL_SOCKET, SO_SNDBUF, &odd, sizeof odd);
        std::string text = first + std::string(1 << 20, Iac);
        size_t taken = DoorSends(text, 100);
        ASSERT_LT(taken, text.size());
        std::string got;
        std::thread caller([&rig, &got] {
            char buf[65536];
            ssize_t n;
            while ((n = read(rig.CallerOut, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        });
        PlatComDropOutput();
        PlatComClose();
        shutdown(rig.DoorFd, SHUT_RDWR); // the host ends the call
        caller.join();
        ASSERT_EQ(got.substr(0, first.size()), first);
        std::string pairs = got.substr(first.size());
        EXPECT_LT(pairs.size(), 2 * taken);
        EXPECT_EQ(pairs.size() % 2, 0u);
        EXPECT_EQ(pairs.find_first_not_of(Iac), std::string::npos);
    }
}

// ---- What a hostile caller sends on a telnet line

// IAC SB COMPRESS2 IAC SE, then a deflate stream of 200,000 'A's: 223 bytes
// that a telnet layer which starts decompressing unasked turns into 200 KB.
std::string CompressionStream() {
    return "\xff\xfa\x56\xff\xf0"s + "\x78\xda\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x6c\xeb\x5f\xca\x0c\xfe\x40\x01"s +
           std::string(193, '\0') + "\xaf\x01\x46\x83\x68\xdb"s;
}

std::string Repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// The door's data from the line, read in pieces of at most piece bytes,
// until it ends in end (or 10 s pass). A read that returns more than its
// room fails the test.
std::string DoorReadsUntil(const std::string& end, size_t piece) {
    std::string got;
    int64_t stop = PlatMonotonicMs() + 10000;
    while (PlatMonotonicMs() < stop && (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0)) {
        uint8_t buf[4096];
        size_t n = PlatComRead(buf, piece);
        EXPECT_LE(n, piece);
        if (n > piece) break;
        got.append(reinterpret_cast<char*>(buf), n);
        if (n == 0) PlatWaitEvent(50);
    }
    return got;
}

struct HostileCase {
    const char* What;
    std::string Stream; // sent by the caller while the door reads
    std::string Data;   // what reaches the door, ending in "ok"
    std::string Answer; // all the caller gets back
};

// Whatever the caller sends, a read never gives more than its room, the
// door's memory of the stream is bounded (compression never starts, a
// subnegotiation is never collected past a report's size), refusals are
// not repeated, and the call goes on: the keys after the stream arrive.
TEST(TelnetLine, AHostileStreamIsBoundedAndTheCallGoesOn) {
    const std::string Wont = "\xff\xfc"s;
    const HostileCase cases[] = {
        {"compression is never started: the stream after it is plain data", CompressionStream() + "ok",
         CompressionStream().substr(5) + "ok", ""},
        {"a terminal type without its end, of megabytes", "\xff\xfa\x18"s + std::string(3 << 20, 'x') + "\xff\xf0ok"s,
         "ok", ""},
        {"a window size of a megabyte", "\xff\xfa\x1f"s + std::string(1 << 20, '\x01') + "\xff\xf0ok"s, "ok", ""},
        {"the same refusal asked 100,000 times", Repeat("\xff\xfd\x63"s, 100000) + "ok", "ok", Wont + '\x63'},
        {"a subnegotiation cut short by a command", "\xff\xfa\x56zz\xff\xfd\x63ok"s, "ok", Wont + '\x63'},
    };
    for (const HostileCase& c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.What) + ", read in pieces of " + std::to_string(piece));
            Rig rig(Via::TelnetPair);
            ASSERT_TRUE(rig.Opened);
            std::thread caller([&rig, &c] { rig.CallerSends(c.Stream); });
            std::string data = DoorReadsUntil("ok", piece);
            caller.join();
            EXPECT_EQ(data.size(), c.Data.size());
            EXPECT_TRUE(data == c.Data);
            EXPECT_EQ(Available(rig.CallerOut), c.Answer);
            int cols = 0, rows = 0;
            EXPECT_FALSE(PlatLineWindowSize(cols, rows));
        }
    }
}

// A caller who asks and asks without reading the answers: once they fill
// the door's small queue, the door reads nothing more from that caller (and
// its wait does not wake for bytes it will not take), until the caller
// takes the answers; then every request is answered in turn.
TEST(TelnetLine, StopsListeningWhileItsAnswersCannotGo) {
    Rig rig(Via::TelnetPair);
    ASSERT_TRUE(rig.Opened);
    int small = 16384;
    setsockopt(rig.DoorFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(rig.CallerIn, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(rig.CallerIn, F_SETFL, fcntl(rig.CallerIn, F_GETFL) | O_NONBLOCK);
    // Each pair changes the binary option's state twice: two answers.
    const std::string pair = "\xff\xfd\x00\xff\xfe\x00"s;
    const std::string chunk = Repeat(pair, 1000);
    size_t sent = 0;
    for (int round = 0; round < 1000; ++round) {
        ssize_t n = write(rig.CallerIn, chunk.data(), chunk.size());
        if (n > 0) sent += size_t(n);
        uint8_t buf[1024];
        size_t got = 0;
        for (int i = 0; i < 64; ++i) got += PlatComRead(buf, sizeof buf);
        if (n <= 0 && got == 0) break;
    }
    ASSERT_EQ(sent % pair.size(), 0u);
    int unread = 0;
    ASSERT_EQ(ioctl(rig.DoorFd, FIONREAD, &unread), 0);
    EXPECT_GT(unread, 0) << "the door went on reading a caller who takes nothing";
    uint8_t buf[1024];
    EXPECT_EQ(PlatComRead(buf, sizeof buf), 0u);
    int64_t before = PlatMonotonicMs();
    PlatWaitEvent(300, false, true);
    EXPECT_GE(PlatMonotonicMs() - before, 250) << "the wait woke for bytes the door does not take";

    // The caller reads now: the door hears it again and answers it all.
    std::string answers;
    int64_t stop = PlatMonotonicMs() + 10000;
    while (answers.size() < sent && PlatMonotonicMs() < stop) {
        answers += Available(rig.CallerOut);
        PlatWaitEvent(10, false, true);
        PlatComRead(buf, sizeof buf);
    }
    ASSERT_EQ(answers.size(), sent);
    EXPECT_TRUE(answers == Repeat("\xff\xfb\x00\xff\xfc\x00"s, sent / pair.size()));
}

// The telnet layer's data for a stream received in the pieces given.
std::string TelnetData(const std::string& stream, const std::vector<size_t>& cuts) {
    TelnetStart();
    std::string data;
    size_t at = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        std::string out(end - at + 1, '\0');
        size_t n = TelnetReceive(reinterpret_cast<const uint8_t*>(stream.data() + at), end - at,
                                 reinterpret_cast<uint8_t*>(out.data()), out.size());
        data.append(out.data(), n);
        at = end;
    }
    int cols = 0, rows = 0;
    if (TelnetWindowSize(cols, rows)) data += "[" + std::to_string(cols) + "x" + std::to_string(rows) + "]";
    TelnetStop();
    return data;
}

// The same bytes give the same data however the reads cut them: in one
// read, cut in two at every place, and a byte at a time. Hand-made streams
// and random ones from the telnet bytes that matter, from a fixed seed.
TEST(TelnetLine, TheSameBytesGiveTheSameDataWhereverTheReadsAreCut) {
    std::vector<std::string> streams = {
        CompressionStream() + "after",
        "a\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "b\xff\xff" "c\r\0d\r\ne"s,
        "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0" "65535"s,
        "\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0" "0x0"s,
        "x\xff\xfa\x18zz\xff" "Ay\xff\xfa\x56\xff\xfd\x01z"s,
        "\xff\xfa\xff\xff\xff\xf0q\xff\xfb\x1f\xff\xfa\x1f\x01\x02\x03\x04\xff\xf0"s,
    };
    const std::string alphabet = "\xff\xff\xff\xff\xfa\xf0\xfb\xfc\xfd\xfe\x1f\x18\x56\x00\x01\x00\r\nab"s;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 400; ++i) {
        std::string s(40 + next() % 200, '\0');
        for (char& c : s) c = alphabet[next() % alphabet.size()];
        streams.push_back(s);
    }
    for (const std::string& s : streams) {
        std::string whole = TelnetData(s, {});
        std::vector<size_t> each;
        for (size_t k = 1; k < s.size(); ++k) each.push_back(k);
        ASSERT_EQ(TelnetData(s, each), whole) << "a byte at a time, stream of " << s.size();
        for (size_t k = 1; k < s.size(); ++k) ASSERT_EQ(TelnetData(s, {k}), whole) << "cut at " << k;
    }
    EXPECT_EQ(TelnetData(streams[2], {}), "65535[65535x65535]");
    EXPECT_EQ(TelnetData(streams[3], {}), "0x0");
}

// ---- Plain bytes

// The raw kind and the door's own connection carry bytes as they are:
// telnet commands are data there, and nothing is answered.
// Plain sockets and pipes: every byte both ways, a new line not translated.
TEST(PlainLine, PlainSocketsAndPipesPassEveryByte) {
    for (Via via : {Via::RawPair, Via::Connect, Via::StdioPipes}) {
        SCOPED_TRACE(Name(via));
        Rig rig(via);
        ASSERT_TRUE(rig.Opened) << PlatComMessage();
        std::string all;
        for (int b = 0; b < 256; ++b) all += char(b);
        all += "\xff\xfd\x01\r\n\r\0"s;
        rig.CallerSends(all);
        EXPECT_EQ(DoorReceives(all.size()), all);
        EXPECT_EQ(DoorSends(all), all.size());
        EXPECT_EQ(ReadFor(rig.CallerOut, all.size()), all);
        int cols, rows;
        EXPECT_FALSE(PlatLineWindowSize(cols, rows));
    }
}

TEST(SocketLine, OpenFailsWithOneLine) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0, l = Listener(port);
    close(l); // nobody listens there now
    std::string p = std::to_string(port);

    struct Case {
        LineSpec Spec;
        std::string Message;
    };
    auto sock = [](LineKind k, int fd) {
        LineSpec s;
        s.Kind = k;
        s.Fd = fd;
        return s;
    };
    auto conn = [](const std::string& service) {
        LineSpec s;
        s.Kind = LineKind::Plain;
        s.Host = "127.0.0.1";
        s.Service = service;
        return s;
    };
    const Case cases[] = {
        {sock(LineKind::Telnet, 999), "socket 999: Bad file descriptor"},
        {sock(LineKind::Telnet, -1), "socket -1: Bad file descriptor"},
        {sock(LineKind::Plain, pipeFds[0]), "socket " + std::to_string(pipeFds[0]) + ": Socket operation on non-socket"},
        {sock(LineKind::Telnet, udp), "socket " + std::to_string(udp) + ": not a stream socket"},
        {sock(LineKind::Telnet, unconnected),
         "socket " + std::to_string(unconnected) + ": Transport endpoint is not connected"},
        {conn(p), "connect 127.0.0.1:" + p + ": Connection refused"},
        {conn("no-such-service"), "connect 127.0.0.1:no-such-service: Servname not supported for ai_socktype"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_FALSE(PlatLineOpen(c.Spec));
        EXPECT_EQ(PlatComMessage(), c.Message);
        EXPECT_FALSE(PlatComCarrier());
        EXPECT_EQ(DoorSends("x", 10), 0u);
    }
    for (int fd : {pipeFds[0], pipeFds[1], udp, unconnected}) close(fd);
}

// ---- Standard input and output

// The host hands over its terminal cooked and echoing; the door's line is
// raw while it is open and the terminal as it was after.
TEST(StdioLine, MakesTheTerminalRawAndGivesItBack) {
    Rig rig(Via::StdioPty);
    ASSERT_TRUE(rig.Opened) << PlatComMessage();
    rig.CallerSends("ab\rc\n\x03");
    EXPECT_EQ(DoorReceives(6), "ab\rc\n\x03"); // no line editing, no CR to LF, no signal
    EXPECT_EQ(Available(rig.CallerOut), "");   // no echo
    EXPECT_EQ(DoorSends("x\ny\r\n"), 5u);
    EXPECT_EQ(ReadFor(rig.CallerOut, 5), "x\ny\r\n");

    PlatComClose();
    struct termios now {};
    ASSERT_EQ(tcgetattr(rig.DoorFd, &now), 0);
    EXPECT_EQ(now.c_iflag, rig.Found.c_iflag);
    EXPECT_EQ(now.c_oflag, rig.Found.c_oflag);
    EXPECT_EQ(now.c_lflag, rig.Found.c_lflag);
    EXPECT_EQ(now.c_cflag, rig.Found.c_cflag);
    EXPECT_EQ(now.c_cc[VMIN], rig.Found.c_cc[VMIN]);
}

// A door that crashes, or exits without closing its line, still gives the
// caller's terminal back.
TEST(StdioLine, TheTerminalComesBackAfterACrashOrAnExit) {
    for (bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "crash" : "exit");
        Rig rig(Via::StdioPty);
        PlatComClose(); // the child opens it
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            if (!PlatLineOpen(rig.Spec)) _exit(3);
            if (crash) raise(SIGSEGV);
            std::exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (crash) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct termios now {};
        ASSERT_EQ(tcgetattr(rig.DoorFd, &now), 0);
        EXPECT_EQ(now.c_lflag, rig.Found.c_lflag);
        EXPECT_EQ(now.c_oflag, rig.Found.c_oflag);
        EXPECT_EQ(now.c_iflag, rig.Found.c_iflag);
    }
}

TEST(StdioLine, GivesTheTerminalsWindowSize) {
    Rig rig(Via::StdioPty);
    ASSERT_TRUE(rig.Opened);
    struct winsize ws {};
    ws.ws_col = 132;
    ws.ws_row = 43;
    ASSERT_EQ(ioctl(rig.CallerIn, TIOCSWINSZ, &ws), 0);
    int cols = 0, rows = 0;
    ASSERT_TRUE(PlatLineWindowSize(cols, rows));
    EXPECT_EQ(cols, 132);
    EXPECT_EQ(rows, 43);
}

TEST(StdioLine, OpenFailsWithOneLine) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Case {
        int In, Out;
        const char* Message;
    } cases[] = {
        {999, 1, "standard input: Bad file descriptor"},
        {fds[1], fds[1], "standard input: not open for reading"},
        {fds[0], fds[0], "standard output: not open for writing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        LineSpec spec;
        spec.Kind = LineKind::Stdio;
        spec.InFd = c.In;
        spec.OutFd = c.Out;
        EXPECT_FALSE(PlatLineOpen(spec));
        EXPECT_EQ(PlatComMessage(), c.Message);
        EXPECT_FALSE(PlatComCarrier());
    }
    close(fds[0]);
    close(fds[1]);
}

} // namespace
