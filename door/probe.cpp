// The probes of the caller's terminal: a cursor position request, and
// whether (and what) it answers.
#include "door/probe.h"

#include <algorithm>
#include <string>

#include "door/base/caller.h"
#include "door/com.h"
#include "door/output.h"
#include "door/wait.h"
#include "platform/platform.h"

namespace {

// The game's rows 1-23 and the cursor's rest on row 24 need this much.
constexpr int NeededCols = 80, NeededRows = 24;
constexpr int WarningPauseMs = 2000;

// Seconds a terminal is given to begin its answer: slow lines get more.
int16_t AnswerSeconds() { return CallerInfo.BaudRate < 2400 ? 6 : 3; }

// The caller's bytes a probe keeps or throws away at most: what the ring
// can give back to the game. What a caller sends beyond it stays on the
// line, so a flood can neither hold the probe nor grow what it keeps.
constexpr size_t ProbeBytes = RxSize - 1;

// What has come before the request is no answer to it.
void DropStaleInput() {
    ComCharReady();
    ComTakeReceived(ProbeBytes);
}

} // namespace

bool DetectAnsi() {
    if (!RemoteMode()) return true;
    DropStaleInput();
    // The position request, then four BS-blank-BS groups that wipe "[6n"
    // off a terminal that showed it instead of answering.
    DoorWrite("\x1b[6n\b \b\b \b\b \b\b \b");
    DoorFlush();
    int16_t c = WaitLineByte(AnswerSeconds());
    if (c != 0x1B) return false;
    // The rest of the answer is not needed: it ends with a second of quiet.
    for (size_t n = 0; n < ProbeBytes && ComCarrier(); ++n)
        if (WaitLineByte(1) == -1) break;
    return true;
}

CharsetProbeVerdict DetectTerminal() {
    if (!RemoteMode()) return {true, Charset::Cp437};
    // What the caller typed before the answer came is kept for the game.
    ComCharReady();
    std::string keys = ComTakeReceived(ProbeBytes);
    // The probe's UTF-8 character goes out as it is, whatever the line's
    // character set; the local screen shows none of it.
    RemoteWriteRaw(CharsetProbeBytes());
    DoorFlush();
    int64_t deadline = PlatMonotonicMs() + int64_t(AnswerSeconds()) * 1000;
    std::string answer;
    int16_t c = WaitLineByte(AnswerSeconds());
    while (c >= 0 && c != 0x1B) {
        if (keys.size() < ProbeBytes) keys += char(c);
        c = PlatMonotonicMs() < deadline ? WaitLineByte(1) : -1;
    }
    while (c >= 0) {
        answer += char(c);
        if (CharsetProbeAnswerDone(answer)) break;
        c = WaitLineByte(1);
    }
    CharsetProbeVerdict v = CharsetProbeDecide(answer);
    // Keys typed on a UTF-8 terminal before it was known for one are read
    // as what they are: those received so far, as far as the ring takes
    // them back (the line decodes what comes later itself).
    if (v.Found == Charset::Utf8) {
        keys += ComTakeReceived(ProbeBytes - std::min(keys.size(), ProbeBytes));
        Utf8Decoder d;
        std::string decoded;
        for (char k : keys) CharsetDecodeByte(d, uint8_t(k), decoded);
        keys = decoded;
    }
    ComUnread(keys);
    return v;
}

void DoorProbeTerminal() {
    if (LineCharset.Line == Charset::Auto) {
        CharsetProbeVerdict v = DetectTerminal();
        LineCharset.Line = v.Found;
        if (!CallerInfo.GraphicsMode) CallerInfo.GraphicsMode = v.Ansi;
    } else if (!CallerInfo.GraphicsMode) {
        CallerInfo.GraphicsMode = DetectAnsi();
    }
    DoorWarnSmallWindow();
}

void DoorWarnSmallWindow() {
    if (!RemoteMode() || PlatLineKind() != LineKind::Telnet) return;
    ComCharReady(); // takes in what the client has told so far
    int cols = 0, rows = 0;
    if (!PlatLineWindowSize(cols, rows) || (cols >= NeededCols && rows >= NeededRows)) return;
    DoorWriteLn("Your window is " + std::to_string(cols) + " x " + std::to_string(rows) + "; the game needs " +
                std::to_string(NeededCols) + " x " + std::to_string(NeededRows) + ".");
    DoorDelay(WarningPauseMs);
}
