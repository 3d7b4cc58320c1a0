// The sysop's status rows (24 and 25, local screen only) and function keys.
#pragma once

#include <cstdint>
#include <string>

// What a sysop's key asked for that the key wait does not run itself.
enum class SysopAsk { None, Chat, Shell };

// The status line's whole state, as at program start.
struct StatusState {
    // Which of the two pages the rows show: the caller's figures or the keys.
    bool StatusHelp = false;
    // The BIOS cursor shape, read once; -1 until then.
    int32_t SavedCursorShape = -1;
    // The name shown centred on the first status row; the game sets it.
    std::string DoorTitle;
    // The keys kept from a hold (BIOS bytes: 0 and a scan code for an
    // extended key), oldest first.
    std::string KeptLocalKeys;
    // F10 or ALT+D, read and not yet run.
    SysopAsk Asked = SysopAsk::None;
};
extern StatusState Status;

void DrawStatusLine(bool clearFirst);
// One local key: its character, or 0 after a sysop function key was handled
// (F10 and ALT+D are left in Status.Asked for the key wait's caller to
// run). Keys kept from a hold come first.
uint8_t ReadLocalKey();
// True when a local key waits, at the keyboard or kept from a hold.
bool StatusKeyWaiting();
// The local keys while the caller holds output (XOFF): F6, F7, F9 and HOME
// act at once; typed keys, F10 and ALT+D, which would send to the caller,
// are kept for the next key wait. True when any key came.
bool StatusKeysWhileHeld();
void HideCursor();
void ShowCursor();
