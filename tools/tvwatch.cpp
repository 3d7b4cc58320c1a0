// tvwatch: the sysop's console of a node that has no local screen. Without
// an argument it lists the nodes in play in the game directory (the
// current one); with a node number it attaches to that node's door and
// mirrors the caller's screen with the status rows, and the sysop's keys
// act as at the door's own keyboard. Ctrl-] leaves; the call goes on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/base/usage.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/watch.h"

namespace {

// Ctrl-]: no game uses it, and telnet users know it as the way out.
constexpr uint8_t DetachKey = 0x1D;
// How long a door has to answer.
constexpr int AnswerMs = 3000;

const ProgramUsage Usage{"tvwatch", "tvwatch [NODE | --help | --version]",
                         "Without NODE: lists the nodes in play in the current (game) directory:\n"
                         "node, caller, alias, minutes on and left, and how the caller is connected.\n"
                         "With NODE: shows that node's screen and status rows as its local screen\n"
                         "would, in a terminal of at least 80 x 25. The keys act as at the door's\n"
                         "keyboard: F6 and F7 take and give 5 minutes, F9 throws the caller out,\n"
                         "F10 chats, HOME shows the key help; ALT+D does nothing here.\n"
                         "Ctrl-] leaves the node; the call goes on.\n"};

// What the door sent or the caller made (a name, an alias, the door's words)
// is shown through Cp437SysopText, or Cp437SysopUtf8 where it is written
// as it is: none of its bytes may act on the sysop's terminal. The mirror
// needs nothing of the kind: it draws every cell as its glyph.
void Err(const std::string& line) { std::fprintf(stderr, "tvwatch: %s\n", Cp437SysopUtf8(line).c_str()); }

std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s + ' ';
}

std::string RightNumber(int n, size_t width) {
    std::string s = std::to_string(n);
    return (s.size() < width ? std::string(width - s.size(), ' ') : std::string()) + s + ' ';
}

int List() {
    std::vector<WatchNode> nodes = PlatWatchList(".");
    if (nodes.empty()) {
        PlatConsoleWrite("No node is in play here.\n");
        return 0;
    }
    std::string out = "Node " + Pad("Caller", 25) + Pad("Alias", 20) + "  On Left Mode\n";
    for (const WatchNode& n : nodes) {
        if (!n.Problem.empty()) {
            out += RightNumber(n.Node, 4) + "(" + Cp437SysopText(n.Problem) + ")\n";
            continue;
        }
        out += RightNumber(n.Node, 4) + Pad(Cp437SysopText(n.Info.Caller), 25) +
               Pad(Cp437SysopText(n.Info.Alias), 20) + RightNumber(n.Info.MinutesOn, 4) +
               RightNumber(n.Info.MinutesLeft, 4) + Cp437SysopText(n.Info.Mode) + "\n";
    }
    out += "tvwatch NODE attaches to a node; Ctrl-] leaves it.\n";
    PlatConsoleWrite(out);
    return 0;
}

// What the sysop is told when the door ends the call.
std::string EndLine(int node, const std::string& reason) {
    std::string why = reason == "quit"      ? "the caller left the game"
                      : reason == "idle"    ? "the caller was idle too long"
                      : reason == "time"    ? "the caller's time ran out"
                      : reason == "carrier" ? "the caller hung up"
                      : reason == "F9"      ? "the sysop's F9 threw the caller out, nothing saved"
                      : reason == "error"   ? "the door stopped with an error (see its log)"
                                            : Cp437SysopText(reason);
    return "The call on node " + std::to_string(node) + " ended: " + why + ".\n";
}

int Attach(int node) {
    std::string path = WatchSocketPath(".", node);
    static WatchView view;
    std::string message;
    if (!PlatWatchAttach(path, AnswerMs, view, message)) {
        Err("node " + std::to_string(node) + ": " + message);
        return 1;
    }
    switch (PlatScreenOpen()) {
    case ScreenOpenResult::Opened: break;
    case ScreenOpenResult::TooSmall:
        PlatWatchDetach();
        Err(PlatScreenMessage());
        return 1;
    case ScreenOpenResult::NoTerminal:
        PlatWatchDetach();
        Err("the node's screen needs a terminal");
        return 1;
    }
    std::string help = "Node " + std::to_string(node) +
                       (view.Typing ? ": your keys are the sysop's keys.  Ctrl-] leaves; the call goes on."
                                    : ": another sysop types here; you watch only.  Ctrl-] leaves.");
    PlatScreenFooter(help);

    int code = 0;
    std::string after;
    for (;;) {
        std::string reason;
        WatchEvent e = PlatWatchReceive(view, reason);
        if (e == WatchEvent::Changed) PlatScreenShow(view.Cells, view.CursorCol, view.CursorRow, view.CursorVisible);
        if (e == WatchEvent::Ended) {
            after = EndLine(node, reason);
            break;
        }
        if (e == WatchEvent::Lost) {
            after = "tvwatch: node " + std::to_string(node) +
                    " closed the connection: its door stopped, or this terminal could not keep up.\n";
            code = 1;
            break;
        }
        bool leave = false;
        while (!leave && PlatKeyPressed()) {
            uint8_t k = PlatReadKey();
            uint8_t scan = k == 0 ? PlatReadKey() : 0;
            if (k == DetachKey) leave = true;
            else if (view.Typing && !(k == 0 && scan == Scan::AltD)) PlatWatchSendKey(k, scan);
        }
        if (leave || PlatEndRequested()) {
            PlatWatchDetach();
            after = "Left node " + std::to_string(node) + "; the call goes on.\n";
            break;
        }
        PlatWaitEvent(60 * 1000);
    }
    PlatScreenClose();
    PlatConsoleWrite(after);
    return code;
}

// A node number: digits only, as the socket's name has it.
bool NodeNumber(const char* s, int& node) {
    size_t len = std::strlen(s);
    if (len == 0 || len > 5) return false;
    for (size_t i = 0; i < len; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    node = std::atoi(s);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int node = 0;
    if (argc == 2 && NodeNumber(argv[1], node)) return Attach(node);
    if (int code = CheckToolArguments(argc, argv, Usage); code >= 0) return code;
    return List();
}
