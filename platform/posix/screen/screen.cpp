// The local screen: the 80 x 25 video memory mirrored on the sysop's
// terminal with ncursesw, code page 437 glyphs as Unicode, the PC's sixteen
// colours, bright and blink. Only cells that changed since the last picture
// are handed to curses.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/posix/program.h"
#include "platform/posix/screen/keyboard.h"
#include "platform/posix/screen/screen.h"
#include "platform/posix/signals.h"
#include "platform/posix/watchwait.h"

namespace {

struct PosixScreenState {
    SCREEN* Scr = nullptr;
    bool Open = false;
    bool Suspended = false;       // the terminal is lent to another program
    std::string Message;          // why the last open failed
    attr_t Attrs[256] = {};       // curses attributes of each PC attribute
    short Pairs[256] = {};        // and its colour pair
    Cell Shown[ScreenCols * ScreenRows];
    bool FullRedraw = true;       // next show draws every cell
    int CursorCol = 1, CursorRow = 1;
    int CursorShown = -1;         // what curs_set was last given
    int CursorWanted = 1;         // what the door asked for last
    std::string Footer;           // the program's line under the mirror
};

PosixScreenState S;
bool AtExitRegistered = false;

// PC colour number (blue = 1, red = 4) to the curses one (red = 1, blue = 4).
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The glyphs must go out as UTF-8 whatever locale the program was given.
void UseUtf8Locale() {
    for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    }
}

bool Usable(const char* cap) { return cap != nullptr && cap != reinterpret_cast<const char*>(-1); }

// Checks the terminal description without touching the terminal; gives its
// size as terminfo and the environment see it.
bool TerminalKnown(const char* term, int& rows, int& cols) {
    int err = 0;
    if (setupterm(const_cast<char*>(term), STDOUT_FILENO, &err) != OK) return false;
    bool ok = Usable(tigetstr(const_cast<char*>("cup")));
    rows = tigetnum(const_cast<char*>("lines"));
    cols = tigetnum(const_cast<char*>("cols"));
    del_curterm(cur_term);
    return ok;
}

void BuildColours() {
    bool colour = has_colors() && start_color() == OK;
    bool sixteen = colour && COLORS >= 16 && COLOR_PAIRS >= 129;
    if (colour && !sixteen) {
        // Pair 0 cannot be set: make it grey on black, the PC's normal text.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    if (sixteen) {
        for (short bg = 0; bg < 8; ++bg)
            for (short fg = 0; fg < 16; ++fg)
                init_pair(short(1 + bg * 16 + fg), short(CursesColour[fg & 7] + (fg & 8)), CursesColour[bg]);
    } else if (colour) {
        for (short bg = 0; bg < 8; ++bg)
            for (short fg = 0; fg < 8; ++fg) {
                short n = short(bg * 8 + fg);
                if (n == 7) continue; // grey on black is pair 0
                init_pair(n < 7 ? short(n + 1) : n, CursesColour[fg], CursesColour[bg]);
            }
    }
    for (int a = 0; a < 256; ++a) {
        int fg = a & 15, bg = (a >> 4) & 7;
        attr_t at = (a & 0x80) ? A_BLINK : A_NORMAL;
        short pair = 0;
        if (sixteen) {
            pair = short(1 + bg * 16 + fg);
        } else if (colour) {
            short n = short(bg * 8 + (fg & 7));
            pair = n == 7 ? 0 : n < 7 ? short(n + 1) : n;
            if (fg & 8) at |= A_BOLD;
        } else {
            if (fg & 8) at |= A_BOLD;
            if (bg != 0 && (fg & 7) == 0) at |= A_REVERSE;
        }
        S.Attrs[a] = at;
        S.Pairs[a] = pair;
    }
}

// Reset strings for the crash handler, taken from the terminal description.
void PrepareRescue() {
    PosixRescue.ResetLen = 0;
    for (const char* cap : {"sgr0", "rmkx", "cnorm", "rmcup"}) {
        const char* s = tigetstr(const_cast<char*>(cap));
        if (!Usable(s)) continue;
        size_t n = std::strlen(s);
        if (PosixRescue.ResetLen + n >= sizeof PosixRescue.Reset) break;
        std::memcpy(PosixRescue.Reset + PosixRescue.ResetLen, s, n);
        PosixRescue.ResetLen += n;
    }
    PosixRescue.Armed = 1;
}

void DrawCell(int row, int col, const Cell& c) {
    if (row >= LINES || col >= COLS) return; // a shrunken terminal shows what fits
    char32_t u = Cp437ToUnicode(c.Ch);
    if (u == 0x00A0) u = ' ';
    wchar_t wc[2] = {wchar_t(u), 0};
    cchar_t cc;
    setcchar(&cc, wc, S.Attrs[c.Attr], S.Pairs[c.Attr], nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

void PlaceCursor() {
    int row = std::min(std::max(S.CursorRow, 1), std::min(ScreenRows, LINES)) - 1;
    int col = std::min(std::max(S.CursorCol, 1), std::min(ScreenCols, COLS)) - 1;
    wmove(stdscr, row, col);
}

// The footer on row 26, when the terminal has one.
void DrawFooter() {
    if (LINES <= ScreenRows) return;
    for (int c = 0; c < ScreenCols; ++c) {
        auto ch = c < int(S.Footer.size()) ? uint8_t(S.Footer[size_t(c)]) : uint8_t(' ');
        DrawCell(ScreenRows, c, Cell{ch, 0x07});
    }
}

// Every cell of the last picture again, onto a cleared terminal.
void Repaint() {
    werase(stdscr);
    for (int r = 0; r < ScreenRows; ++r)
        for (int c = 0; c < ScreenCols; ++c) DrawCell(r, c, S.Shown[r * ScreenCols + c]);
    DrawFooter();
    PlaceCursor();
    clearok(curscr, TRUE);
    wrefresh(stdscr);
}

ScreenOpenResult NoTerminal(const std::string& why) {
    S.Message = "The local screen needs a terminal, and " + why + ".";
    return ScreenOpenResult::NoTerminal;
}

// Whether the terminal can take the 80 x 25 mirror: both standard input
// and output a terminal, a TERM that places the cursor, the size. Gives
// TERM's value; the reason, when not, in S.Message.
ScreenOpenResult Check(std::string& term) {
    S.Message.clear();
    if (!isatty(STDIN_FILENO)) return NoTerminal("standard input is not one");
    if (!isatty(STDOUT_FILENO)) return NoTerminal("standard output is not one");
    const char* env = std::getenv("TERM");
    if (env == nullptr || *env == '\0') return NoTerminal("TERM is not set");
    term = env;
    int rows = 0, cols = 0;
    if (!TerminalKnown(env, rows, cols)) {
        S.Message = "The local screen needs a terminal type that places the cursor; TERM is '" + term + "'.";
        return ScreenOpenResult::NoTerminal;
    }
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows < ScreenRows || cols < ScreenCols) {
        S.Message = "The local screen needs at least 80 x 25; this terminal is " + std::to_string(cols) + " x " +
                    std::to_string(rows) + ".";
        return ScreenOpenResult::TooSmall;
    }
    return ScreenOpenResult::Opened;
}

void CloseAtExit() { PlatScreenClose(); }

// The terminal goes to another program and comes back (PlatRunProgram).
void Suspend() {
    if (!PosixScreenIsOpen()) return;
    def_prog_mode();
    endwin();
    S.Suspended = true;
}

void Resume() {
    if (!S.Open || !S.Suspended) return;
    S.Suspended = false;
    reset_prog_mode();
    curs_set(S.CursorWanted);
    S.CursorShown = S.CursorWanted;
    PosixKeys = KeyDecoder{};
    PosixScreenResize();
    S.FullRedraw = true;
}

} // namespace

bool PosixScreenIsOpen() { return S.Open && !S.Suspended; }
int PosixKeyFd() { return PosixScreenIsOpen() ? STDIN_FILENO : -1; }

ScreenOpenResult PlatScreenCheck() {
    if (S.Open) return ScreenOpenResult::Opened;
    std::string term;
    return Check(term);
}

ScreenOpenResult PlatScreenOpen() {
    PosixInstallSignals();
    if (S.Open) return ScreenOpenResult::Opened;
    std::string termName;
    if (ScreenOpenResult found = Check(termName); found != ScreenOpenResult::Opened) return found;
    const char* term = termName.c_str();
    UseUtf8Locale();

    if (tcgetattr(STDOUT_FILENO, &PosixRescue.Saved) != 0)
        return NoTerminal(std::string("its settings cannot be read (") + std::strerror(errno) + ")");
    PosixRescue.Fd = STDOUT_FILENO;
    S.Scr = newterm(term, stdout, stdin);
    if (S.Scr == nullptr) return NoTerminal("curses could not take this one");
    set_term(S.Scr);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    typeahead(-1);        // never hold back output because keys are waiting
    scrollok(stdscr, FALSE);
    // The keys are decoded here, not by curses: CR must stay CR and every
    // byte of UTF-8 must come through.
    struct termios t {};
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    def_prog_mode();
    BuildColours();
    PrepareRescue();
    PosixProgramScreen = {Suspend, Resume};
    if (!AtExitRegistered) {
        AtExitRegistered = true;
        std::atexit(CloseAtExit);
    }
    S.Open = true;
    S.Suspended = false;
    S.FullRedraw = true;
    S.CursorShown = -1;
    for (Cell& c : S.Shown) c = Cell{};
    PosixKeys = KeyDecoder{};
    PosixKeysDead = false;
    PosixSignals.Resized = 0;
    werase(stdscr);
    wrefresh(stdscr);
    return ScreenOpenResult::Opened;
}

std::string PlatScreenMessage() { return S.Message; }

void PlatScreenClose() {
    if (!S.Open) return;
    if (!S.Suspended) endwin();
    delscreen(S.Scr);
    S.Scr = nullptr;
    S.Open = false;
    S.Suspended = false;
    PosixRescue.Armed = 0;
    PosixProgramScreen = {};
    PosixKeys = KeyDecoder{};
    PosixKeysDead = false;
}

void PlatScreenShow(const Cell* cells, int cursorCol, int cursorRow, bool cursorVisible) {
    PosixWatchShow(cells, cursorCol, cursorRow, cursorVisible);
    if (!PosixScreenIsOpen()) return;
    if (PosixSignals.Resized) PosixScreenResize();
    for (int i = 0; i < ScreenCols * ScreenRows; ++i) {
        const Cell& c = cells[i];
        Cell& old = S.Shown[i];
        if (!S.FullRedraw && c.Ch == old.Ch && c.Attr == old.Attr) continue;
        old = c;
        DrawCell(i / ScreenCols, i % ScreenCols, c);
    }
    S.FullRedraw = false;
    S.CursorCol = cursorCol;
    S.CursorRow = cursorRow;
    int want = cursorVisible ? 1 : 0;
    S.CursorWanted = want;
    if (want != S.CursorShown) {
        curs_set(want);
        S.CursorShown = want;
    }
    PlaceCursor();
    wrefresh(stdscr);
}

void PlatScreenFooter(std::string_view cp437) {
    S.Footer.assign(cp437.substr(0, ScreenCols));
    if (!PosixScreenIsOpen()) return;
    DrawFooter();
    PlaceCursor();
    wrefresh(stdscr);
}

void PlatBeep() {
    PosixInstallSignals();
    if (PosixScreenIsOpen()) {
        beep();
        return;
    }
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (isatty(fd)) {
            [[maybe_unused]] ssize_t n = write(fd, "\a", 1);
            return;
        }
    }
}

void PosixScreenResize() {
    PosixSignals.Resized = 0;
    if (!PosixScreenIsOpen()) return;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    Repaint();
}
