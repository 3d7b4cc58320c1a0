// The sysop's status rows and the local function keys. The rows are the
// sysop's alone: they are written straight into the video memory, never
// through the interpreter, and nothing of them goes to the line.
#include "door/status.h"

#include <cstdio>
#include <string>

#include "door/base/caller.h"
#include "door/base/halt.h"
#include "door/base/reset.h"
#include "door/clock.h"
#include "door/screen.h"
#include "door/sysopview.h"
#include "platform/platform.h"

StatusState Status;

namespace {

const DoorResetEntry StatusResetEntry([] { Status = StatusState{}; });

constexpr uint8_t StatusAttr = 0x70;
constexpr int StatusTop = 24; // status row 1; row 2 is below it
// The BIOS cursor shapes: the usual underline, and the bit that hides it.
constexpr int32_t UnderlineShape = 0x0607;
constexpr int32_t HiddenShape = 0x2000;

// Text at a column of a status row, cut at the screen's right edge so that
// a long name can never wrap into the other row.
void Put(int col, int statusRow, const std::string& text) {
    int row = StatusTop + statusRow - 1;
    for (unsigned char c : text) {
        if (col > ScreenCols) return;
        if (col >= 1) Scr.VideoMem[(row - 1) * ScreenCols + (col - 1)] = Cell{c, Scr.TextAttr};
        ++col;
    }
}

std::string Right3(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", value);
    return buf;
}

// The cursor shape as the BIOS would report it, read once.
void ReadCursorShape() {
    if (Status.SavedCursorShape == -1) Status.SavedCursorShape = ScrCursorVisible() ? UnderlineShape : HiddenShape;
}

void CallerPage() {
    const CallerInfoRecord& c = CallerInfo;
    Put(2, 1, c.CallerName + " ");
    Put(40 - int(Status.DoorTitle.size() / 2), 1, Status.DoorTitle);
    Put(66, 1, "Time On  : " + Right3(MinutesUsed()));
    Put(2, 2, "Security Level: " + std::to_string(c.SecurityLevel));
    Put(33, 2, "[HOME] For Help");
    std::string rate = RemoteMode() ? "(" + std::to_string(c.BaudRate) + ")" : "(LOCAL)";
    Put(55 - int(rate.size() / 2), 2, rate);
    Put(66, 2, "Time Left :" + Right3(DoorMinutesLeft()));
}

void HelpPage() {
    Put(2, 1, "[F6] Take 5 Minutes");
    Put(30, 1, "[ALT]+[D] Drop To DOS");
    Put(65, 1, "[F9] Quit Door");
    Put(2, 2, "[F7] Give 5 Minutes");
    Put(30, 2, "[F10] Chat Mode");
}

} // namespace

void HideCursor() {
    ReadCursorShape();
    ScrHideCursor();
}

void ShowCursor() {
    ReadCursorShape();
    if (Status.SavedCursorShape & HiddenShape)
        ScrHideCursor();
    else
        ScrShowCursor();
}

void DrawStatusLine(bool clearFirst) {
    HideCursor();
    TextWindow savedWindow = Scr.Window;
    int x = ScrWhereX(), y = ScrWhereY();
    uint8_t savedAttr = Scr.TextAttr;

    ScrSetWindow(1, StatusTop, ScreenCols, StatusTop + 1);
    Scr.TextAttr = StatusAttr;
    if (clearFirst) ScrClear();
    if (Status.StatusHelp)
        HelpPage();
    else
        CallerPage();

    ScrSetWindow(savedWindow.Left, savedWindow.Top, savedWindow.Right, savedWindow.Bottom);
    ScrGotoXY(x, y);
    Scr.TextAttr = savedAttr;
    ShowCursor();
    // The node list shows the same minutes.
    SysopViewUpdate();
}

namespace {

// The next local key byte: a kept one first.
uint8_t NextKeyByte() {
    if (Status.KeptLocalKeys.empty()) return PlatReadKey();
    auto k = uint8_t(Status.KeptLocalKeys.front());
    Status.KeptLocalKeys.erase(0, 1);
    return k;
}

// The action of a sysop function key, by its scan code.
void SysopKey(uint8_t scan) {
    switch (scan) {
    case Scan::AltD:
        // A watcher's shell would run on the node's side, where the sysop
        // cannot see it.
        if (!SysopView.Open) Status.Asked = SysopAsk::Shell;
        break;
    case Scan::F6:
        CallerInfo.MinutesAllowed = int16_t(CallerInfo.MinutesAllowed - 5);
        DrawStatusLine(false);
        break;
    case Scan::F7:
        CallerInfo.MinutesAllowed = int16_t(CallerInfo.MinutesAllowed + 5);
        DrawStatusLine(false);
        break;
    case Scan::F9: DoorHalt(0, EndReason::SysopQuit);
    case Scan::F10: Status.Asked = SysopAsk::Chat; break;
    case Scan::Home:
        Status.StatusHelp = !Status.StatusHelp;
        DrawStatusLine(true);
        break;
    default: break; // other extended keys are the sysop's and do nothing
    }
}

} // namespace

uint8_t ReadLocalKey() {
    uint8_t k = NextKeyByte();
    if (k != 0) return k; // the sysop may type in the caller's place
    SysopKey(NextKeyByte());
    return 0;
}

// Without a local screen the door's keyboard is the caller's stream: none of
// it may ever be a sysop key. A watcher's keys are.
bool StatusKeyWaiting() { return !Status.KeptLocalKeys.empty() || (DoorSysopTypes() && PlatKeyPressed()); }

bool StatusKeysWhileHeld() {
    if (!DoorSysopTypes()) return false;
    bool any = false;
    while (PlatKeyPressed()) {
        any = true;
        uint8_t k = PlatReadKey();
        uint8_t scan = k == 0 ? PlatReadKey() : 0;
        if (k == 0 && scan != Scan::AltD && scan != Scan::F10) {
            SysopKey(scan);
            continue;
        }
        Status.KeptLocalKeys += char(k);
        if (k == 0) Status.KeptLocalKeys += char(scan);
    }
    return any;
}
