// The sysop's watch on the real platform: this process is the door, with
// its socket in a temporary directory; the watchers are plain sockets the
// test speaks the protocol on, or tvwatch's side of the platform in a
// child process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/watch.h"

namespace fs = std::filesystem;

namespace {

constexpr int Cells = ScreenCols * ScreenRows;

sockaddr_un Address(const std::string& path) {
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
    return a;
}

// A socket listening at path, as another live door would hold it (or, with
// listening false, one a killed door left: bound, nobody accepting).
int BoundSocket(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = Address(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    if (listening) listen(fd, 4);
    return fd;
}

// Lets the door's side serve its sockets without waiting for a key.
void Serve() {
    for (int i = 0; i < 3; ++i) PlatKeyPressed();
}

// A watcher the test plays by hand.
struct Watcher {
    int Fd = -1;
    WatchReader In;

    explicit Watcher(const std::string& path, char want = 'A') {
        Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a = Address(path);
        if (connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(Fd);
            Fd = -1;
            return;
        }
        Send(WatchMsg::Hello, std::string(WatchMagic) + want);
    }
    ~Watcher() {
        if (Fd >= 0) close(Fd);
    }
    void Send(uint8_t type, const std::string& payload) {
        std::string m = WatchMessage(type, payload);
        ASSERT_EQ(write(Fd, m.data(), m.size()), ssize_t(m.size()));
    }
    void Key(uint8_t ch, uint8_t scan = 0) { Send(WatchMsg::Key, ch ? std::string(1, char(ch)) : std::string{'\0', char(scan)}); }
    // The next message, serving the door meanwhile; false at the end of the
    // connection or after ms without one.
    bool Next(uint8_t& type, std::string& payload, int ms = 2000) {
        int64_t end = PlatMonotonicMs() + ms;
        for (;;) {
            bool bad = false;
            if (WatchNextMessage(In, type, payload, bad)) return true;
            if (bad || PlatMonotonicMs() > end) return false;
            Serve();
            struct pollfd p {Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[8192];
            ssize_t n = read(Fd, buf, sizeof buf);
            if (n <= 0) return WatchNextMessage(In, type, payload, bad);
            In.Buf.append(buf, size_t(n));
        }
    }
    // Reads everything until the door closes the connection; false when it
    // has not within ms.
    bool ClosedByDoor(int ms = 2000) {
        int64_t end = PlatMonotonicMs() + ms;
        while (PlatMonotonicMs() < end) {
            Serve();
            struct pollfd p {Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[8192];
            ssize_t n = read(Fd, buf, sizeof buf);
            if (n <= 0) return true;
            In.Buf.append(buf, size_t(n));
        }
        return false;
    }
};

// A screen with a text at the top left and the cursor after it.
struct Screen {
    Cell C[Cells];
    void Text(int at, const std::string& s, uint8_t attr = 0x1E) {
        for (size_t i = 0; i < s.size(); ++i) C[at + int(i)] = Cell{uint8_t(s[i]), attr};
    }
    void Show(int col = 1, int row = 1) { PlatScreenShow(C, col, row, true); }
};

class Watch : public ::testing::Test {
protected:
    std::string Dir, Path;

    void SetUp() override {
        char templ[] = "/tmp/tvwatch-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Dir = templ;
        Path = Dir + "/.node1.sock";
        while (PlatKeyPressed()) PlatReadKey();
    }
    void TearDown() override {
        PlatWatchClose({});
        fs::remove_all(Dir);
    }
    void Open() {
        ASSERT_TRUE(PlatWatchOpen(Path)) << PlatWatchMessage();
        WatchInfo info;
        info.Node = 1;
        info.Caller = "Anna Berg";
        info.Alias = "Grim";
        info.MinutesOn = 3;
        info.MinutesLeft = 57;
        info.Mode = "socket";
        PlatWatchSetInfo(info);
    }
};

// Takes the watcher through Welcome and Info: 1 when it may type, 0 when
// it only watches, -1 when it was not welcomed.
int Attached(Watcher& w, WatchInfo* info = nullptr) {
    uint8_t type = 0;
    std::string payload;
    if (!w.Next(type, payload) || type != WatchMsg::Welcome || payload.size() != 1) return -1;
    int role = payload[0];
    if (!w.Next(type, payload) || type != WatchMsg::Info) return -1;
    WatchInfo got;
    if (!WatchDecodeInfo(payload, got)) return -1;
    if (info) *info = got;
    return role;
}

// The watcher's picture after its next frame; false when none came.
struct Picture {
    Cell C[Cells];
    int Col = 0, Row = 0;
    bool Visible = false;
    size_t Bytes = 0; // the frame's payload
};

bool NextFrame(Watcher& w, Picture& pic, int ms = 2000) {
    uint8_t type = 0;
    std::string payload;
    while (w.Next(type, payload, ms)) {
        if (type != WatchMsg::Frame) continue;
        pic.Bytes = payload.size();
        return WatchApplyFrame(payload, pic.C, pic.Col, pic.Row, pic.Visible);
    }
    return false;
}

// Applies every frame that has come so far.
void TakeFrames(Watcher& w, Picture& pic) {
    char buf[65536];
    ssize_t n;
    while ((n = recv(w.Fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) w.In.Buf.append(buf, size_t(n));
    uint8_t type = 0;
    std::string payload;
    bool bad = false;
    while (WatchNextMessage(w.In, type, payload, bad)) {
        if (type != WatchMsg::Frame) continue;
        ASSERT_TRUE(WatchApplyFrame(payload, pic.C, pic.Col, pic.Row, pic.Visible));
    }
    ASSERT_FALSE(bad);
}

bool SameCells(const Cell* a, const Cell* b) {
    for (int i = 0; i < Cells; ++i)
        if (a[i].Ch != b[i].Ch || a[i].Attr != b[i].Attr) return false;
    return true;
}

int64_t CpuMs() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// Runs fn in a child process while this one serves the watch; gives what
// the child wrote to its pipe.
template <class Fn>
std::string InChild(Fn fn, int ms = 5000) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string out = fn();
        [[maybe_unused]] ssize_t n = write(pipeFds[1], out.data(), out.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string got;
    int64_t end = PlatMonotonicMs() + ms;
    for (;;) {
        Serve();
        struct pollfd p {pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[4096];
            ssize_t n = read(pipeFds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        if (PlatMonotonicMs() > end) {
            kill(pid, SIGKILL);
            got += "[child timed out]";
            break;
        }
    }
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return got;
}

} // namespace

TEST_F(Watch, TheSocketIsTheUsersAloneAndGoesWithTheDoor) {
    Open();
    struct stat st {};
    ASSERT_EQ(lstat(Path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PlatWatchClose("quit");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path)));
}

TEST_F(Watch, AttachGetsTheWholeScreenThenOnlyWhatChanged) {
    Open();
    Screen s;
    s.Text(0, "Welcome to the game");
    s.Show(20, 1);
    Watcher w(Path);
    WatchInfo info;
    ASSERT_EQ(Attached(w, &info), 1);
    EXPECT_EQ(info.Caller, "Anna Berg");
    EXPECT_EQ(info.Alias, "Grim");
    EXPECT_EQ(info.MinutesLeft, 57);
    EXPECT_EQ(info.Mode, "socket");

    Picture pic;
    ASSERT_TRUE(NextFrame(w, pic));
    EXPECT_TRUE(SameCells(pic.C, s.C));
    EXPECT_EQ(pic.Col, 20);
    EXPECT_EQ(pic.Row, 1);
    EXPECT_EQ(pic.Bytes, 3u + 4u + 2u * Cells);

    // One cell on the status row: a frame of that cell only.
    s.C[24 * ScreenCols + 70] = Cell{'9', 0x70};
    s.Show(20, 1);
    ASSERT_TRUE(NextFrame(w, pic));
    EXPECT_TRUE(SameCells(pic.C, s.C));
    EXPECT_EQ(pic.Bytes, 3u + 4u + 2u);

    // The same picture again sends nothing; a moved cursor sends only it.
    s.Show(20, 1);
    EXPECT_FALSE(NextFrame(w, pic, 200));
    s.Show(5, 3);
    ASSERT_TRUE(NextFrame(w, pic));
    EXPECT_EQ(pic.Bytes, 3u);
    EXPECT_EQ(pic.Col, 5);
    EXPECT_EQ(pic.Row, 3);
}

TEST_F(Watch, NothingIsSentBeforeTheDoorHasShownItsScreen) {
    Open();
    Watcher w(Path);
    ASSERT_EQ(Attached(w), 1);
    Picture pic;
    EXPECT_FALSE(NextFrame(w, pic, 200));
    Screen s;
    s.Text(0, "first");
    s.Show();
    ASSERT_TRUE(NextFrame(w, pic));
    EXPECT_TRUE(SameCells(pic.C, s.C));
}

TEST_F(Watch, TheTypingWatchersKeysAreLocalKeysButAltDIsNot) {
    Open();
    Watcher w(Path);
    ASSERT_EQ(Attached(w), 1);
    EXPECT_TRUE(PlatWatchTyping());
    w.Key('a');
    w.Key(0, Scan::AltD);
    w.Key(0, Scan::F7);
    w.Key('\r');
    int64_t start = PlatMonotonicMs();
    PlatWaitEvent(2000);
    EXPECT_LT(PlatMonotonicMs() - start, 1000) << "the watcher's key did not wake the wait";
    std::string keys;
    for (int i = 0; i < 50 && keys.size() < 4; ++i) {
        while (PlatKeyPressed()) keys += char(PlatReadKey());
        if (keys.size() < 4) PlatWaitEvent(20);
    }
    EXPECT_EQ(keys, std::string("a\0\x41\r", 4));

    // A second watcher watches only: its keys go nowhere.
    Watcher second(Path);
    ASSERT_EQ(Attached(second), 0);
    second.Key('x');
    PlatWaitEvent(100);
    EXPECT_FALSE(PlatKeyPressed());
    // When the typing one leaves, nobody types until a new one attaches.
    close(w.Fd);
    w.Fd = -1;
    for (int i = 0; i < 20 && PlatWatchTyping(); ++i) PlatWaitEvent(10);
    EXPECT_FALSE(PlatWatchTyping());
}

TEST_F(Watch, TheListGetsTheInfoAndIsClosed) {
    Open();
    Watcher w(Path, 'L');
    uint8_t type = 0;
    std::string payload;
    ASSERT_TRUE(w.Next(type, payload));
    ASSERT_EQ(type, WatchMsg::Info);
    WatchInfo info;
    ASSERT_TRUE(WatchDecodeInfo(payload, info));
    EXPECT_EQ(info.Node, 1);
    EXPECT_EQ(info.MinutesOn, 3);
    EXPECT_TRUE(w.ClosedByDoor());
    EXPECT_FALSE(PlatWatchTyping());
}

TEST_F(Watch, APeerThatDoesNotSpeakTheProtocolIsClosed) {
    Open();
    Watcher w(Path, 'Z');
    EXPECT_TRUE(w.ClosedByDoor());
    EXPECT_TRUE(w.In.Buf.empty());
}

TEST_F(Watch, AStoppedWatcherNeitherHoldsUpTheDoorNorStays) {
    Open();
    Watcher stopped(Path); // attaches and never reads again
    Serve();
    Watcher reading(Path);
    ASSERT_EQ(Attached(reading), 0);
    Screen s;
    Picture pic;
    int64_t start = PlatMonotonicMs();
    for (int frame = 0; frame < 400; ++frame) {
        for (int i = 0; i < Cells; ++i) s.C[i] = Cell{uint8_t('A' + frame % 26), uint8_t(frame % 128)};
        s.Show();
        if (frame % 10 == 0) TakeFrames(reading, pic); // this one keeps up
    }
    EXPECT_LT(PlatMonotonicMs() - start, 2000) << "showing the screen waited for a watcher";
    EXPECT_TRUE(stopped.ClosedByDoor());
    // The one that reads is kept and has the last picture.
    TakeFrames(reading, pic);
    EXPECT_TRUE(SameCells(pic.C, s.C));
    EXPECT_FALSE(reading.ClosedByDoor(200));
}

TEST_F(Watch, WaitingWithAWatcherAttachedTakesNoCpu) {
    Open();
    Watcher w(Path);
    ASSERT_EQ(Attached(w), 1);
    Watcher stopped(Path); // one with frames it does not take, too
    Screen s;
    s.Show();
    int64_t cpu = CpuMs(), start = PlatMonotonicMs();
    PlatWaitEvent(300);
    EXPECT_GE(PlatMonotonicMs() - start, 290);
    EXPECT_LT(CpuMs() - cpu, 30);
}

// What is at the socket's path before the door opens, and whether the door
// may take the path.
struct InTheWay {
    const char* What;
    bool Replaced;
};

class WatchPath : public Watch, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(WatchPath, OnlyAKilledDoorsSocketIsReplaced) {
    const std::string what = GetParam().What;
    const std::string target = Dir + "/target";
    int other = -1;
    {
        std::FILE* f = std::fopen(target.c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
    }
    if (what == "stale socket") other = BoundSocket(Path, false);
    if (what == "live door") other = BoundSocket(Path, true);
    if (what == "link to a file") {
        ASSERT_EQ(symlink(target.c_str(), Path.c_str()), 0);
    }
    if (what == "dangling link") {
        ASSERT_EQ(symlink((Dir + "/nowhere").c_str(), Path.c_str()), 0);
    }
    if (what == "regular file") fs::copy_file(target, Path);
    struct stat before {};
    lstat(Path.c_str(), &before);

    bool opened = PlatWatchOpen(Path);
    EXPECT_EQ(opened, GetParam().Replaced) << what << ": " << PlatWatchMessage();
    struct stat after {};
    ASSERT_EQ(lstat(Path.c_str(), &after), 0);
    if (opened) {
        EXPECT_TRUE(S_ISSOCK(after.st_mode));
        EXPECT_NE(after.st_ino, before.st_ino);
        Watcher w(Path);
        EXPECT_EQ(Attached(w), 1);
    } else {
        EXPECT_NE(PlatWatchMessage().find(Path), std::string::npos);
        EXPECT_EQ(after.st_ino, before.st_ino) << what << " was replaced";
        EXPECT_FALSE(fs::exists(Dir + "/nowhere"));
        // Closing a watch that never opened leaves the path alone too.
        PlatWatchClose("quit");
        EXPECT_EQ(lstat(Path.c_str(), &after), 0);
    }
    std::FILE* f = std::fopen(target.c_str(), "r");
    char buf[8] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buf, "keep");
    if (other >= 0) close(other);
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchPath,
                         ::testing::Values(InTheWay{"nothing", true}, InTheWay{"stale socket", true},
                                           InTheWay{"live door", false}, InTheWay{"link to a file", false},
                                           InTheWay{"dangling link", false}, InTheWay{"regular file", false}),
                         [](const auto& param) {
                             std::string name = param.param.What;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(Watch, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    Open();
    // The file system refuses it first; with the file opened to everyone,
    // the door refuses it itself and says nothing.
    for (bool openToAll : {false, true}) {
        if (openToAll) chmod(Path.c_str(), 0666);
        std::string path = Path;
        chmod(Dir.c_str(), 0755);
        std::string got = InChild([path] {
            if (setgid(65534) != 0 || setuid(65534) != 0) return std::string("setuid failed");
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a = Address(path);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return std::string(errno == EACCES ? "denied" : std::strerror(errno));
            std::string hello = WatchMessage(WatchMsg::Hello, std::string(WatchMagic) + 'A');
            [[maybe_unused]] ssize_t n = write(fd, hello.data(), hello.size());
            char buf[64];
            struct pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0) return std::string("no answer");
            // Closed with the hello unread, the connection may end in a reset.
            return read(fd, buf, sizeof buf) <= 0 ? std::string("closed") : std::string("served");
        });
        EXPECT_EQ(got, openToAll ? "closed" : "denied");
        EXPECT_FALSE(PlatWatchTyping());
    }
}

// The watcher keeps the door's rule on its own side: root watches the door
// of any user, and a user trusts no other user's socket, not even root's.
TEST_F(Watch, TvwatchsSideLetsRootWatchAnotherUsersDoorAndNoOneElse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a door or a watcher as another user";
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(chown(Dir.c_str(), nobody, nobody), 0);
    chmod(Dir.c_str(), 0755);

    // The door runs as nobody in a child until this side closes the pipe.
    int ready[2], stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    std::string path = Path;
    pid_t door = fork();
    if (door == 0) {
        close(ready[0]);
        close(stop[1]);
        if (setgid(nobody) != 0 || setuid(nobody) != 0 || !PlatWatchOpen(path)) _exit(1);
        WatchInfo info;
        info.Node = 1;
        info.Caller = "Anna Berg";
        info.Mode = "socket";
        PlatWatchSetInfo(info);
        Screen s;
        s.Text(0, "Hello there");
        s.Show(12, 1);
        [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
        struct pollfd p {stop[0], POLLIN, 0};
        for (int i = 0; i < 500 && poll(&p, 1, 20) == 0; ++i) Serve();
        PlatWatchClose("quit");
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1) << "the door as nobody did not start";
    close(ready[0]);
    std::vector<WatchNode> nodes = PlatWatchList(Dir, 3000);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Problem, "");
    EXPECT_EQ(nodes[0].Info.Caller, "Anna Berg");
    WatchView view;
    std::string message;
    EXPECT_TRUE(PlatWatchAttach(Path, 3000, view, message)) << message;
    EXPECT_TRUE(view.Typing);
    PlatWatchDetach();
    close(stop[1]);
    int status = 0;
    waitpid(door, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // This process is the door now, as root, its socket open to everyone:
    // nobody's watcher refuses it before a word is said.
    ASSERT_EQ(chown(Dir.c_str(), 0, 0), 0);
    Open();
    chmod(Path.c_str(), 0666);
    std::string dir = Dir;
    std::string got = InChild([path, dir] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) return std::string("setuid failed");
        WatchView v;
        std::string why;
        std::string out = PlatWatchAttach(path, 1000, v, why) ? "attached" : why;
        std::vector<WatchNode> list = PlatWatchList(dir, 1000);
        return out + ";" + (list.size() == 1 ? list[0].Problem : "listed " + std::to_string(list.size()));
    });
    EXPECT_EQ(got, "not allowed: the socket is not served by a door of this user;"
                   "not allowed: the socket is not served by a door of this user");
}

TEST_F(Watch, TvwatchsSideListsAttachesAndHearsWhyTheCallEnded) {
    Open();
    Screen s;
    s.Text(0, "Hello there");
    s.Show(12, 1);
    std::string dir = Dir;

    std::string list = InChild([dir] {
        std::string out;
        for (const WatchNode& n : PlatWatchList(dir))
            out += std::to_string(n.Node) + " " + n.Info.Caller + " " + n.Info.Alias + " " +
                   std::to_string(n.Info.MinutesOn) + " " + std::to_string(n.Info.MinutesLeft) + " " + n.Info.Mode + ";";
        return out;
    });
    EXPECT_EQ(list, "1 Anna Berg Grim 3 57 socket;");

    // The child attaches, sends F7 once it has the picture, and reports
    // what it saw until the end.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string path = Path;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        WatchView view;
        std::string message, out;
        if (!PlatWatchAttach(path, 3000, view, message)) {
            out = "refused: " + message;
        } else {
            out = view.Typing ? "typing;" : "watching;";
            std::string reason;
            for (int i = 0; i < 200; ++i) {
                WatchEvent e = PlatWatchReceive(view, reason);
                if (e == WatchEvent::Changed && view.Cells[0].Ch == 'H') {
                    for (int c = 0; c < 11; ++c) out += char(view.Cells[c].Ch);
                    out += ";" + std::to_string(view.CursorCol) + ";";
                    PlatWatchSendKey(0, Scan::F7);
                    view.Cells[0].Ch = 'h';
                }
                if (e == WatchEvent::Ended) {
                    out += "ended:" + reason;
                    break;
                }
                if (e == WatchEvent::Lost) {
                    out += "lost";
                    break;
                }
                PlatWaitEvent(100);
            }
        }
        [[maybe_unused]] ssize_t n = write(pipeFds[1], out.data(), out.size());
        _exit(0);
    }
    close(pipeFds[1]);
    // The door: waits for the F7, then ends the call.
    std::string keys;
    for (int i = 0; i < 300 && keys.size() < 2; ++i) {
        PlatWaitEvent(20);
        while (PlatKeyPressed()) keys += char(PlatReadKey());
    }
    EXPECT_EQ(keys, std::string("\0\x41", 2));
    PlatWatchClose("F9");
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, "typing;Hello there;12;ended:F9");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path)));
}

TEST_F(Watch, TvwatchsSideSaysWhyItCannotAttach) {
    WatchView view;
    std::string message;
    EXPECT_FALSE(PlatWatchAttach(Path, 500, view, message));
    EXPECT_EQ(message, "no door is running there");
    int stale = BoundSocket(Path, false);
    EXPECT_FALSE(PlatWatchAttach(Path, 500, view, message));
    EXPECT_NE(message.find("killed"), std::string::npos) << message;
    close(stale);
    EXPECT_TRUE(PlatWatchList(Dir, 500).empty());
}

TEST(WatchProtocol, AFrameThatDoesNotFitTheScreenIsRefused) {
    Cell cells[Cells];
    int col = 0, row = 0;
    bool visible = false;
    auto run = [](unsigned first, unsigned count, size_t cellBytes) {
        std::string p = "\x01\x01\x01";
        p += char(first & 0xFF);
        p += char(first >> 8);
        p += char(count & 0xFF);
        p += char(count >> 8);
        p.append(cellBytes, 'x');
        return p;
    };
    EXPECT_TRUE(WatchApplyFrame(run(1999, 1, 2), cells, col, row, visible));
    EXPECT_FALSE(WatchApplyFrame(run(1999, 2, 4), cells, col, row, visible)); // past the end
    EXPECT_FALSE(WatchApplyFrame(run(0, 2, 3), cells, col, row, visible));    // a cut cell
    EXPECT_FALSE(WatchApplyFrame(run(0, 1, 2) + "\x01", cells, col, row, visible)); // a cut run
    EXPECT_FALSE(WatchApplyFrame("\x01\x01", cells, col, row, visible));

    WatchReader r;
    r.Buf = std::string("F\xff\xff", 3);
    uint8_t type = 0;
    std::string payload;
    bool bad = false;
    EXPECT_FALSE(WatchNextMessage(r, type, payload, bad));
    EXPECT_TRUE(bad);
}
